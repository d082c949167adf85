#include "support/TestApplication.h"

#include "TovCore/Support/ProcessExit.h"

#include <QLocale>
#include <QString>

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
// COLLOQUAY_TEST_LOCALE runs them under that locale, as under a user's: it becomes LC_ALL,
// in place before Qt reads it, and child processes inherit it. A locale that is not
// installed fails the run rather than quietly leaving the C one.
int main(int argc, char** argv) {
  const char* locale = std::getenv("COLLOQUAY_TEST_LOCALE");
  if (locale && *locale) {
    if (!std::setlocale(LC_ALL, locale)) {
      std::fprintf(stderr, "the locale %s is not installed (scripts/install-deps makes it)\n", locale);
      return 1;
    }
    const char* before = std::getenv("LC_ALL");
    const bool inPlaceAtStart = before && std::strcmp(before, locale) == 0;
    // Its languages too, as a user of that locale has them.
    ::setenv("LC_ALL", locale, 1);
    ::unsetenv("LANGUAGE");
    // Qt reads the system locale once for good, and a library may have made it do so while
    // the program loaded (Qt Quick's set-up, before main, in the view suites): the run then
    // starts afresh with the locale in place, as a user's program does.
    const QString wanted = QLocale(QString::fromLatin1(locale)).name();
    if (QLocale::system().name() != wanted) {
      if (inPlaceAtStart) {
        std::fprintf(stderr, "Qt takes the locale %s as %s\n", locale,
                     qPrintable(QLocale::system().name()));
        return 1;
      }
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
