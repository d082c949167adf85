#include "support/PulseTestSupport.h"

#include "AudioTestSupport.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/Capture/SystemAndMicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

const QString allSilentNote = QStringLiteral(
    "这次录到的电脑声音全程无声。如果会议中有其他人发言，请在系统的声音设置中确认会议的声音从默认输出设备播放"
    "（Colloquay 录制默认输出设备的声音，也会录入 Colloquay 自己播放的声音）后重试");

// What the tap reports when the server has no output whose sound it could record.
QString noOutputDescription() {
  return QStringLiteral("声音服务没有可录制的默认输出设备");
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

// Starts a capture whose buffer handler, once asked to, holds the capture's queue until
// released (20 s at most, so that a caller that does wait is reported, not hung). Stop the
// capture before this goes.
class HeldQueue {
public:
  explicit HeldQueue(AudioCapture& capture) : m_released(m_release.get_future().share()) {
    runToEnd(capture.start([this](Track, PcmBuffer) {
      if (!m_armed.exchange(false))
        return;
      m_entered.set_value();
      (void)m_released.wait_for(20s);
      m_handlerReturned = true;
    }));
    runToEnd(capture.beginRecording());
  }
  ~HeldQueue() { release(); }
  HeldQueue(const HeldQueue&) = delete;
  HeldQueue& operator=(const HeldQueue&) = delete;

  // Returns once the handler holds the queue.
  void hold() {
    m_armed = true;
    m_entered.get_future().wait();
  }
  void release() {
    if (!m_releasedOnce.exchange(true))
      m_release.set_value();
  }
  [[nodiscard]] bool handlerReturned() const { return m_handlerReturned; }

private:
  std::atomic<bool> m_armed = false;
  std::atomic<bool> m_handlerReturned = false;
  std::atomic<bool> m_releasedOnce = false;
  std::promise<void> m_entered;
  std::promise<void> m_release;
  std::shared_future<void> m_released;
};

using Clock = std::chrono::steady_clock;

// One fragment of the server's at 48 kHz, in seconds: how far a track's end may lie from another's.
double fragmentSeconds() {
  return static_cast<double>(captureFragmentFrames(48000.0)) / 48000.0;
}

// What the stop promises tracks of different rates: the begin and the stop fall on each
// track at the frame nearest to them, so each track is as long as the recording to half a
// frame of its own rate at each end, and two tracks to one frame of each rate.
void expectLengthsAsTheMarksPromise(const TrackCollector& collected) {
  const double micFrame = 1.0 / collected.format(Track::mic).sampleRateHz;
  const double systemFrame = 1.0 / collected.format(Track::system).sampleRateHz;
  EXPECT_NEAR(collected.seconds(Track::system), collected.seconds(Track::mic), micFrame + systemFrame)
      << "microphone " << collected.seconds(Track::mic) << " s at " << 1 / micFrame << " Hz, computer audio "
      << collected.seconds(Track::system) << " s at " << 1 / systemFrame << " Hz";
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
  // The capture's clock starts inside the start and stops inside the stop.
  const Clock::time_point starting = Clock::now();
  startRecording(*capture, collected.handler());
  const Clock::time_point started = Clock::now();
  EXPECT_TRUE(capture->isRunning());
  // One stream, led by a second of silence that the server may cut while it sets the sink
  // up for the player.
  playSound({{1.0, false}, {5.0, true}, {5.0, false}, {5.0, true}});
  const Clock::time_point stopping = Clock::now();
  const CaptureSummary summary = runToEnd(capture->stop());
  const Clock::time_point stopped = Clock::now();
  EXPECT_FALSE(capture->isRunning());

  // The stop mark follows the microphone's own count of its audio where that lies close to
  // the clock's stop, so the tracks may end up to a fragment of the server before it.
  const double fragment = fragmentSeconds();
  const double systemSeconds = collected.seconds(Track::system);
  EXPECT_GE(systemSeconds, seconds(stopping - started) - fragment);
  EXPECT_LE(systemSeconds, seconds(stopped - starting) + 0.2);
  EXPECT_GE(systemSeconds, 15.0);
  EXPECT_NEAR(systemSeconds, collected.seconds(Track::mic), 0.15);
  EXPECT_EQ(collected.formatChanges(Track::system), 0);
  EXPECT_GT(summary.buffersReceived.at(Track::system), 0);
  EXPECT_GT(summary.buffersReceived.at(Track::mic), 0);
  EXPECT_TRUE(summary.errors.isEmpty()) << summary.errors.join(QLatin1Char('\n')).toStdString();

  const auto runs = loudRuns(collected.samples(Track::system), collected.format(Track::system).sampleRateHz);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NEAR(runs[0].second - runs[0].first, 5.0, 0.2);
  EXPECT_NEAR(runs[1].second - runs[1].first, 5.0, 0.2);
  EXPECT_NEAR(runs[1].first - runs[0].second, 5.0, 0.3);
}

// A busy machine holds the capture up between the microphone's first audio and the start of
// the computer's (here the queue is held for a second once the microphone's source has read,
// just before the computer's audio starts, and the first buffer of the recording holds it
// for another): the two tracks still begin together, at the recording's begin, and end at
// the same stop, each as long as the time between within one fragment of the server. A
// microphone that handed over more audio than that time moves the start back: the bound is
// then what the microphone's source took in.
TEST(SystemAndMicCapture, BothTracksCoverTheSameTimeWhenTheStartIsHeldUp) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  const std::int64_t takenBefore = microphone.framesTaken();
  // The microphone's first frame was recorded before its source was first seen reading.
  std::optional<Clock::time_point> firstRead;
  auto capture = SystemAndMicCapture::make({.beforeComputerAudio = [&] {
    // On the capture's queue, which must not run its own events here: a plain wait.
    for (const auto until = Clock::now() + 10s; !firstRead && Clock::now() < until;
         std::this_thread::sleep_for(1ms)) {
      if (microphone.framesTaken() != takenBefore)
        firstRead = Clock::now();
    }
    std::this_thread::sleep_for(1s);
  }});
  TrackCollector collected;
  std::atomic<bool> held = false;
  const Clock::time_point starting = Clock::now();
  runToEnd(capture->start([&, collect = collected.handler()](Track track, PcmBuffer buffer) {
    if (track == Track::mic && !held.exchange(true))
      std::this_thread::sleep_for(1s);
    collect(track, std::move(buffer));
  }));
  ASSERT_TRUE(firstRead.has_value()) << "the microphone's source never read while the capture started";
  const Clock::time_point beginning = Clock::now();
  runToEnd(capture->beginRecording());
  ASSERT_TRUE(eventually([&] { return collected.seconds(Track::mic) >= 3.0; }, 20s));
  const Clock::time_point stopping = Clock::now();
  const CaptureSummary summary = runToEnd(capture->stop());
  const Clock::time_point stopped = Clock::now();
  const double taken = static_cast<double>(microphone.framesTaken() - takenBefore) / 16000.0;

  const double fragment = fragmentSeconds();
  const double micSeconds = collected.seconds(Track::mic);
  const double systemSeconds = collected.seconds(Track::system);
  EXPECT_TRUE(held);
  EXPECT_NEAR(systemSeconds, micSeconds, fragment);
  for (const double length : {micSeconds, systemSeconds}) {
    EXPECT_GE(length, seconds(stopping - beginning) - fragment);
    EXPECT_LE(length, std::max(seconds(stopped - starting), taken) + fragment)
        << "the microphone's source took in " << taken << " s";
  }
  EXPECT_TRUE(summary.errors.isEmpty()) << summary.errors.join(QLatin1Char('\n')).toStdString();
}

