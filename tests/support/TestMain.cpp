#include "support/TestApplication.h"

#include "TovCore/Support/ProcessExit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tov::test {

ApplicationMaker& applicationMaker() {
  static ApplicationMaker maker;
  return maker;
}

} // namespace tov::test

// Suites run inside an application object so that queued calls, timers and coroutines work.
// COLLOQUAY_TEST_LOCALE runs them under that locale, as under a user's: it becomes LC_ALL
// before the program starts, and child processes inherit it. A locale that is not installed
// fails the run rather than quietly leaving the C one.
int main(int argc, char** argv) {
  const char* locale = std::getenv("COLLOQUAY_TEST_LOCALE");
  if (locale && *locale) {
    if (!std::setlocale(LC_ALL, locale)) {
      std::fprintf(stderr, "the locale %s is not installed (scripts/install-deps makes it)\n", locale);
      return 1;
    }
    // The libraries read the locale while the program loads, before main (Qt's system
    // locale, once and for good): the run starts afresh with it in place, as a user's
    // program does, its languages (LANGUAGE) too.
    const char* current = std::getenv("LC_ALL");
    const char* languages = std::getenv("LANGUAGE");
    if (!current || std::strcmp(current, locale) != 0 || (languages && *languages)) {
      ::setenv("LC_ALL", locale, 1);
      ::unsetenv("LANGUAGE");
      ::execv("/proc/self/exe", argv);
      std::fprintf(stderr, "cannot start again under the locale %s: %s\n", locale,
                   std::strerror(errno));
      return 1;
    }
  }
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
