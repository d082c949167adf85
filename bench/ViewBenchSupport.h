#pragma once

#include <QApplication>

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

} // namespace tov::bench
