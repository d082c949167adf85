#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace tov::bench {

// The application object the views need, made once, on the offscreen platform unless one is
// chosen; benchmark_main gives none.
inline void ensureApplication() {
  static QApplication* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)application;
}

// `unit` again and again, cut at `characters` characters.
inline QString repeated(const QString& unit, qsizetype characters) {
  QString text;
  text.reserve(characters + unit.size());
  while (text.size() < characters)
    text += unit;
  text.truncate(characters);
  return text;
}

// Runs the window's events from `work` on until `done` holds: the longest pause of the window,
// as a 1 ms timer on its thread sees it (the longest time between two of its ticks), in ms.
inline double longestPauseMs(const std::function<void()>& work, const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QElapsedTimer sinceTick;
  double longest = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) * 1e-6);
    sinceTick.restart();
    if (done())
      loop.quit();
  });
  probe.start();
  sinceTick.start();
  if (work)
    QTimer::singleShot(0, work);
  loop.exec();
  return longest;
}

} // namespace tov::bench
