#include "support/PulseTestSupport.h"

#include "TovAudio/AudioCaptureFactory.h"
#include "TovAudio/Capture/SystemAudioTap.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/SystemAndMicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

const QString allSilentNote = QStringLiteral(
    "这次录到的电脑声音全程无声。如果会议中有其他人发言，请在系统的声音设置中确认会议的声音从默认输出设备播放"
    "（Colloquay 录制默认输出设备的声音，也会录入 Colloquay 自己播放的声音）后重试");

// What the tap reports when the server has no output whose sound it could record.
QString noOutputDescription() {
  return SystemAudioTap::TapError(SystemAudioTap::TapError::Step::format,
                                  QStringLiteral("no monitor of the default output"))
      .description();
}

// Takes the script's null sink, and with it the computer's audio, off the server and puts it
// back as the default output; back in any case when the test ends.
class ComputerAudioOutage {
public:
  ComputerAudioOutage() = default;
  ~ComputerAudioOutage() { end(); }
  ComputerAudioOutage(const ComputerAudioOutage&) = delete;
  ComputerAudioOutage& operator=(const ComputerAudioOutage&) = delete;

  void begin() {
    if (const std::optional<QString> module = speakersModule())
      pactl({QStringLiteral("unload-module"), *module});
  }
  void end() {
    if (!speakersModule())
      pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=colloquay_speakers")});
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("colloquay_speakers")});
  }

private:
  static std::optional<QString> speakersModule() {
    const QStringList modules =
        pactl({QStringLiteral("list"), QStringLiteral("modules"), QStringLiteral("short")})
            .split(QLatin1Char('\n'));
    for (const QString& line : modules) {
      const QStringList fields = line.split(QLatin1Char('\t'));
      if (fields.size() >= 3 && fields[1] == QLatin1String("module-null-sink") &&
          fields[2].contains(QLatin1String("sink_name=colloquay_speakers")))
        return fields[0];
    }
    return std::nullopt;
  }
};

// Runs events until `condition` holds or ten seconds have passed; whether it held.
bool captureStateReached(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  processEventsUntil([&] { return condition() || waited.elapsed() > 10000; });
  return condition();
}

} // namespace

// A tone for 5 s, a pause of 5 s, the tone for 5 s more: the system track covers the whole
// run with the pause silent, and ends with the microphone track.
TEST(SystemAndMicCapture, KeepsTheSystemTrackOnTheClockThroughAPause) {
  REQUIRE_SERVICE(Service::pulseAudio);
  // A microphone that runs in real time from the first frame (the script's pipe keeps what
  // nobody read and would start with a burst).
  TestMicrophone microphone;
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  QElapsedTimer wall;
  wall.start();
  runToEnd(capture->start(collected.handler()));
  EXPECT_TRUE(capture->isRunning());
  playTone(5.0);
  runFor(5s);
  playTone(5.0);
  const CaptureSummary summary = runToEnd(capture->stop());
  const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  EXPECT_FALSE(capture->isRunning());

  const double systemSeconds = collected.seconds(Track::system);
  EXPECT_NEAR(systemSeconds, wallSeconds, 0.2);
  EXPECT_GE(systemSeconds, 15.0);
  EXPECT_NEAR(systemSeconds, collected.seconds(Track::mic), 0.15);
  EXPECT_EQ(collected.formatChanges(Track::system), 0);
  EXPECT_GT(summary.buffersReceived.at(Track::system), 0);
  EXPECT_GT(summary.buffersReceived.at(Track::mic), 0);
  EXPECT_TRUE(summary.errors.isEmpty()) << summary.errors.join(QLatin1Char('\n')).toStdString();

  const auto runs = loudRuns(collected.samples(Track::system), collected.format(Track::system).sampleRateHz);
  ASSERT_EQ(runs.size(), 2u);
  // The server may cut the beginning of the first playback while it sets the sink up for
  // the player; the second tone comes through whole.
  EXPECT_GT(runs[0].second - runs[0].first, 4.5);
  EXPECT_LT(runs[0].second - runs[0].first, 5.2);
  EXPECT_NEAR(runs[1].second - runs[1].first, 5.0, 0.2);
  EXPECT_NEAR(runs[1].first - runs[0].second, 5.0, 0.3);
}

// Thirty seconds of a silent computer leave the note as the last of the summary's texts.
TEST(SystemAndMicCapture, NotesASystemTrackSilentForThirtySeconds) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  runToEnd(capture->start(collected.handler()));
  runFor(30100ms);
  const CaptureSummary summary = runToEnd(capture->stop());
  ASSERT_FALSE(summary.errors.isEmpty());
  EXPECT_EQ(summary.errors.last(), allSilentNote);
  EXPECT_GE(collected.seconds(Track::system), 30.0);
}

