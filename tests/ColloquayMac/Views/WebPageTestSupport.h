#pragma once

// Helpers of the diagram tests, which drive real web pages.

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <chrono>

namespace tov::test {

// Long enough for a first page of the process, which starts the web engine.
inline constexpr std::chrono::seconds pageTimeout{20};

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