// Thirty seconds of a silent computer leave the note as the last of the summary's texts.
TEST(SystemAndMicCapture, NotesASystemTrackSilentForThirtySeconds) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  startRecording(*capture, collected.handler());
  runFor(30100ms);
  const CaptureSummary summary = runToEnd(capture->stop());
  ASSERT_FALSE(summary.errors.isEmpty());
  EXPECT_EQ(summary.errors.last(), allSilentNote);
  EXPECT_GE(collected.seconds(Track::system), 30.0);
}

// The note speaks of the recording only: sound the form's meter heard before it does not
// hide a silent recording, and silence before it does not make a short one "silent".
TEST(SystemAndMicCapture, TheSilentRunNoteCountsFromTheRecordingsBeginning) {
  REQUIRE_SERVICE(Service::pulseAudio);
  struct Case {
    const char* name;
    bool toneBefore;
    std::chrono::milliseconds before;
    std::chrono::milliseconds recorded;
    bool noted;
  };
  const Case cases[] = {
      {"sound only before", true, 0ms, 30100ms, true},
      {"silence only before", false, 30100ms, 1s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto capture = SystemAndMicCapture::make();
    TrackCollector collected;
    runToEnd(capture->start(collected.handler()));
    if (c.toneBefore) {
      // The form's meter hears the tone before the recording begins; the player blocks this
      // thread, so the levels are watched from another.
      std::atomic<bool> playing = true;
      std::atomic<bool> heard = false;
      std::thread meter([&] {
        for (; playing; std::this_thread::sleep_for(1ms))
          if (const auto levels = capture->levels()->tryNext();
              levels && levels->at(Track::system).peak > 0.01f)
            heard = true;
      });
      playTone(1.0);
      playing = false;
      meter.join();
      ASSERT_TRUE(heard);
    }
    runFor(c.before);
    runToEnd(capture->beginRecording());
    runFor(c.recorded);
    const CaptureSummary summary = runToEnd(capture->stop());
    EXPECT_EQ(summary.errors.contains(allSilentNote), c.noted)
        << summary.errors.join(QLatin1Char('\n')).toStdString();
  }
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
  startRecording(*capture, collected.handler());
  const Clock::time_point started = Clock::now();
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

  // Stopped right after the microphone's return, before its new stream's audio may have
  // come: the outage is still on the microphone's track, which ends with the other.
  const Clock::time_point stopping = Clock::now();
  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_FALSE(capture->isRunning());
  ASSERT_FALSE(summary.errors.isEmpty());
  EXPECT_TRUE(summary.errors.first().startsWith(QStringLiteral("麦克风已重新连接（中断约 ")));
  const double fragment = fragmentSeconds();
  EXPECT_NEAR(collected.seconds(Track::mic), collected.seconds(Track::system), fragment);
  EXPECT_GE(collected.seconds(Track::mic), seconds(stopping - started) - fragment);
}

// The answer does not wait for the capture's queue, which a reconnection to the sound
// server can hold for seconds: here the buffer handler holds it.
TEST(SystemAndMicCapture, IsRunningAnswersWhileTheQueueIsHeld) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  HeldQueue queue(*capture);
  queue.hold();

  const bool running = capture->isRunning();
  const bool answeredWhileHeld = !queue.handlerReturned();
  queue.release();
  EXPECT_TRUE(answeredWhileHeld);
  EXPECT_TRUE(running);
  (void)runToEnd(capture->stop());
  EXPECT_FALSE(capture->isRunning());
}

