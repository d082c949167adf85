#include "ColloquayMac/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Colloquay"));
  QApplication::setApplicationName(QStringLiteral("Colloquay"));

  tov::MainWindow window;
  window.show();
  return QApplication::exec();
}
