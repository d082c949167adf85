#include "support/TestApplication.h"

#include "TovCore/Support/ProcessExit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace tov::test {

ApplicationMaker& applicationMaker() {
  static ApplicationMaker maker;
  return maker;
}

} // namespace tov::test

// Suites run inside an application object so that queued calls, timers and coroutines work.
// COLLOQUAY_TEST_LOCALE runs them under that locale, as under a user's: it becomes LC_ALL,
// which the application object applies (and child processes inherit). A locale that is not
// installed fails the run rather than quietly leaving the C one.
int main(int argc, char** argv) {
  const char* locale = std::getenv("COLLOQUAY_TEST_LOCALE");
  if (locale && *locale)
    ::setenv("LC_ALL", locale, 1);
  int status = 0;
  {
    const tov::test::ApplicationMaker& make = tov::test::applicationMaker();
    const std::unique_ptr<QCoreApplication> app =
        make ? make(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (locale && *locale && !std::setlocale(LC_ALL, "")) {
      std::fprintf(stderr, "the locale %s is not installed (scripts/install-deps makes it)\n", locale);
      status = 1;
    } else {
      status = RUN_ALL_TESTS();
    }
  }
  return tov::ProcessExit::finish(status);
}
