// The microphone capture fed in fragments of 2, 32 and 1,024 frames: a stand-in for the
// sound server's thread hands 48 kHz stereo audio into the capture's tap as it falls due,
// waking every millisecond (a low-latency server's quantum) and handing over every fragment
// recorded by then, stamped as the server would stamp it. The capture's queue takes it
// through its hand-off and timeline into a track recorder (chunk files and the full track),
// as a recording does. Counters:
//  - queueCpuMsPerAudioSecond: CPU time of the capture's queue per second of audio;
//  - buffersPerAudioSecond: buffers the queue handed to the recorder per second of audio;
//  - lossReports: reports of audio the hand-off had to drop (filled with silence).
// Each case records kAudioSeconds in real time. Run it on a quiet core:
//   taskset -c 1 build/bench/CaptureFragmentsBench

#include "BenchSupport.h"

#include "TovAudio/Capture/MicCapture.h"
#include "TovAudio/Capture/MicCaptureDriver.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "TovAudio/TrackRecorder.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr double kAudioSeconds = 6;
constexpr double kRate = 48000;
constexpr int kChannels = 2;

const AudioFormat kFormat{.sampleRateHz = kRate,
                          .channelCount = kChannels,
                          .sampleType = SampleType::float32,
                          .interleaving = Interleaving::interleaved};

// An input that is always there, whose tap the benchmark feeds.
class FedDriver final : public MicCaptureDriver {
public:
  AudioFormat inputFormat() override { return kFormat; }
  AudioFormat outputFormat() override { return kFormat; }
  void prepare() override {}
  void start() override {}
  void stop() override {}
  void installTap(const AudioFormat&, TapBlock block) override {
    std::lock_guard lock(m_mutex);
    m_block = std::move(block);
  }
  void removeTap() override {
    std::lock_guard lock(m_mutex);
    m_block = nullptr;
  }
  std::optional<std::uint64_t> recordedFrames() override { return std::nullopt; }
  void observeConfigurationChanges(std::function<void()>) override {}
  void stopObserving() override {}
  void rebuildEngine() override {}

  [[nodiscard]] TapBlock tap() const {
    std::lock_guard lock(m_mutex);
    return m_block;
  }

private:
  mutable std::mutex m_mutex;
  TapBlock m_block;
};

void BM_CaptureInFragments(benchmark::State& state) {
  ensureCoreApplication();
  const auto fragmentFrames = static_cast<std::size_t>(state.range(0));
  const auto total = static_cast<std::size_t>(kAudioSeconds * kRate);
  // A speech-like signal, one second of it over and over.
  std::vector<float> second(static_cast<std::size_t>(kRate) * kChannels);
  for (std::size_t f = 0; f < static_cast<std::size_t>(kRate); ++f) {
    const double t = static_cast<double>(f) / kRate;
    const auto value = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1330 * t));
    second[2 * f] = value;
    second[2 * f + 1] = value * 0.8f;
  }
  std::vector<float> fragment(fragmentFrames * kChannels);

  for (auto _ : state) {
    QTemporaryDir dir;
    auto driver = std::make_shared<FedDriver>();
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("bench.capture"));
    auto capture = MicCapture::make({.queue = queue, .driver = driver});
    std::unique_ptr<TrackRecorder> recorder;
    std::int64_t buffers = 0;
    QCoro::waitFor(capture->start([&](Track track, PcmBuffer buffer) {
      if (!recorder)
        recorder = std::make_unique<TrackRecorder>(
            TrackRecorderOptions{.track = track,
                                 .root = dir.path(),
                                 .meetingFolder = QStringLiteral("meetings/BENCH"),
                                 .inputFormat = buffer.format()},
            [](const Error&) {}, [](const ChunkFile&) {});
      recorder->append(buffer);
      ++buffers;
    }));
    QCoro::waitFor(capture->beginRecording());
    const MicCaptureDriver::TapBlock tap = driver->tap();

    double queueCpu = 0;
    queue->sync([&] { queueCpu = -cpuSeconds(); });
    const std::int64_t buffersBefore = buffers;
    const auto began = std::chrono::steady_clock::now();
    std::size_t handed = 0;
    std::thread server([&] {
      while (handed < total) {
        std::this_thread::sleep_until(began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(handed) / kRate)) +
                                      1ms);
        const auto now = std::chrono::steady_clock::now();
        const auto due = std::min(
            total, static_cast<std::size_t>(std::chrono::duration<double>(now - began).count() * kRate));
        while (handed + fragmentFrames <= due) {
          for (std::size_t i = 0; i < fragment.size(); ++i)
            fragment[i] = second[(handed * kChannels + i) % second.size()];
          tap(fragment.data(), fragmentFrames,
              began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(static_cast<double>(handed) / kRate)));
          handed += fragmentFrames;
        }
        if (total - handed < fragmentFrames)
          break;
      }
    });
    server.join();
    // Everything handed over has gone through once the queue is idle again.
    queue->sync([] {});
    queue->sync([&] { queueCpu += cpuSeconds(); });
    const std::int64_t handedBuffers = buffers - buffersBefore;
    const CaptureSummary summary = QCoro::waitFor(capture->stop());
    std::int64_t lostMs = 0;
    for (const QString& text : summary.errors)
      lostMs += text.contains(QStringLiteral("毫秒")) ? 1 : 0;
    if (recorder)
      (void)recorder->finish();
    const double audio = static_cast<double>(handed) / kRate;
    state.SetIterationTime(queueCpu);
    state.counters["queueCpuMsPerAudioSecond"] = queueCpu * 1000 / audio;
    state.counters["buffersPerAudioSecond"] = static_cast<double>(handedBuffers) / audio;
    state.counters["lossReports"] = static_cast<double>(lostMs);
  }
}

BENCHMARK(BM_CaptureInFragments)
    ->Arg(2)
    ->Arg(32)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
} // namespace tov::bench
