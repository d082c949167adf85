// The recording path of one track: 48 kHz stereo float buffers of 4096 frames through the
// format stabiliser into the track recorder, which writes 16 kHz mono 16-bit chunk files
// and the full track. Counters:
//  - cpuPercentPerAudioSecond: CPU time of the path as a percentage of the audio's length
//    (the share of one core that recording takes);
//  - soxRatio: that CPU time divided by the CPU time of sox converting the same input to
//    the chunk format, measured in the same iteration.
// Run it on a timing core: taskset -c 1 build/bench/TrackRecorderBench

#include "BenchSupport.h"

#include "TovAudio/FormatStabilizer.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <random>


namespace tov::bench {
namespace {

constexpr double audioSeconds = 60;
constexpr std::int64_t bufferFrames = 4096;

const AudioFormat inputFormat{.sampleRateHz = 48000,
                              .channelCount = 2,
                              .sampleType = SampleType::float32,
                              .interleaving = Interleaving::interleaved};

// Speech-like input: a few tones with noise, the same on every run.
std::vector<PcmBuffer> inputBuffers() {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  const auto total = static_cast<std::int64_t>(audioSeconds * inputFormat.sampleRateHz);
  std::vector<PcmBuffer> buffers;
  for (std::int64_t at = 0; at < total; at += bufferFrames) {
    const auto frames = std::min(bufferFrames, total - at);
    PcmBuffer buffer(inputFormat, frames);
    buffer.setFrameLength(frames);
    auto samples = buffer.samples<float>(0);
    for (std::int64_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(at + f) / inputFormat.sampleRateHz;
      const auto value = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) +
                                            0.2 * std::sin(2 * M_PI * 1330 * t)) +
                         noise(random);
      samples[static_cast<std::size_t>(2 * f)] = value;
      samples[static_cast<std::size_t>(2 * f + 1)] = value * 0.8f;
    }
    buffers.push_back(std::move(buffer));
  }
  return buffers;
}

void BM_RecordingPath(benchmark::State& state) {
  ensureCoreApplication();
  const auto buffers = inputBuffers();
  QTemporaryDir dir;
  const QString raw = dir.path() + QStringLiteral("/input.f32");
  {
    QFile file(raw);
    file.open(QIODevice::WriteOnly);
    for (const auto& buffer : buffers)
      file.write(reinterpret_cast<const char*>(buffer.plane(0).data()),
                 static_cast<qint64>(buffer.plane(0).size()));
  }
  double ours = 0;
  double sox = 0;
  int run = 0;
  for (auto _ : state) {
    const QString meeting = QStringLiteral("meetings/run-%1").arg(++run);
    const double start = cpuSeconds();
    {
      FormatStabilizer stabilizer;
      TrackRecorderOptions options;
      options.root = dir.path();
      options.meetingFolder = meeting;
      options.inputFormat = inputFormat;
      TrackRecorder recorder(options, {}, {});
      for (const auto& buffer : buffers) {
        auto stable = stabilizer.stabilize(PcmBuffer(buffer));
        recorder.append(stable.buffer);
      }
      benchmark::DoNotOptimize(recorder.finish());
    }
    const double mine = cpuSeconds() - start;
    state.SetIterationTime(mine);
    ours += mine;

    const double soxStart = childrenCpuSeconds();
    QProcess::execute(QStringLiteral("sox"),
                      {"-t", "f32", "-r", "48000", "-c", "2", raw, "-r", "16000", "-c", "1",
                       "-b", "16", dir.path() + QStringLiteral("/sox.wav")});
    sox += childrenCpuSeconds() - soxStart;
    QDir(dir.path() + QLatin1Char('/') + meeting).removeRecursively();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["cpuPercentPerAudioSecond"] = ours / iterations / audioSeconds * 100;
  state.counters["soxRatio"] = ours / sox;
}

BENCHMARK(BM_RecordingPath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace tov::bench
