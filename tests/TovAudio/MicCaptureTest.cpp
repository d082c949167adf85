#include "support/PulseTestSupport.h"

#include "AudioTestSupport.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/MicCaptureDriver.h"
#include "TovAudio/Capture/PulseCapture.h"
#include "TovAudio/Capture/RecordingTimeline.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/CaptureError.h"
#include "TovAudio/Capture/MicCapture.h"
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

#include <sys/wait.h>
#include <unistd.h>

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
  std::optional<std::uint64_t> recordedFrames() override {
    std::function<void()> then;
    std::optional<std::uint64_t> recorded;
    {
      std::lock_guard lock(m_mutex);
      recorded = m_recorded;
      then = std::exchange(m_onCounted, nullptr);
    }
    if (then)
      then();
    return recorded;
  }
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
  // What the server says it has recorded of the tap when the stop asks (none by default),
  // and what it does once it has answered.
  void countRecorded(std::uint64_t frames, std::function<void()> then) {
    std::lock_guard lock(m_mutex);
    m_recorded = frames;
    m_onCounted = std::move(then);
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
  std::optional<std::uint64_t> m_recorded;
  std::function<void()> m_onCounted;
  TapBlock m_block;
  std::function<void()> m_handler;
  std::chrono::steady_clock::time_point m_startedAt;
};

