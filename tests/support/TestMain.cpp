#include "TovCore/Support/ProcessExit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Suites run inside a QCoreApplication so that queued calls, timers and coroutines work.
int main(int argc, char** argv) {
  int status = 0;
  {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return tov::ProcessExit::finish(status);
}