// Beginning a recording does not hold the caller while the capture's queue is busy (a
// reconnection can hold it for seconds): the caller goes on, and the beginning ends once
// the queue has taken it in.
TEST(AudioCaptureFactory, BeginningARecordingDoesNotWaitForAHeldQueue) {
  REQUIRE_SERVICE(Service::pulseAudio);
  for (const auto mode : {CaptureMode::micOnly, CaptureMode::micAndSystem}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto capture = AudioCaptureFactory::make(mode);
    HeldQueue queue(*capture);
    queue.hold();

    const auto beginning = startTask(capture->beginRecording());
    const bool returnedWhileHeld = !queue.handlerReturned();
    const bool endedWhileHeld = beginning->ended;
    queue.release();
    finishTask(beginning);
    EXPECT_TRUE(returnedWhileHeld);
    EXPECT_FALSE(endedWhileHeld);
    (void)runToEnd(capture->stop());
  }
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
    startRecording(*capture, collected.handler());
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
  EXPECT_TRUE(eventually([&] { return recordings().isEmpty(); }, 10s)) << recordings().toStdString();
}

// The computer's audio goes away twice during a run: its warning reaches the user once and is
// listed once in the summary.
TEST(SystemAndMicCapture, ATapWarningThatRecursIsGivenOnce) {
  REQUIRE_SERVICE(Service::pulseAudio);
  ComputerAudioOutage outage;
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  startRecording(*capture, collected.handler());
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
    ASSERT_TRUE(eventually([&] { return !capture->isRunning(); }, 10s));
    takeWarnings();
    outage.end();
    ASSERT_TRUE(eventually([&] { return capture->isRunning(); }, 10s));
  }
  const CaptureSummary summary = runToEnd(capture->stop());
  takeWarnings();

  const QString lost = QStringLiteral("无法继续录制电脑声音：") + noOutputDescription();
  EXPECT_EQ(warned.count(lost), 1) << warned.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(summary.errors.count(lost), 1) << summary.errors.join(QLatin1Char('\n')).toStdString();
}

