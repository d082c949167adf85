#include <QApplication>

#include <gtest/gtest.h>

// View suites need a QApplication: widgets, fonts, the clipboard and window-modal dialogs.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
