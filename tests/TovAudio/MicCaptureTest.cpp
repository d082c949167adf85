#include "support/PulseTestSupport.h"

#include "TovAudio/AudioCaptureFactory.h"
#include "TovAudio/Capture/MicCaptureDriver.h"
#include "TovAudio/Capture/PulseCapture.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/MicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace tov::test {

namespace {

using namespace std::chrono_literals;

// Every text the stream holds now.
template <typename Stream>
QStringList drained(Stream& stream) {
  QStringList texts;
  while (auto text = stream.tryNext())
    texts.append(*text);
  return texts;
}

// The outage clock of a capture, moved by the test.
struct ManualUptime {
  std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1000.0);
  [[nodiscard]] std::function<double()> clock() const {
    return [seconds = seconds] { return seconds->load(); };
  }
  void advance(double by) const { *seconds = seconds->load() + by; }
};

// Starts a capture on the test microphone with `uptime` as its outage clock, then takes
// the microphone away and waits until the capture has noticed.
std::shared_ptr<MicCapture> captureThroughOutage(TestMicrophone& microphone,
                                                 const ManualUptime& uptime,
                                                 TrackCollector& collected) {
  auto capture = MicCapture::make({.uptime = uptime.clock()});
  runToEnd(capture->start(collected.handler()));
  runFor(300ms);
  microphone.unload();
  processEventsUntil([&] { return !capture->isRunning(); });
  return capture;
}

// A microphone the test speaks for as its server would: a 16 kHz mono input that goes and
// comes back when told, and fragments handed in by the test, stamped with the times it
// chooses.
class ScriptedMicDriver final : public MicCaptureDriver {
public:
  AudioFormat inputFormat() override { return format(); }
  AudioFormat outputFormat() override { return format(); }
  void prepare() override {}
  void start() override {
    std::lock_guard lock(m_mutex);
    m_startedAt = std::chrono::steady_clock::now();
  }
  void stop() override {}
  void installTap(const AudioFormat&, TapBlock block) override {
    std::lock_guard lock(m_mutex);
    m_block = std::move(block);
    ++m_taps;
  }
  void removeTap() override {
    std::lock_guard lock(m_mutex);
    m_block = nullptr;
  }
  std::optional<std::uint64_t> recordedFrames() override { return std::nullopt; }
  void observeConfigurationChanges(std::function<void()> handler) override {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
  }
  void stopObserving() override {
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
  }
  void rebuildEngine() override {}

  // The input goes, and the capture is told, as the server tells it.
  void loseInput() {
    std::function<void()> handler;
    {
      std::lock_guard lock(m_mutex);
      m_present = false;
      handler = m_handler;
    }
    if (handler)
      handler();
  }
  void bringInputBack() {
    std::lock_guard lock(m_mutex);
    m_present = true;
  }
  // A fragment of `frames` at half scale into the current tap.
  void deliver(std::size_t frames, std::chrono::steady_clock::time_point firstFrame) {
    TapBlock block;
    {
      std::lock_guard lock(m_mutex);
      block = m_block;
    }
    const std::vector<float> samples(frames, 0.5f);
    if (block)
      block(samples.data(), frames, firstFrame);
  }
  [[nodiscard]] int taps() const {
    std::lock_guard lock(m_mutex);
    return m_taps;
  }
  // When the current tap was started.
  [[nodiscard]] std::chrono::steady_clock::time_point startedAt() const {
    std::lock_guard lock(m_mutex);
    return m_startedAt;
  }

private:
  AudioFormat format() const {
    std::lock_guard lock(m_mutex);
    if (!m_present)
      throw CaptureError::deviceUnavailable(QStringLiteral("no input"));
    return {.sampleRateHz = 16000,
            .channelCount = 1,
            .sampleType = SampleType::float32,
            .interleaving = Interleaving::interleaved};
  }

  mutable std::mutex m_mutex;
  bool m_present = true;
  int m_taps = 0;
  TapBlock m_block;
  std::function<void()> m_handler;
  std::chrono::steady_clock::time_point m_startedAt;
};

