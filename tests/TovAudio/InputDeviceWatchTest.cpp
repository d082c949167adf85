#include "support/PulseTestSupport.h"

#include "TovAudio/Capture/InputDeviceWatch.h"
#include "TovAudio/Capture/MicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

// Makes the other of the private server's two sources the default input.
void switchDefaultInput(bool& onMicrophone) {
  onMicrophone = !onMicrophone;
  QString output;
  (void)runPactl({QStringLiteral("set-default-source"),
                  onMicrophone ? QStringLiteral("colloquay_test_mic")
                               : QStringLiteral("colloquay_private_speakers.monitor")},
                 output);
}

// Listens where the sound server would, on this thread, and answers nobody: each connection
// is taken, noted as one whose client still waited for an answer or had given up, and
// closed, which ends the client's attempt at once.
class SilentServer {
public:
  explicit SilentServer(const QString& address) : m_path(address.mid(QStringLiteral("unix:").size())) {
    m_fd = boundUnixSocket(m_path, SOCK_STREAM);
    m_listening = m_fd >= 0 && ::listen(m_fd, 16) == 0;
    if (!m_listening)
      return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { takeConnections(); });
  }
  ~SilentServer() {
    m_notifier.reset();
    if (m_fd >= 0)
      ::close(m_fd);
    QFile::remove(m_path);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  [[nodiscard]] bool isListening() const { return m_listening; }
  [[nodiscard]] int waiting() const { return m_waiting; }
  [[nodiscard]] int givenUp() const { return m_givenUp; }

private:
  void takeConnections() {
    for (;;) {
      const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;
      pollfd hangUp{.fd = client, .events = POLLRDHUP, .revents = 0};
      if (::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0)
        ++m_givenUp;
      else
        ++m_waiting;
      ::close(client);
    }
  }

  QString m_path;
  int m_fd = -1;
  bool m_listening = false;
  std::unique_ptr<QSocketNotifier> m_notifier;
  int m_waiting = 0;
  int m_givenUp = 0;
};

} // namespace

// The watch tells of a new default input, of the server's loss, of its return, and of a new
// default input on the server that came back.
TEST(InputDeviceWatch, FollowsTheSoundServerThroughARestart) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());
  TestMicrophone microphone;
  InputDeviceWatch watch;
  int changes = 0;
  QObject::connect(&watch, &InputDeviceWatch::inputChanged, [&] { ++changes; });
  bool onMicrophone = true;
  // Until the watch has connected, a switch goes unnoticed: switch until one is told.
  ASSERT_TRUE(eventually([&] {
    switchDefaultInput(onMicrophone);
    return changes > 0;
  }, 20s));

  int before = changes;
  server.kill();
  ASSERT_TRUE(eventually([&] { return changes > before; }, 20s)) << "the loss was not told";
  before = changes;
  ASSERT_EQ(server.start(), QString());
  microphone.load();
  ASSERT_TRUE(eventually([&] { return changes > before; }, 30s)) << "the return was not told";
  before = changes;
  EXPECT_TRUE(eventually([&] {
    switchDefaultInput(onMicrophone);
    return changes > before;
  }, 20s)) << "a new default input on the new server was not told";
}

// The server goes, and what takes its place does not answer: the input watch, and a running
// microphone capture, made on this thread, try to connect again, and this thread takes every
// one of their attempts itself while the attempt still waits for its answer (a connection made
// or awaited on this thread would hold it until the attempt gave up). Once the server is back,
// so is each of them.
TEST(InputDeviceWatch, AServerThatDoesNotAnswerNeverHoldsTheOwnersThread) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());
  TestMicrophone microphone;
  std::unique_ptr<InputDeviceWatch> watch;
  int changes = 0;
  int changesBeforeReturn = 0;
  std::shared_ptr<MicCapture> capture;
  TrackCollector collected;
  struct Case {
    const char* name;
    // Makes the part and returns once it runs.
    std::function<void()> start;
    // What the owner's thread asks of it meanwhile.
    std::function<void()> use;
    // Whether it is back after the restart.
    std::function<bool()> isBack;
  };
  const Case cases[] = {
      {"input watch",
       [&] {
         watch = std::make_unique<InputDeviceWatch>();
         QObject::connect(watch.get(), &InputDeviceWatch::inputChanged, [&] { ++changes; });
         bool onMicrophone = true;
         EXPECT_TRUE(eventually([&] {
           switchDefaultInput(onMicrophone);
           return changes > 0;
         }, 20s));
         if (!onMicrophone)
           switchDefaultInput(onMicrophone);
       },
       [] {}, [&] { return changes > changesBeforeReturn; }},
      {"microphone capture",
       [&] {
         capture = MicCapture::make();
         runToEnd(capture->start(collected.handler()));
       },
       [&] { (void)capture->isRunning(); }, [&] { return capture->isRunning(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    server.kill();
    int waiting = 0;
    int givenUp = 0;
    {
      SilentServer silent(server.address());
      ASSERT_TRUE(silent.isListening());
      EXPECT_TRUE(eventually([&] {
        c.use();
        return silent.waiting() + silent.givenUp() >= 2;
      }, 30s));
      waiting = silent.waiting();
      givenUp = silent.givenUp();
    }
    EXPECT_EQ(givenUp, 0) << "taken while they waited: " << waiting;
    changesBeforeReturn = changes;
    ASSERT_EQ(server.start(), QString());
    microphone.load();
    EXPECT_TRUE(eventually(c.isBack, 30s)) << "not back after the restart";
    watch.reset();
    if (capture)
      (void)runToEnd(capture->stop());
    capture.reset();
  }
}

} // namespace tov::test