// isRunning is false before the start, false while the microphone is gone (the computer's
// audio still records), true again once it is back, and false after the stop; the
// microphone's interruptions are not passed on, but its warnings are.
TEST(SystemAndMicCapture, IsRunningOnlyWhileTheMicrophoneRuns) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  auto capture = SystemAndMicCapture::make();
  EXPECT_FALSE(capture->isRunning());
  TrackCollector collected;
  runToEnd(capture->start(collected.handler()));
  EXPECT_TRUE(capture->isRunning());

  microphone.unload();
  QElapsedTimer outage;
  outage.start();
  processEventsUntil([&] { return !capture->isRunning() || outage.elapsed() > 5000; });
  EXPECT_FALSE(capture->isRunning());
  std::optional<QString> warning;
  processEventsUntil([&] {
    warning = capture->warnings()->tryNext();
    return warning.has_value() || outage.elapsed() > 8000;
  });
  EXPECT_EQ(warning, QStringLiteral("麦克风暂时没有声音，正在自动重新连接"));

  microphone.load();
  processEventsUntil([&] { return capture->isRunning() || outage.elapsed() > 12000; });
  EXPECT_TRUE(capture->isRunning());
  EXPECT_TRUE(runToEnd(capture->interruptions()->next()) == std::nullopt);

  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_FALSE(capture->isRunning());
  ASSERT_FALSE(summary.errors.isEmpty());
  EXPECT_TRUE(summary.errors.first().startsWith(QStringLiteral("麦克风已重新连接（中断约 ")));
  EXPECT_NEAR(collected.seconds(Track::mic), collected.seconds(Track::system), 0.25);
}

// The answer does not wait for the capture's queue, which a reconnection to the sound
// server can hold for seconds: here the buffer handler holds it.
TEST(SystemAndMicCapture, IsRunningAnswersWhileTheQueueIsHeld) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  std::atomic<bool> armed = false;
  std::atomic<bool> handlerReturned = false;
  std::promise<void> entered;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  runToEnd(capture->start([&](Track, PcmBuffer) {
    if (!armed.exchange(false))
      return;
    entered.set_value();
    // Bounded, so that a capture that does wait is reported, not hung.
    (void)released.wait_for(20s);
    handlerReturned = true;
  }));
  armed = true;
  entered.get_future().wait();

  const bool running = capture->isRunning();
  const bool answeredWhileHeld = !handlerReturned;
  release.set_value();
  EXPECT_TRUE(answeredWhileHeld);
  EXPECT_TRUE(running);
  (void)runToEnd(capture->stop());
  EXPECT_FALSE(capture->isRunning());
}

// Without an output to record, the start fails with the tap's reason, and the microphone it
// had already started is stopped: nothing records from the server any more.
TEST(SystemAndMicCapture, AStartWithoutComputerAudioFailsAndStopsTheMicrophone) {
  REQUIRE_SERVICE(Service::pulseAudio);
  ComputerAudioOutage outage;
  outage.begin();
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  std::optional<CaptureError> failure;
  try {
    runToEnd(capture->start(collected.handler()));
  } catch (const CaptureError& error) {
    failure = error;
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind(), CaptureError::Kind::streamFailed);
  EXPECT_EQ(failure->detail().toStdString(),
            (QStringLiteral("无法录制电脑声音（") + noOutputDescription() + QStringLiteral("）")).toStdString());
  EXPECT_FALSE(capture->isRunning());
  const auto recordings = [] {
    return pactl({QStringLiteral("list"), QStringLiteral("source-outputs"), QStringLiteral("short")})
        .trimmed();
  };
  EXPECT_TRUE(captureStateReached([&] { return recordings().isEmpty(); })) << recordings().toStdString();
}

// The computer's audio goes away twice during a run: its warning reaches the user once and is
// listed once in the summary.
TEST(SystemAndMicCapture, ATapWarningThatRecursIsGivenOnce) {
  REQUIRE_SERVICE(Service::pulseAudio);
  ComputerAudioOutage outage;
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  runToEnd(capture->start(collected.handler()));
  ASSERT_TRUE(capture->isRunning());
  QStringList warned;
  const auto takeWarnings = [&] {
    while (std::optional<QString> warning = capture->warnings()->tryNext())
      warned.append(*warning);
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    outage.begin();
    // The tap has given up on the lost output (and warned) by the time the answer turns.
    ASSERT_TRUE(captureStateReached([&] { return !capture->isRunning(); }));
    takeWarnings();
    outage.end();
    ASSERT_TRUE(captureStateReached([&] { return capture->isRunning(); }));
  }
  const CaptureSummary summary = runToEnd(capture->stop());
  takeWarnings();

  const QString lost = QStringLiteral("无法继续录制电脑声音：") + noOutputDescription();
  EXPECT_EQ(warned.count(lost), 1) << warned.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(summary.errors.count(lost), 1) << summary.errors.join(QLatin1Char('\n')).toStdString();
}

// The system track reaches the stop even when what is missing is far less than the second
// the running capture tolerates: the part the server has not handed over yet is silence.
TEST(SystemAndMicCapture, TheSystemTrackEndsAtTheStop) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  runToEnd(capture->start(collected.handler()));
  // The capture's clock started before this point and stops after the next.
  const auto started = std::chrono::steady_clock::now();
  runFor(2s);
  const auto stopping = std::chrono::steady_clock::now();
  (void)runToEnd(capture->stop());

  const double rate = collected.format(Track::system).sampleRateHz;
  const double atLeast = std::chrono::duration<double>(stopping - started).count() * rate;
  EXPECT_GE(static_cast<double>(collected.samples(Track::system).size()), std::floor(atLeast) - 1);
}

TEST(AudioCaptureFactory, MakesAnUnstartedCaptureOfEachMode) {
  struct Case {
    CaptureMode mode;
  };
  for (const Case c : {Case{CaptureMode::micOnly}, Case{CaptureMode::micAndSystem}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const auto first = AudioCaptureFactory::make(c.mode);
    const auto second = AudioCaptureFactory::make(c.mode);
    EXPECT_EQ(first->mode(), c.mode);
    EXPECT_FALSE(first->isRunning());
    EXPECT_NE(first, second);
    EXPECT_NE(first->levels(), second->levels());
  }
}

} // namespace tov::test
