#include "support/TestApplication.h"

#include "TovCore/Support/ProcessExit.h"

#include <gtest/gtest.h>

namespace tov::test {

ApplicationMaker& applicationMaker() {
  static ApplicationMaker maker;
  return maker;
}

} // namespace tov::test

// Suites run inside an application object so that queued calls, timers and coroutines work.
int main(int argc, char** argv) {
  int status = 0;
  {
    const tov::test::ApplicationMaker& make = tov::test::applicationMaker();
    const std::unique_ptr<QCoreApplication> app =
        make ? make(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return tov::ProcessExit::finish(status);
}