// What a capture delivered, buffer by buffer: frames, and whether all were zero.
class BufferLog {
public:
  [[nodiscard]] AudioCapture::BufferHandler handler() {
    return [this](Track, PcmBuffer buffer) {
      const auto samples = buffer.samples<float>(0);
      const bool silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
      std::lock_guard lock(m_mutex);
      m_buffers.emplace_back(buffer.frameLength(), silent);
    };
  }
  [[nodiscard]] std::vector<std::pair<std::int64_t, bool>> buffers() const {
    std::lock_guard lock(m_mutex);
    return m_buffers;
  }
  // Frames of silence, in all.
  [[nodiscard]] std::int64_t silentFrames() const {
    std::int64_t frames = 0;
    for (const auto& [length, silent] : buffers())
      frames += silent ? length : 0;
    return frames;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::int64_t, bool>> m_buffers;
};

} // namespace

// Ten seconds from a microphone fed with recorded speech hold that speech, sample for
// sample, at the microphone's own rate, with levels that show the speech.
TEST(MicCapture, CapturesTheSpeechFedToTheMicrophone) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  auto capture = MicCapture::make();
  TrackCollector collected;
  EXPECT_FALSE(capture->isRunning());
  runToEnd(capture->start(collected.handler()));
  EXPECT_TRUE(capture->isRunning());
  std::optional<AudioLevels> loudest;
  QElapsedTimer timer;
  timer.start();
  processEventsUntil([&] {
    while (auto levels = capture->levels()->tryNext())
      if (!loudest || levels->at(Track::mic).peak > loudest->at(Track::mic).peak)
        loudest = levels;
    return timer.elapsed() >= 10000;
  });
  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_FALSE(capture->isRunning());

  const AudioFormat format = collected.format(Track::mic);
  EXPECT_EQ(format.sampleRateHz, 16000.0);
  EXPECT_EQ(format.channelCount, 1);
  EXPECT_NEAR(collected.seconds(Track::mic), 10.0, 0.4)
      << "the microphone fed " << static_cast<double>(microphone.framesTaken()) / 16000.0 << " s";
  EXPECT_GT(summary.buffersReceived.at(Track::mic), 0);
  EXPECT_TRUE(summary.errors.isEmpty()) << summary.errors.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(loudest.has_value());
  EXPECT_GT(loudest->at(Track::mic).peak, 0.1f);

  // A quarter second out of the middle of the loudest speech matches the recording.
  const std::vector<float> samples = collected.samples(Track::mic);
  const auto runs = loudRuns(samples, 16000.0, 0.05f);
  ASSERT_FALSE(runs.empty());
  const auto longest = std::max_element(runs.begin(), runs.end(), [](auto a, auto b) {
    return a.second - a.first < b.second - b.first;
  });
  const auto from = static_cast<std::size_t>((longest->first + longest->second) / 2 * 16000.0);
  ASSERT_LE(from + 4000, samples.size());
  const std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                  samples.begin() + static_cast<std::ptrdiff_t>(from + 4000));
  EXPECT_GT(bestCorrelation(window, recordedSpeech()), 0.99);
}

// A stop right after the source took a piece of speech still delivers that piece: what the
// server had when the stop was asked for is part of the run, whatever was on its way. Each
// capture holds one unbroken stretch of the feed, up to at least that point.
TEST(MicCapture, StopDeliversWhatTheSourceHadTakenBeforeIt) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  runFor(500ms);
  for (int stop = 0; stop < 5; ++stop) {
    SCOPED_TRACE(stop);
    auto capture = MicCapture::make();
    TrackCollector collected;
    runToEnd(capture->start(collected.handler()));
    runFor(1s);
    // Stop just as the source takes the next piece, when it can only be on its way.
    const std::int64_t before = microphone.framesTaken();
    processEventsUntil([&] { return microphone.framesTaken() != before; });
    const std::int64_t takenAtStop = microphone.framesTaken();
    const CaptureSummary summary = runToEnd(capture->stop());
    EXPECT_TRUE(summary.errors.isEmpty()) << summary.errors.join(QLatin1Char('\n')).toStdString();

    std::vector<std::int16_t> samples;
    for (const float value : collected.samples(Track::mic))
      samples.push_back(static_cast<std::int16_t>(std::lround(value * 32768.0f)));
    const std::optional<std::int64_t> end = feedPositionAfter(samples, takenAtStop);
    ASSERT_TRUE(end.has_value()) << "the capture is no unbroken stretch of the fed speech";
    EXPECT_GE(*end, takenAtStop) << (takenAtStop - *end) / 16 << " ms taken before the stop are missing";
  }
}

