#pragma once

// Helpers of the diagram tests, which drive real web pages.

#include <QString>
#include <QTest>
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

} // namespace tov::test
