/*
 * Gives the window its title and a starting size of 1100 by 720.
 */
#include "ColloquayMac/MainWindow.h"

namespace tov {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Colloquay"));
  resize(1100, 720);
}

} // namespace tov
