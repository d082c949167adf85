#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/MainWindow.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[]) {
  // The diagram web views: their scheme must be known before the web engine starts, the
  // engine's sandbox cannot run as root, and it shares OpenGL contexts with the widgets.
  tov::MermaidPageServer::registerScheme();
  if (geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QApplication::setApplicationName(QStringLiteral("Colloquay"));

  tov::MainWindow window;
  window.show();
  return QApplication::exec();
}