// A recording from the scripted microphone that began at `began`: the tests stamp its audio
// in the past, as long ago as an outage is to last, and a recording begun now would hold
// none of it. The recording's timeline is begun there before the capture's own begin, which
// the first begin outlasts. `queue`: the capture's, or one of its own.
std::shared_ptr<MicCapture> startRecordingSince(std::chrono::steady_clock::time_point began,
                                                std::shared_ptr<ScriptedMicDriver> driver,
                                                AudioCapture::BufferHandler onBuffer,
                                                std::shared_ptr<SerialQueue> queue = nullptr) {
  if (!queue)
    queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.scripted"));
  auto timeline = std::make_shared<RecordingTimeline>(std::vector{Track::mic});
  auto capture = MicCapture::make({.queue = queue, .driver = std::move(driver), .timeline = timeline});
  runToEnd(capture->start(std::move(onBuffer)));
  queue->sync([&] { timeline->beginRecording(began); });
  runToEnd(capture->beginRecording());
  return capture;
}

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
  // Frames of silence after the first sound, up to the next sound (or the end), and the
  // silent buffers' lengths.
  [[nodiscard]] std::pair<std::int64_t, std::vector<std::int64_t>> silenceAfterFirstSound() const {
    const auto all = buffers();
    auto it = std::find_if(all.begin(), all.end(), [](const auto& buffer) { return !buffer.second; });
    std::int64_t frames = 0;
    std::vector<std::int64_t> pieces;
    if (it != all.end())
      for (++it; it != all.end() && it->second; ++it) {
        frames += it->first;
        pieces.push_back(it->first);
      }
    return {frames, pieces};
  }
  // Whether a sound came after a silence.
  [[nodiscard]] bool hasSoundAfterSilence() const {
    const auto all = buffers();
    const auto silence = std::find_if(all.begin(), all.end(), [](const auto& buffer) { return buffer.second; });
    return std::any_of(silence, all.end(), [](const auto& buffer) { return !buffer.second; });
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
  startRecording(*capture, collected.handler());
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
    startRecording(*capture, collected.handler());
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
// length, and silence in its place, so the track is as long as the run: from the first
// frame (after the start began, before it ended) to the stop, within one fragment. A
// microphone held up by the busy machine may hand over more audio than the time that
// passed before the outage, which moves the start back by as much.
TEST(MicCapture, RecoversFromALostMicrophoneAndKeepsTheTrackOnTime) {
  REQUIRE_SERVICE(Service::pulseAudio);
  TestMicrophone microphone;
  runFor(500ms);
  auto capture = MicCapture::make();
  TrackCollector collected;
  const std::int64_t takenAtStart = microphone.framesTaken();
  const auto starting = std::chrono::steady_clock::now();
  startRecording(*capture, collected.handler());
  const auto started = std::chrono::steady_clock::now();
  runFor(2s);
  ASSERT_TRUE(capture->isRunning());

  const double beyondTheClock =
      std::max(0.0, static_cast<double>(microphone.framesTaken() - takenAtStart) / 16000.0 -
                        seconds(std::chrono::steady_clock::now() - starting));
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
  const auto stopping = std::chrono::steady_clock::now();
  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_EQ(summary.errors, QStringList{warnings[1]});
  const double fragment = static_cast<double>(captureFragmentFrames(16000.0)) / 16000.0;
  EXPECT_GE(collected.seconds(Track::mic), seconds(stopping - started) - fragment);
  EXPECT_LE(collected.seconds(Track::mic), seconds(stopping - starting) + beyondTheClock + fragment)
      << "the microphone's source took in " << beyondTheClock << " s more than the time before the outage";
  EXPECT_EQ(collected.formatChanges(Track::mic), 0);

  // Speech before the outage, silence through it, speech after it.
  const auto runs = loudRuns(collected.samples(Track::mic), 16000.0);
  ASSERT_GE(runs.size(), 2u);
  double longestQuiet = 0;
  for (std::size_t i = 1; i < runs.size(); ++i)
    longestQuiet = std::max(longestQuiet, runs[i].first - runs[i - 1].second);
  EXPECT_GT(longestQuiet, outageSeconds - 1.0);
}

// A server held up at the stop (a busy machine starves its threads) has counted 20 ms less
// than its microphone recorded by then, and catches up right after: the stop takes in the
// audio up to its moment, so the track ends there with sound, not 20 ms early.
TEST(MicCapture, AServerThatCountsLateAtTheStopLosesNothingBeforeIt) {
  auto driver = std::make_shared<ScriptedMicDriver>();
  auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.late"));
  BufferLog log;
  const auto began = std::chrono::steady_clock::now() - 2s;
  auto capture = startRecordingSince(began, driver, log.handler(), queue);
  constexpr double rate = 16000;
  const auto stampOf = [&](std::int64_t frame) {
    return began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(frame) / rate));
  };
  // The server hands over what it has recorded, in fragments of a millisecond; held up, it
  // has not recorded the last 20 ms yet when the stop asks for its count.
  std::int64_t delivered = 0;
  const auto recordUntil = [&](std::chrono::steady_clock::time_point until) {
    constexpr std::int64_t fragment = 16;
    for (; stampOf(delivered + fragment) <= until; delivered += fragment)
      driver->deliver(fragment, stampOf(delivered));
  };
  recordUntil(std::chrono::steady_clock::now() - 20ms);
  const std::int64_t counted = delivered;
  const auto stopAsked = std::chrono::steady_clock::now();
  // Once it has answered, it goes on recording, on the capture's queue, for a while after.
  std::function<void()> recordOn = [&] {
    recordUntil(std::chrono::steady_clock::now());
    if (stampOf(delivered) < stopAsked + 100ms)
      queue->postAfter(1ms, recordOn);
  };
  driver->countRecorded(static_cast<std::uint64_t>(counted), [&] { queue->post(recordOn); });
  (void)runToEnd(capture->stop());
  queue->shutdown();

  std::int64_t frames = 0;
  std::int64_t silenceAtTheEnd = 0;
  for (const auto& [length, silent] : log.buffers()) {
    frames += length;
    silenceAtTheEnd = silent ? silenceAtTheEnd + length : 0;
  }
  EXPECT_GE(static_cast<double>(frames), seconds(stopAsked - began) * rate - 1)
      << "the track ends " << (seconds(stopAsked - began) - static_cast<double>(frames) / rate) * 1000
      << " ms before the stop";
  EXPECT_LE(static_cast<double>(frames), seconds(std::chrono::steady_clock::now() - began) * rate);
  EXPECT_LE(silenceAtTheEnd, 32);
}

// While the microphone's input is gone no audio comes from it, and its meter shows none:
// from the moment the capture lost the input, the microphone's newest level is silence, in
// a capture of its own and in the combined one alike.
TEST(MicCapture, ItsLevelIsNoneWhileItsInputIsGone) {
  REQUIRE_SERVICE(Service::pulseAudio);
  for (const auto mode : {CaptureMode::micOnly, CaptureMode::micAndSystem}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TestMicrophone microphone;
    auto capture = AudioCaptureFactory::make(mode);
    TrackCollector collected;
    startRecording(*capture, collected.handler());
    std::optional<AudioLevel> level;
    const auto takeLevels = [&] {
      while (const std::optional<AudioLevels> levels = capture->levels()->tryNext())
        if (const auto it = levels->find(Track::mic); it != levels->end())
          level = it->second;
    };
    ASSERT_TRUE(eventually([&] {
      takeLevels();
      return level && level->peak > 0.01f;
    }, 10s)) << "the speech never showed";
    microphone.unload();
    ASSERT_TRUE(eventually([&] { return !capture->isRunning(); }, 10s));
    takeLevels();
    EXPECT_EQ(level, AudioLevel::zero);
    (void)runToEnd(capture->stop());
  }
}

