#include "support/TestApplication.h"

#include <QApplication>

#include <unistd.h>

namespace tov::test {

std::unique_ptr<QCoreApplication> makeGuiApplication(int& argc, char** argv) {
  // Test discovery runs the program at build time, without a display and without the
  // environment ctest gives the tests: offscreen unless a platform is asked for (xcb for
  // screenshots under the test script's display).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The diagram views' web engine: its sandbox cannot run as root (test machines, CI), and
  // it shares OpenGL contexts with the widgets.
  if (geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return std::make_unique<QApplication>(argc, argv);
}

} // namespace tov::test
