#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/Model/SingleInstance.h"
#include "ColloquayMac/Model/StartupCheck.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "TovCore/Support/ProcessExit.h"

#include <QApplication>

#include <unistd.h>

namespace {

int run(int argc, char* argv[]) {
  // The diagram pages: their scheme must be known before the web engine starts, the
  // engine's sandbox cannot run as root, and it shares OpenGL contexts with the widgets.
  tov::MermaidPageServer::registerScheme();
  if (geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QApplication::setApplicationName(QStringLiteral("Colloquay"));
  QApplication::setApplicationVersion(QStringLiteral(COLLOQUAY_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("colloquay"));
  // The window's closing follows the application object's rules (the status item, a
  // recording that is still running).
  QApplication::setQuitOnLastWindowClosed(false);

  // One running copy: a later launch asks the first to show its window and exits.
  tov::SingleInstance instance(tov::StartupCheck::dataFolder());
  return tov::ColloquayApp::run(app, instance);
}

} // namespace

int main(int argc, char* argv[]) {
  // After run() every object of ours is gone.
  return tov::ProcessExit::finish(run(argc, argv));
}
