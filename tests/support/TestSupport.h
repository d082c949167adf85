#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

class QProcess;

// Readable failure output for texts (and, through gtest, for lists of them).
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tov::test {

// Real services the test script starts (scripts/test). A test that needs one calls
// REQUIRE_SERVICE first: run by the test script, a missing service fails the test; run by
// hand without the script, the test is skipped.
enum class Service { pulseAudio, secretService, display };

// Empty when the service is reachable, else why not. A test that holds the test sound server
// alone (its suite is one of the module's PULSE_SUITES) first gets it back as the test script
// made it: a test killed midway leaves its own microphone, or none, behind.
[[nodiscard]] QString serviceProblem(Service service);
// True when the test script promised the service (COLLOQUAY_TEST_SERVICES names it).
[[nodiscard]] bool serviceIsPromised(Service service);

#define REQUIRE_SERVICE(service)                                                             \
  do {                                                                                       \
    const QString problem_ = ::tov::test::serviceProblem(service);                            \
    if (!problem_.isEmpty()) {                                                               \
      if (::tov::test::serviceIsPromised(service))                                            \
        FAIL() << problem_.toStdString();                                                    \
      GTEST_SKIP() << problem_.toStdString();                                                \
    }                                                                                        \
  } while (false)

// A private folder that XDG_DATA_HOME, XDG_CONFIG_HOME and the user settings (QSettings)
// point at for the test's life.
class TemporaryHome {
public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  [[nodiscard]] QString path() const { return m_dir.path(); }
  [[nodiscard]] QString dataHome() const;

private:
  QTemporaryDir m_dir;
  QByteArray m_oldData;
  QByteArray m_oldConfig;
};

// The C library's numbers follow German (decimal comma) for the object's life, as they do in
// the application under a German user's locale; fails the test when the locale is missing
// (scripts/install-deps makes it).
class CommaDecimalNumbers {
public:
  CommaDecimalNumbers();
  ~CommaDecimalNumbers();
  CommaDecimalNumbers(const CommaDecimalNumbers&) = delete;
  CommaDecimalNumbers& operator=(const CommaDecimalNumbers&) = delete;

private:
  std::string m_old;
};

// Runs the disabled tests that `filter` names (e.g. "Suite.DISABLED_Case") in a child process
// of this test program with `environment`, for a test that needs a process-wide state of its
// own (another session bus, say). Fails the calling test, with the child's output, when the
// child does not end within a minute or does not pass exactly one test.
void expectChildTestPasses(const QString& filter, const QProcessEnvironment& environment);
// Starts the disabled test that `filter` names in `child`, a child process of this test
// program with this process's environment, for a test that talks with it on the way.
void startChildTest(QProcess& child, const QString& filter);

// The power of the `hz` component in the first channel of `interleaved` audio of
// `channelCount` channels at `rateHz` (Goertzel's algorithm): compare two frequencies by it.
[[nodiscard]] double tonePower(const std::vector<float>& interleaved, int channelCount,
                               double rateHz, double hz);

// Runs pactl against the test's sound server: whether it succeeded; its output, or why not,
// in `output`. Any thread.
[[nodiscard]] bool runPactl(const QStringList& arguments, QString& output);
// Runs pactl against the test's sound server; fails the test when it fails. Its output.
QString pactl(const QStringList& arguments);

// Loads the script's microphone, a pipe source with `moduleArguments`, as the default source,
// and feeds it the recorded speech in a loop, as the test script does, until nobody reads it.
void loadScriptMicrophone(const QString& moduleArguments);

// The recorded speech the microphones speak: 16 kHz mono 16-bit samples.
[[nodiscard]] QString recordedSpeechPath();

// The path of a file under tests/fixtures.
[[nodiscard]] QString fixturePath(const QString& relative);
// The UTF-8 text of a file under tests/fixtures; fails the test when it cannot be read.
[[nodiscard]] QString fixtureText(const QString& relative);

} // namespace tov::test