// Stopping during an outage names its length once it reached 3 s, rounded half away from
// zero, in the summary only: the silence from the end of the track's audio to the stop. The
// server is scripted, its audio stamped as long ago as the outage is to last.
TEST(MicCapture, StopDuringAnOutageNamesItsLength) {
  struct Case {
    std::chrono::milliseconds outage;
    QStringList errors;
  };
  // Half a second from each rounding boundary: the stop comes a little after the outage.
  const Case cases[] = {
      {2000ms, {}},
      {3000ms, {QStringLiteral("录音结束前麦克风已中断约 3 秒，未能重新连接")}},
      {12000ms, {QStringLiteral("录音结束前麦克风已中断约 12 秒，未能重新连接")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outage.count());
    auto driver = std::make_shared<ScriptedMicDriver>();
    BufferLog log;
    // The audio ends far enough back that the stop can come when the outage is as long as
    // the case says, once the reconnection's checks have given up.
    const auto audioEnd = std::chrono::steady_clock::now() - std::max(0ms, c.outage - 2500ms);
    auto capture = startRecordingSince(audioEnd - 100ms, driver, log.handler());
    driver->deliver(1600, audioEnd - 100ms);
    processEventsUntil([&] { return !log.buffers().empty(); });
    driver->loseInput();
    processEventsUntil([&] { return capture->interruptions()->tryNext().has_value(); });
    processEventsUntil([&] { return std::chrono::steady_clock::now() >= audioEnd + c.outage; });
    ASSERT_LT(std::chrono::steady_clock::now(), audioEnd + c.outage + 400ms)
        << "the outage's checks took too long to tell the length";
    const CaptureSummary summary = runToEnd(capture->stop());
    EXPECT_EQ(summary.errors, c.errors);
    EXPECT_EQ(runToEnd(capture->stop()), summary);
  }
}

// An outage of ten seconds: once the microphone's audio is back, the reconnection text with
// 10 seconds, and the ten seconds between the end of the audio before and the first frame of
// the stream that came back filled exactly, with ten one-second buffers of silence. The
// server is scripted, so that the outage lasts ten seconds for its audio; the text says
// what the timeline filled.
TEST(MicCapture, FillsATenSecondOutageWithOneSecondBuffersOfSilence) {
  auto driver = std::make_shared<ScriptedMicDriver>();
  BufferLog log;
  // Times in the past, so that no fragment claims more audio than the time allowed.
  const auto audioEnd = std::chrono::steady_clock::now() - 11s;
  auto capture = startRecordingSince(audioEnd - 100ms, driver, log.handler());
  driver->deliver(1600, audioEnd - 100ms);
  processEventsUntil([&] { return !log.buffers().empty(); });

  driver->loseInput();
  // Four failed checks hand over to local recovery, which yields the interruption; the
  // track has had no audio for more than 3 s by then, which warns.
  std::optional<CaptureInterruption> interruption;
  processEventsUntil([&] {
    interruption = capture->interruptions()->tryNext();
    return interruption.has_value();
  });
  QStringList warnings;
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return !warnings.isEmpty();
  });
  driver->bringInputBack();
  processEventsUntil([&] { return capture->isRunning(); });
  driver->deliver(1600, audioEnd + 10s);
  processEventsUntil([&] {
    warnings += drained(*capture->warnings());
    return warnings.size() >= 2;
  });
  EXPECT_EQ(warnings, (QStringList{QStringLiteral("麦克风暂时没有声音，正在自动重新连接"),
                                   QStringLiteral("麦克风已重新连接（中断约 10 秒）")}));
  processEventsUntil([&] { return log.hasSoundAfterSilence(); });
  const CaptureSummary summary = runToEnd(capture->stop());
  EXPECT_EQ(summary.errors, QStringList{QStringLiteral("麦克风已重新连接（中断约 10 秒）")});
  const auto [silence, pieces] = log.silenceAfterFirstSound();
  EXPECT_EQ(silence, 160000);
  EXPECT_EQ(pieces, std::vector<std::int64_t>(10, 16000));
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
    startRecording(*capture, collected.handler());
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
        startRecording(*capture, collected.handler());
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