// Taking the microphone away mid-run: an interruption, the warning after three seconds,
// isRunning false meanwhile; bringing it back: the reconnection text with the outage's
// length, and silence in its place, so the track is as long as the run.
TEST(MicCapture, RecoversFromALostMicrophoneAndKeepsTheTrackOnTime) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  runFor(500ms);
  auto capture = MicCapture::make();
  TrackCollector collected;
  QElapsedTimer wall;
  wall.start();
  runToEnd(capture->start(collected.handler()));
  runFor(2s);
  ASSERT_TRUE(capture->isRunning());

  microphone.unload();
  QElapsedTimer outage;
  outage.start();
  QStringList warnings;
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return !warnings.isEmpty() || outage.elapsed() > 8000;
  });
  ASSERT_EQ(warnings, QStringList{QStringLiteral("麦克风暂时没有声音，正在自动重新连接")});
  EXPECT_GE(outage.elapsed(), 2900);
  EXPECT_LE(outage.elapsed(), 4500);
  EXPECT_FALSE(capture->isRunning());
  EXPECT_EQ(capture->interruptions()->tryNext(), CaptureInterruption::configurationUnavailable);

  runFor(1s);
  microphone.load();
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return warnings.size() > 1 || outage.elapsed() > 15000;
  });
  const double outageSeconds = static_cast<double>(outage.elapsed()) / 1000.0;
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("麦克风已重新连接（中断约 "))) << warnings[1].toStdString();
  const long reported =
      QRegularExpression(QStringLiteral("约 (\\d+) 秒")).match(warnings[1]).captured(1).toLong();
  EXPECT_NEAR(static_cast<double>(reported), outageSeconds, 1.0);
  EXPECT_TRUE(capture->isRunning());

  runFor(2s);
  const CaptureSummary summary = runToEnd(capture->stop());
  const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  EXPECT_EQ(summary.errors, QStringList{warnings[1]});
  EXPECT_NEAR(collected.seconds(Track::mic), wallSeconds, 0.4);
  EXPECT_EQ(collected.formatChanges(Track::mic), 0);

  // Speech before the outage, silence through it, speech after it.
  const auto runs = loudRuns(collected.samples(Track::mic), 16000.0);
  ASSERT_GE(runs.size(), 2u);
  double longestQuiet = 0;
  for (std::size_t i = 1; i < runs.size(); ++i)
    longestQuiet = std::max(longestQuiet, runs[i].first - runs[i - 1].second);
  EXPECT_GT(longestQuiet, outageSeconds - 1.0);
}

// Stopping during an outage names its length once it reached 3 s, rounded half away from
// zero, in the summary only.
TEST(MicCapture, StopDuringAnOutageNamesItsLength) {
  REQUIRE_SERVICE(Service::pulseAudio);
  struct Case {
    double outageSeconds;
    QStringList errors;
  };
  const Case cases[] = {
      {2.4, {}},
      {2.5, {QStringLiteral("录音结束前麦克风已中断约 3 秒，未能重新连接")}},
      {12.0, {QStringLiteral("录音结束前麦克风已中断约 12 秒，未能重新连接")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outageSeconds);
    TestMicrophone microphone;
    ManualUptime uptime;
    TrackCollector collected;
    auto capture = captureThroughOutage(microphone, uptime, collected);
    uptime.advance(c.outageSeconds);
    const CaptureSummary summary = runToEnd(capture->stop());
    EXPECT_EQ(summary.errors, c.errors);
    EXPECT_EQ(runToEnd(capture->stop()), summary);
  }
}

// An outage of ten seconds on the capture's clock: once the microphone is back, the
// reconnection text with 10 seconds, and silence in one-second buffers before the
// microphone's next buffer.
TEST(MicCapture, FillsATenSecondOutageWithOneSecondBuffersOfSilence) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  ManualUptime uptime;
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, bool>> buffers;  // frames, all zero
  auto capture = MicCapture::make({.uptime = uptime.clock()});
  runToEnd(capture->start([&](Track, PcmBuffer buffer) {
    const auto samples = buffer.samples<float>(0);
    const bool silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    std::lock_guard lock(mutex);
    buffers.emplace_back(buffer.frameLength(), silent);
  }));
  runFor(300ms);
  microphone.unload();
  // Four failed checks hand over to local recovery, which yields the interruption.
  std::optional<CaptureInterruption> interruption;
  processEventsUntil([&] {
    interruption = capture->interruptions()->tryNext();
    return interruption.has_value();
  });
  // The first failed attempt at least 3 s into the outage warns.
  uptime.advance(3.5);
  QStringList warnings;
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return !warnings.isEmpty();
  });
  uptime.advance(6.5);
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex);
    before = buffers.size();
  }
  microphone.load();
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return capture->isRunning() && warnings.size() >= 2;
  });
  EXPECT_EQ(warnings, (QStringList{QStringLiteral("麦克风暂时没有声音，正在自动重新连接"),
                                   QStringLiteral("麦克风已重新连接（中断约 10 秒）")}));
  // The silence goes out with the returned microphone's first fragment, just before its own
  // sound, which on a busy machine comes a while after the reconnection.
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(mutex);
        return std::any_of(buffers.begin() + static_cast<std::ptrdiff_t>(before), buffers.end(),
                           [](const auto& buffer) { return !buffer.second; });
      },
      20s));
  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_EQ(summary.errors, QStringList{QStringLiteral("麦克风已重新连接（中断约 10 秒）")});
  // The silence is the outage less the microphone's own audio recorded before the capture
  // saw it back (a fraction of a second), in one-second buffers but the last.
  std::lock_guard lock(mutex);
  std::size_t sound = before;
  while (sound < buffers.size() && buffers[sound].second)
    ++sound;
  ASSERT_LT(sound, buffers.size());
  std::int64_t silence = 0;
  for (std::size_t i = before; i < sound; ++i) {
    silence += buffers[i].first;
    if (i + 1 < sound) {
      EXPECT_EQ(buffers[i].first, 16000) << "buffer " << i - before;
    }
  }
  EXPECT_LE(silence, 160000);
  EXPECT_GT(silence, 160000 - 16000);
}

