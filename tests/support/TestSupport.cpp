/*
 * Probes the outside services tests depend on, reruns single tests in a child process, and
 * supplies fixtures and a tone detector. A service check answers with an empty string when the
 * service can be used and with the reason otherwise. For PulseAudio the check may also repair: it
 * can unload leftover modules, load the script's microphone again and reset the default devices.
 * Two guard types change environment variables, the settings path or the numeric locale for the
 * whole process in their constructors and put them back in their destructors, so their lifetimes
 * must nest.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <clocale>
#include <cmath>
#include <numbers>

namespace tov::test {

namespace {

QString serviceName(Service service) {
  switch (service) {
  case Service::pulseAudio:
    return QStringLiteral("pulseaudio");
  case Service::secretService:
    return QStringLiteral("secret-service");
  case Service::display:
    return QStringLiteral("display");
  }
  return {};
}

// True when `program` exits 0 within a few seconds.
bool succeeds(const QString& program, const QStringList& arguments) {
  if (QStandardPaths::findExecutable(program).isEmpty())
    return false;
  QProcess process;
  process.start(program, arguments);
  // A timeout or a failed start makes waitForFinished false; a program still running is then
  // killed as process goes out of scope.
  return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// The script's microphone and speakers as the test script made them, for a test that has the
// sound server to itself (ctest's lock, which the environment names); empty when they are
// so, else why not.
QString restoreTestSoundServer() {
  const QString arguments = qEnvironmentVariable("COLLOQUAY_TEST_MIC_ARGUMENTS");
  // Without the lock another test may be using the server, so nothing is touched and no problem is
  // reported.
  if (qEnvironmentVariableIsEmpty("COLLOQUAY_TEST_SOUND_SERVER_HELD") || arguments.isEmpty())
    return {};
  QString output;
  if (!runPactl({QStringLiteral("list"), QStringLiteral("modules"), QStringLiteral("short")}, output))
    return output;
  bool scriptMicrophone = false;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    // The short listing is tab-separated: module index, module name, arguments. The index in
    // fields[0] is what unload-module takes.
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 3 || fields[1] != QLatin1String("module-pipe-source"))
      continue;
    // The space after the name ends it, so a source called colloquay_mic2 would not match; it also
    // means another argument must follow source_name.
    if (fields[2].contains(QLatin1String("source_name=colloquay_mic "))) {
      scriptMicrophone = true;
    } else if (fields[2].contains(QLatin1String("source_name=colloquay_test_mic "))) {
      // A test microphone whose test was killed before it could take it away.
      QString unloaded;
      if (!runPactl({QStringLiteral("unload-module"), fields[0]}, unloaded))
        return unloaded;
    }
  }
  if (!scriptMicrophone) {
    qWarning("the script's microphone was gone (a test ended midway); loading it again");
    loadScriptMicrophone(arguments);
  }
  // Set even when the microphone was still loaded, since an earlier test may have chosen other
  // defaults.
  for (const QStringList& set : {QStringList{QStringLiteral("set-default-source"), QStringLiteral("colloquay_mic")},
                                 QStringList{QStringLiteral("set-default-sink"), QStringLiteral("colloquay_speakers")}})
    if (!runPactl(set, output))
      return output;
  return {};
}

} // namespace

bool serviceIsPromised(Service service) {
  const auto promised = qEnvironmentVariable("COLLOQUAY_TEST_SERVICES").split(QLatin1Char(','));
  // Entries are compared whole: "pulseaudio,display" promises those two, while a space after the
  // comma would keep the second from matching.
  return promised.contains(serviceName(service));
}

QString serviceProblem(Service service) {
  switch (service) {
  case Service::pulseAudio:
    return succeeds(QStringLiteral("pactl"), {QStringLiteral("info")})
               ? restoreTestSoundServer()
               : QStringLiteral("no PulseAudio server answers (pactl info failed)");
  case Service::secretService:
    return succeeds(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.secrets"),
                     QStringLiteral("/org/freedesktop/secrets"),
                     QStringLiteral("org.freedesktop.DBus.Peer.Ping")})
               ? QString()
               : QStringLiteral("no Secret Service on the session bus");
  case Service::display:
    // Only the variable is looked at; no connection to the display is tried.
    return qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("no X display (DISPLAY unset)")
                                                  : QString();
  }
  return QStringLiteral("unknown service");
}

// Leaves the trimmed standard output in output on success and a readable reason on failure, so
// callers can pass output on as the problem text.
bool runPactl(const QStringList& arguments, QString& output) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  const bool done = process.waitForFinished(10000);
  output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    return true;
  output = QStringLiteral("pactl %1: %2")
               .arg(arguments.join(QLatin1Char(' ')),
                    done ? QString::fromUtf8(process.readAllStandardError()).trimmed()
                         : QStringLiteral("no answer within 10 s"));
  return false;
}

// A failure is recorded without ending the test, and the caller goes on with an empty string.
QString pactl(const QStringList& arguments) {
  QString output;
  const bool done = runPactl(arguments, output);
  EXPECT_TRUE(done) << output.toStdString();
  return done ? output : QString();
}

// The arguments are split at spaces, so no single value may contain one. Problems show up as test
// failures, not as a return value.
void loadScriptMicrophone(const QString& moduleArguments) {
  pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-pipe-source")} +
        moduleArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_mic")});
  // Fed by a process of its own that ends once nobody reads the pipe (when the server goes
  // at the end of the run), as the script feeds it.
  const QString fifo = moduleArguments.section(QStringLiteral("file="), 1).section(QLatin1Char(' '), 0, 0);
  // The feeder outlives this process's interest in it, so its streams go to the null device;
  // inherited ones would keep the test's output pipes open for whoever reads them to the end.
  QProcess feeder;
  feeder.setProgram(qEnvironmentVariable("COLLOQUAY_TEST_MIC_FEEDER"));
  feeder.setArguments({recordedSpeechPath(), fifo});
  feeder.setStandardInputFile(QProcess::nullDevice());
  feeder.setStandardOutputFile(QProcess::nullDevice());
  feeder.setStandardErrorFile(QProcess::nullDevice());
  EXPECT_TRUE(feeder.startDetached());
}

QString recordedSpeechPath() {
  return QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
}

// The old values are read before anything is overwritten. QSettings objects that already exist
// keep their path, so create them after this guard.
TemporaryHome::TemporaryHome()
    : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
  QDir(m_dir.path()).mkpath(QStringLiteral("data"));
  QDir(m_dir.path()).mkpath(QStringLiteral("config"));
  qputenv("XDG_DATA_HOME", dataHome().toUtf8());
  qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
  // QSettings takes its folder from the environment once per process: point it here.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     m_dir.path() + QStringLiteral("/config"));
}

TemporaryHome::~TemporaryHome() {
  const auto restore = [](const char* name, const QByteArray& old) {
    // A null value means the variable was unset, which differs from set but empty; each is
    // restored as it was.
    if (old.isNull())
      qunsetenv(name);
    else
      qputenv(name, old);
  };
  restore("XDG_DATA_HOME", m_oldData);
  restore("XDG_CONFIG_HOME", m_oldConfig);
  // The earlier path cannot be asked for, so it is worked out again from the old variable, with
  // ~/.config when that was unset or empty.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     m_oldConfig.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                           : QString::fromLocal8Bit(m_oldConfig));
}

// Given a null pointer, setlocale only reports the current name, in storage a later call may
// overwrite; m_old keeps it for the destructor.
CommaDecimalNumbers::CommaDecimalNumbers() : m_old(std::setlocale(LC_NUMERIC, nullptr)) {
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    ADD_FAILURE() << "the locale de_DE.UTF-8 is not installed";
  else
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

CommaDecimalNumbers::~CommaDecimalNumbers() {
  std::setlocale(LC_NUMERIC, m_old.c_str());
}

QString TemporaryHome::dataHome() const {
  return m_dir.path() + QStringLiteral("/data");
}

// Disabled tests are included so that a test meant only for a child process can stay out of
// ordinary runs.
void startChildTest(QProcess& child, const QString& filter) {
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=") + filter});
}

void expectChildTestPasses(const QString& filter, const QProcessEnvironment& environment) {
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  startChildTest(child, filter);
  ASSERT_TRUE(child.waitForFinished(60000)) << filter.toStdString() << " did not end";
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A filter that matches nothing can also exit with 0, so the summary must show one passed test;
  // the filter has to select exactly one.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QString fixturePath(const QString& relative) {
  return QStringLiteral(COLLOQUAY_FIXTURES_DIR "/") + relative;
}

QString fixtureText(const QString& relative) {
  QFile file(fixturePath(relative));
  // A file that cannot be opened fails the test, and the text comes back empty.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
  return QString::fromUtf8(file.readAll());
}

// Goertzel's algorithm: the squared strength of one frequency in the first channel. It grows with
// the square of the length, so compare only equally long recordings. At hz = rateHz / 4 the
// coefficient is about 0, and the mono samples 1, 0, -1, 0 give about 4.
double tonePower(const std::vector<float>& interleaved, int channelCount, double rateHz,
                 double hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rateHz);
  double previous = 0;
  double beforePrevious = 0;
  // Steps a whole frame at a time: with two channels it reads samples 0, 2, 4. channelCount must
  // be at least 1, or the loop would not advance.
  for (std::size_t i = 0; i < interleaved.size(); i += static_cast<std::size_t>(channelCount)) {
    const double current = interleaved[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  return previous * previous + beforePrevious * beforePrevious -
         coefficient * previous * beforePrevious;
}

} // namespace tov::test
