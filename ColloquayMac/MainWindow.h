#pragma once

#include <QMainWindow>

namespace tov {

// The application's one main window. Empty until the views that fill it exist.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace tov