// Both tracks end at one stop mark: where the microphone's audio ends by its server's count
// of what it had recorded when the stop came, which lies within 50 ms of the stop's moment.
// The system track reaches it even when what is missing is far less than the second the
// running capture tolerates: the part the server has not handed over yet is silence.
TEST(SystemAndMicCapture, TheSystemTrackEndsAtTheStop) {
  REQUIRE_SERVICE(Service::pulseAudio);
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  startRecording(*capture, collected.handler());
  // The recording began before this point and its stop comes after the next.
  const auto started = std::chrono::steady_clock::now();
  runFor(2s);
  const auto stopping = std::chrono::steady_clock::now();
  (void)runToEnd(capture->stop());

  expectLengthsAsTheMarksPromise(collected);
  EXPECT_GE(collected.seconds(Track::system), std::chrono::duration<double>(stopping - started).count() - 0.05);
}

// The sound server dies in the middle of a recording and is started again: the capture
// lives on, the microphone comes back with the outage filled, the computer's audio says
// once why it stopped and stays silent, and both tracks reach the stop.
TEST(SystemAndMicCapture, OutlivesARestartOfTheSoundServer) {
  REQUIRE_SERVICE(Service::pulseAudio);
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), QString());
  TestMicrophone microphone;
  auto capture = SystemAndMicCapture::make();
  TrackCollector collected;
  startRecording(*capture, collected.handler());
  // The capture's clock started before this point and stops after the stop's.
  const auto started = std::chrono::steady_clock::now();
  runToEnd(capture->beginRecording());
  ASSERT_TRUE(eventually([&] { return collected.seconds(Track::mic) >= 1.0; }, 10s));

  const QString lostPrefix = QStringLiteral("无法继续录制电脑声音：");
  QStringList warned;
  const auto lostCount = [&](const QStringList& texts) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const QString& text) { return text.startsWith(lostPrefix); });
  };
  const auto takeWarnings = [&] {
    while (std::optional<QString> warning = capture->warnings()->tryNext())
      warned.append(*warning);
  };
  server.kill();
  ASSERT_TRUE(eventually([&] { takeWarnings(); return lostCount(warned) > 0; }, 20s));
  const std::size_t beforeReturn = collected.samples(Track::mic).size();
  ASSERT_EQ(server.start(), QString());
  microphone.load();

  // Back: the microphone's speech follows the outage's silence, for a second at least.
  const auto secondsOfSpeechSinceReturn = [&] {
    const std::vector<float> samples = collected.samples(Track::mic);
    const std::vector<float> since(samples.begin() + static_cast<std::ptrdiff_t>(beforeReturn),
                                   samples.end());
    const auto runs = loudRuns(since, 16000.0);
    return runs.empty() ? 0.0 : static_cast<double>(since.size()) / 16000.0 - runs.front().first;
  };
  ASSERT_TRUE(eventually([&] { return secondsOfSpeechSinceReturn() >= 1.0; }, 30s));
  const auto stopping = std::chrono::steady_clock::now();
  const CaptureSummary summary = runToEnd(capture->stop());
  takeWarnings();

  // Both end at one stop mark, which the microphone's count may put up to 50 ms before
  // the stop's moment.
  EXPECT_GE(collected.seconds(Track::system),
            std::chrono::duration<double>(stopping - started).count() - 0.05);
  expectLengthsAsTheMarksPromise(collected);
  EXPECT_EQ(lostCount(warned), 1) << warned.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lostCount(summary.errors), 1) << summary.errors.join(QLatin1Char('\n')).toStdString();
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
