#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/MainWindow.h"
#include "ColloquayMac/Model/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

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

  // One running copy: a later launch asks the first to show its window and exits.
  tov::SingleInstance instance(
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
          .filePath(QStringLiteral("Colloquay")));
  switch (instance.claim()) {
  case tov::SingleInstance::Claim::handedOver:
    return 0;
  case tov::SingleInstance::Claim::failed:
    qCritical("Colloquay is already running but does not answer; not starting a second copy");
    return 1;
  case tov::SingleInstance::Claim::primary:
    break;
  }

  tov::MainWindow window;
  QObject::connect(&instance, &tov::SingleInstance::activationRequested, &window, [&window] {
    window.show();
    window.raise();
    window.activateWindow();
  });
  window.show();
  return QApplication::exec();
}