// A start without any microphone (only the monitor of an output is there) fails with the
// device text, yields the interruption, reports the text and leaves isRunning false; a
// second start is refused.
TEST(MicCapture, StartWithoutAMicrophoneFails) {
  REQUIRE_SERVICE(Service::pulseAudio);
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_speakers.monitor")});
  auto capture = MicCapture::make();
  TrackCollector collected;
  try {
    runToEnd(capture->start(collected.handler()));
    ADD_FAILURE() << "start succeeded without a microphone";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error, CaptureError::deviceUnavailable(QStringLiteral("没有可用的麦克风输入")));
    EXPECT_EQ(error.message(), QStringLiteral("音频设备不可用：没有可用的麦克风输入"));
  }
  EXPECT_FALSE(capture->isRunning());
  EXPECT_EQ(capture->interruptions()->tryNext(), CaptureInterruption::configurationUnavailable);
  EXPECT_THROW(runToEnd(capture->start(collected.handler())), CancelledError);
  const CaptureSummary summary = runToEnd(capture->stop());
  pactl({QStringLiteral("set-default-source"), QStringLiteral("colloquay_mic")});
  EXPECT_EQ(summary.errors, QStringList{QStringLiteral("音频设备不可用：没有可用的麦克风输入")});
  EXPECT_EQ(runToEnd(capture->stop()), summary);
  EXPECT_THROW(runToEnd(capture->start(collected.handler())), CancelledError);
}

// Without a sound server the start says so in the device text, and the combined capture
// passes the microphone's error on unchanged; a connection still open to another server (as
// an earlier capture leaves it while it lives) is not taken for one to this one.
TEST(MicCapture, StartWithoutASoundServerSaysSo) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const QString expected = QStringLiteral("声音服务（PulseAudio 或 PipeWire）没有运行");
  for (const bool otherServerHeld : {false, true}) {
    SCOPED_TRACE(otherServerHeld ? "a connection to the test server held" : "no other connection");
    const std::shared_ptr<PulseServer> otherServer =
        otherServerHeld ? PulseServer::acquire() : nullptr;
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/colloquay-test-no-server");
    for (const auto mode : {CaptureMode::micOnly, CaptureMode::micAndSystem}) {
      SCOPED_TRACE(static_cast<int>(mode));
      auto capture = AudioCaptureFactory::make(mode);
      TrackCollector collected;
      try {
        runToEnd(capture->start(collected.handler()));
        ADD_FAILURE() << "start succeeded without a server";
      } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::deviceUnavailable(expected));
      }
      EXPECT_FALSE(capture->isRunning());
      const CaptureSummary summary = runToEnd(capture->stop());
      EXPECT_EQ(summary.errors, QStringList{QStringLiteral("音频设备不可用：") + expected});
    }
    if (previous.isNull())
      qunsetenv("PULSE_SERVER");
    else
      qputenv("PULSE_SERVER", previous);
  }
}

