#pragma once

#include <QApplication>
#include <QString>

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

} // namespace tov::bench