// The sound library gives a forked copy of a process that used it no connection: that is an
// error to report, not an abort, and it does not claim that the server is down.
TEST(MicCapture, AConnectionTheLibraryRefusesIsAnError) {
  REQUIRE_SERVICE(Service::pulseAudio);
  // Used once here, so that the library knows this process as the one that used it.
  ASSERT_NE(PulseServer::acquire(), nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 3;  // connected
    try {
      (void)PulseServer::acquire();
    } catch (const PulseError& error) {
      code = error.errorCase() == PulseError::Case::serverUnavailable &&
                     error.description() == QStringLiteral("无法连接声音服务")
                 ? 0
                 : 4;
    } catch (...) {
      code = 5;
    }
    ::_exit(code);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The input goes and comes back: the silence fills the track from the end of the audio
// before it up to the first frame of the stream that came back, whether that frame was
// recorded after the capture saw the input back (a source with a long latency hands its
// first fragment over more than a second later) or before it; when no audio comes before
// the stop, up to the stop.
TEST(MicCapture, TheOutageIsFilledUpToTheReturnedStreamsFirstFrame) {
  enum class FirstFrame { afterTheInputWasSeenBack, beforeTheNewStreamStarted, none };
  struct Case {
    const char* name;
    FirstFrame firstFrame;
  };
  const Case cases[] = {
      {"recorded after the capture saw the input back", FirstFrame::afterTheInputWasSeenBack},
      {"recorded before the new stream started", FirstFrame::beforeTheNewStreamStarted},
      {"no audio before the stop", FirstFrame::none},
  };
  constexpr double rate = 16000;
  const auto framesIn = [](std::chrono::steady_clock::duration length) {
    return std::llround(std::chrono::duration<double>(length).count() * rate);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = std::make_shared<ScriptedMicDriver>();
    BufferLog log;
    // A tenth of a second that ended a second ago.
    const auto audioEnd = std::chrono::steady_clock::now() - 1s;
    auto capture = startRecordingSince(audioEnd - 100ms, driver, log.handler());
    driver->deliver(1600, audioEnd - 100ms);
    processEventsUntil([&] { return !log.buffers().empty(); });

    driver->loseInput();
    processEventsUntil([&] { return !capture->isRunning(); });
    driver->bringInputBack();
    processEventsUntil([&] { return capture->isRunning() && driver->taps() == 2; });
    std::optional<std::chrono::steady_clock::time_point> firstFrame;
    switch (c.firstFrame) {
    case FirstFrame::afterTheInputWasSeenBack:
      // The capture saw the input back before isRunning() said so.
      runFor(300ms);
      firstFrame = std::chrono::steady_clock::now() - 100ms;
      break;
    case FirstFrame::beforeTheNewStreamStarted:
      firstFrame = driver->startedAt() - 300ms;
      break;
    case FirstFrame::none:
      break;
    }
    if (firstFrame) {
      driver->deliver(1600, *firstFrame);
      processEventsUntil([&] { return log.hasSoundAfterSilence(); });
    }
    const auto stopping = std::chrono::steady_clock::now();
    (void)runToEnd(capture->stop());
    const auto stopped = std::chrono::steady_clock::now();

    const std::int64_t silence = log.silenceAfterFirstSound().first;
    if (firstFrame) {
      EXPECT_NEAR(silence, framesIn(*firstFrame - audioEnd), 1);
      EXPECT_TRUE(log.hasSoundAfterSilence());
    } else {
      // The track ends at the stop, which lies between these two moments.
      EXPECT_GE(silence, framesIn(stopping - audioEnd) - 1);
      EXPECT_LE(silence, framesIn(stopped - audioEnd) + 1);
    }
  }
}

// The input goes while the capture's queue is held (a slow writer, a reconnection of the
// computer's audio): however late the queue gets to the notice, the silence spans exactly
// the time from the end of the audio before to the first frame of the stream that came back.
TEST(MicCapture, AnOutageNoticedWhileTheQueueIsHeldIsFilledFromTheEndOfTheAudio) {
  constexpr auto outage = 3500ms;
  auto driver = std::make_shared<ScriptedMicDriver>();
  auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.held"));
  BufferLog log;
  // Times in the past, so that no fragment claims more audio than the time allowed.
  const auto audioEnd = std::chrono::steady_clock::now() - 10s;
  auto capture = startRecordingSince(audioEnd - 100ms, driver, log.handler(), queue);
  driver->deliver(1600, audioEnd - 100ms);
  processEventsUntil([&] { return !log.buffers().empty(); });

  std::promise<void> holding;
  std::promise<void> release;
  queue->post([&holding, released = release.get_future().share()] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  driver->loseInput();
  runFor(200ms);
  release.set_value();
  processEventsUntil([&] { return !capture->isRunning(); });
  driver->bringInputBack();
  processEventsUntil([&] { return capture->isRunning() && driver->taps() == 2; });
  driver->deliver(1600, audioEnd + outage);
  processEventsUntil([&] { return log.hasSoundAfterSilence(); });
  (void)runToEnd(capture->stop());

  EXPECT_EQ(log.silenceAfterFirstSound().first, 56000);
}

} // namespace tov::test
