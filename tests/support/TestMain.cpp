#include <QCoreApplication>

#include <gtest/gtest.h>

// Suites run inside a QCoreApplication so that queued calls, timers and coroutines work.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
