// The computer-audio tap beside a sound server of the test's own: what it says when it cannot
// record, at its start and while it runs, reads as a sentence, with no word of the code's.
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/Capture/SystemAudioTap.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

namespace tov::test {
namespace {

using namespace std::chrono_literals;

// A tap on a queue of its own, with the warnings it gave.
class TapOnQueue {
public:
  TapOnQueue() : m_tap(std::make_shared<SystemAudioTap>(m_queue)) {}
  ~TapOnQueue() {
    m_queue->sync([this] {
      m_tap->stop();
      m_tap.reset();
    });
  }
  TapOnQueue(const TapOnQueue&) = delete;
  TapOnQueue& operator=(const TapOnQueue&) = delete;

  // Why the start failed; none when the tap records.
  std::optional<QString> start() {
    std::optional<QString> failure;
    m_queue->sync([&] {
      try {
        m_tap->start([](PcmBuffer, std::uint64_t, std::chrono::steady_clock::time_point,
                        std::chrono::steady_clock::time_point) {},
                     [this](const QString& text) {
                       const std::lock_guard lock(m_mutex);
                       m_warnings.append(text);
                     },
                     [](std::size_t, std::uint64_t, std::chrono::steady_clock::time_point,
                        std::chrono::steady_clock::time_point) {});
      } catch (const SystemAudioTap::TapError& error) {
        failure = error.description();
      }
    });
    return failure;
  }
  [[nodiscard]] QStringList warnings() const {
    const std::lock_guard lock(m_mutex);
    return m_warnings;
  }

private:
  const std::shared_ptr<SerialQueue> m_queue =
      std::make_shared<SerialQueue>(QStringLiteral("test.system-tap"));
  std::shared_ptr<SystemAudioTap> m_tap;
  mutable std::mutex m_mutex;
  QStringList m_warnings;
};

const QString noServer = QStringLiteral("声音服务（PulseAudio 或 PipeWire）没有运行");

TEST(SystemAudioTap, SaysWhyItCannotRecordInPlainWords) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());

  // No output whose sound could be recorded.
  pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
  EXPECT_EQ(TapOnQueue().start(), QStringLiteral("声音服务没有可录制的默认输出设备"));
  pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
         QStringLiteral("sink_name=colloquay_private_speakers")});

  // The server goes while the tap records.
  {
    TapOnQueue tap;
    ASSERT_EQ(tap.start(), std::nullopt);
    server.kill();
    ASSERT_TRUE(eventually([&] { return !tap.warnings().isEmpty(); }, 20s));
    EXPECT_EQ(tap.warnings(), QStringList{QStringLiteral("无法继续录制电脑声音：") + noServer});
  }

  // No server to start with.
  EXPECT_EQ(TapOnQueue().start(), noServer);
}

} // namespace
} // namespace tov::test
