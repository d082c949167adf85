#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovEngine/Recording/SleepInhibitor.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"
#include "support/TestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "ScriptedCapture.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tov::test {

// Stands in for logind's manager on the test's private session bus: hands out the write end
// of a pipe as the lock, so the test sees on the read end whether the lock is still held.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
  ~FakeLogind() override {
    if (m_readEnd >= 0)
      ::close(m_readEnd);
  }
  QStringList requests;

  // Whether the lock handed out is still open somewhere: read() on the read end gives EOF
  // once every copy of the write end is closed.
  [[nodiscard]] bool isLockHeld() const {
    char byte;
    return ::read(m_readEnd, &byte, 1) < 0 && errno == EAGAIN;
  }

public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    requests.append(what + QLatin1Char('/') + who + QLatin1Char('/') + why + QLatin1Char('/') + mode);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
      return {};
    m_readEnd = fds[0];
    QDBusUnixFileDescriptor lock(fds[1]);  // a copy
    ::close(fds[1]);
    return lock;
  }

private:
  int m_readEnd = -1;
};

namespace {

using namespace std::chrono_literals;

// The fake logind's own connection, so that calls to it cross the bus.
class SleepInhibitorTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);  // the script's private session bus
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind")));
    ASSERT_TRUE(m_bus->isConnected());
  }
  void TearDown() override {
    if (m_bus) {
      m_bus->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
      m_bus->unregisterService(QStringLiteral("org.freedesktop.login1"));
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }
  }
  void startLogind() {
    ASSERT_TRUE(m_bus->registerObject(QStringLiteral("/org/freedesktop/login1"), &m_logind,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(m_bus->registerService(QStringLiteral("org.freedesktop.login1")));
  }

  FakeLogind m_logind;
  std::unique_ptr<QDBusConnection> m_bus;
};

// Without logind (here: no system bus at all, as in a container) the request fails quietly
// and nothing is held. (The session bus is shared by tests running in parallel, one of
// which stands in for logind on it, so it cannot serve as a bus without logind.)
TEST_F(SleepInhibitorTest, GoesOnWithoutLogind) {
  SleepInhibitor inhibitor(QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/colloquay-no-bus"), QStringLiteral("no-bus")));
  int changes = 0;
  QObject::connect(&inhibitor, &SleepInhibitor::heldChanged, [&] { ++changes; });
  inhibitor.acquire(QStringLiteral("正在录音"));
  runFor(500ms);
  EXPECT_FALSE(inhibitor.isHeld());
  inhibitor.release();
  EXPECT_EQ(changes, 0);
}

// A recording holds a sleep lock from its start to its stop.
TEST_F(SleepInhibitorTest, ARecordingHoldsTheSleepLockUntilItStops) {
  startLogind();
  DatabaseFolder folder;
  const auto inhibitor = std::make_shared<SleepInhibitor>(QDBusConnection::sessionBus());
  RecordingSession::Dependencies dependencies;
  dependencies.database = folder.open();
  dependencies.rootDirectory = folder.path() + QStringLiteral("/root");
  dependencies.makeCapture = [](CaptureMode mode) {
    return std::make_shared<ScriptedCapture>(mode);
  };
  dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
  dependencies.sleepInhibitor = inhibitor;
  RecordingSession session(std::move(dependencies));

  runToEnd(session.startMonitoring(CaptureMode::micOnly));
  runFor(200ms);
  EXPECT_TRUE(m_logind.requests.isEmpty()) << "monitoring takes no lock";
  ProviderCapabilities capabilities;
  capabilities.preferredFormat = AudioFormatSpec::speech16kMono;
  runToEnd(session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"), capabilities,
                                  false, QString(), false));
  processEventsUntil([&] { return inhibitor->isHeld(); });
  EXPECT_EQ(m_logind.requests,
            QStringList{QStringLiteral("sleep/Colloquay/正在录音/block")});
  EXPECT_TRUE(m_logind.isLockHeld());
  // A child process started during the recording and still running after it must not keep
  // the lock.
  QProcess child;
  child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
  ASSERT_TRUE(child.waitForStarted());
  (void)runToEnd(session.stopRecording());
  EXPECT_FALSE(inhibitor->isHeld());
  EXPECT_FALSE(m_logind.isLockHeld());
  child.kill();
  child.waitForFinished();
}

} // namespace
} // namespace tov::test

#include "SleepInhibitorTest.moc"
