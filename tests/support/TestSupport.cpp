#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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
  return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

} // namespace

bool serviceIsPromised(Service service) {
  const auto promised = qEnvironmentVariable("COLLOQUAY_TEST_SERVICES").split(QLatin1Char(','));
  return promised.contains(serviceName(service));
}

QString serviceProblem(Service service) {
  switch (service) {
  case Service::pulseAudio:
    return succeeds(QStringLiteral("pactl"), {QStringLiteral("info")})
               ? QString()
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
    return qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("no X display (DISPLAY unset)")
                                                  : QString();
  }
  return QStringLiteral("unknown service");
}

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
    if (old.isNull())
      qunsetenv(name);
    else
      qputenv(name, old);
  };
  restore("XDG_DATA_HOME", m_oldData);
  restore("XDG_CONFIG_HOME", m_oldConfig);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     m_oldConfig.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                           : QString::fromLocal8Bit(m_oldConfig));
}

QString TemporaryHome::dataHome() const {
  return m_dir.path() + QStringLiteral("/data");
}

void expectChildTestPasses(const QString& filter, const QProcessEnvironment& environment) {
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=") + filter});
  ASSERT_TRUE(child.waitForFinished(60000)) << filter.toStdString() << " did not end";
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

QString fixturePath(const QString& relative) {
  return QStringLiteral(COLLOQUAY_FIXTURES_DIR "/") + relative;
}

QString fixtureText(const QString& relative) {
  QFile file(fixturePath(relative));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
  return QString::fromUtf8(file.readAll());
}

double tonePower(const std::vector<float>& interleaved, int channelCount, double rateHz,
                 double hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rateHz);
  double previous = 0;
  double beforePrevious = 0;
  for (std::size_t i = 0; i < interleaved.size(); i += static_cast<std::size_t>(channelCount)) {
    const double current = interleaved[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  return previous * previous + beforePrevious * beforePrevious -
         coefficient * previous * beforePrevious;
}

} // namespace tov::test