// A two-second outage on the capture's clock: the input that comes back may hand over audio
// it recorded before the capture saw it back, which covers that much of the outage, so the
// silence is shorter by it (never below nothing); without any audio before the stop, the
// silence is the whole outage.
TEST(MicCapture, TheOutageSilenceLeavesOutTheAudioRecordedBeforeTheInputWasSeenBack) {
  struct Case {
    const char* name;
    // How long before the new tap started its first fragment was recorded; none: no
    // fragment comes before the stop.
    std::optional<double> earlySeconds;
  };
  const Case cases[] = {
      {"a fragment recorded as the input came back", 0.3},
      {"a fragment that claims to precede the outage", 5.0},
      {"no audio before the stop", std::nullopt},
  };
  constexpr double outage = 2.0;
  constexpr double rate = 16000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = std::make_shared<ScriptedMicDriver>();
    ManualUptime uptime;
    BufferLog log;
    auto capture = MicCapture::make({.driver = driver, .uptime = uptime.clock()});
    runToEnd(capture->start(log.handler()));
    driver->deliver(1600, std::chrono::steady_clock::now());
    processEventsUntil([&] { return !log.buffers().empty(); });

    driver->loseInput();
    processEventsUntil([&] { return !capture->isRunning(); });
    uptime.advance(outage);
    driver->bringInputBack();
    processEventsUntil([&] { return capture->isRunning() && driver->taps() == 2; });
    const auto tapStarted = driver->startedAt();
    if (c.earlySeconds) {
      driver->deliver(1600, tapStarted - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(*c.earlySeconds)));
      processEventsUntil([&] {
        const auto buffers = log.buffers();
        return !buffers.back().second && buffers.size() > 1;
      });
    }
    // The capture saw the input back after the tap started and before this.
    const double seenBackWithin =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tapStarted).count();
    (void)runToEnd(capture->stop());

    const std::int64_t silence = log.silentFrames();
    if (!c.earlySeconds) {
      EXPECT_EQ(silence, std::llround(outage * rate));
      continue;
    }
    const double expectedMost = std::max(0.0, outage - *c.earlySeconds);
    EXPECT_LE(silence, std::llround(expectedMost * rate) + 1);
    EXPECT_GE(silence, std::llround(std::max(0.0, expectedMost - seenBackWithin) * rate) - 1);
    // The silence comes before the audio that followed the outage.
    const auto buffers = log.buffers();
    EXPECT_FALSE(buffers.back().second);
  }
}

// The input goes while the capture's queue is held (a slow writer, a reconnection of the
// computer's audio): the outage is counted from the server's notice, not from when the queue
// got to it, so the silence covers all of it.
TEST(MicCapture, AnOutageNoticedWhileTheQueueIsHeldIsFilledFromTheNotice) {
  constexpr double heldSeconds = 1.5;
  constexpr double laterSeconds = 2.0;
  auto driver = std::make_shared<ScriptedMicDriver>();
  auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.held"));
  ManualUptime uptime;
  BufferLog log;
  auto capture = MicCapture::make({.queue = queue, .driver = driver, .uptime = uptime.clock()});
  runToEnd(capture->start(log.handler()));
  // Recorded a second ago: the input's audio ends before the loss.
  driver->deliver(1600, std::chrono::steady_clock::now() - 1s);
  processEventsUntil([&] { return !log.buffers().empty(); });

  std::promise<void> holding;
  std::promise<void> release;
  queue->post([&holding, released = release.get_future().share()] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  driver->loseInput();
  uptime.advance(heldSeconds);
  release.set_value();
  processEventsUntil([&] { return !capture->isRunning(); });
  uptime.advance(laterSeconds);
  driver->bringInputBack();
  processEventsUntil([&] { return capture->isRunning() && driver->taps() == 2; });
  (void)runToEnd(capture->stop());

  EXPECT_EQ(log.silentFrames(), std::llround((heldSeconds + laterSeconds) * 16000));
}

} // namespace tov::test
