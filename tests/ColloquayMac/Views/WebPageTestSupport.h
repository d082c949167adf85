#pragma once

// Helpers of the diagram tests, which drive real web pages.

#include <QString>
#include <QTest>
#include <QUuid>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <chrono>

namespace tov::test {

// How long a test waits for a page's event before it reports none: only a guard against a
// hang, since a busy machine may take far longer than a quiet one to start the web engine
// and run a page's scripts.
inline constexpr std::chrono::seconds pageTimeout{120};

// Runs `script` in the page and waits for its result; a failure of the test when none came.
inline QVariant evaluate(QWebEnginePage* page, const QString& script) {
  QVariant result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, int(std::chrono::milliseconds(pageTimeout).count())))
      << script.toStdString();
  return result;
}

// A diagram's source no earlier test drew, so that no cache holds its drawing yet.
inline QString uniqueSource(const char* label) {
  return QStringLiteral("graph TD\n  %1[\"%2\"] --> B%1")
      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8), QString::fromUtf8(label));
}

} // namespace tov::test
