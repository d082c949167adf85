// Import decoding of a 10-minute raw AAC stream, MP3 and MP4 (H.264 and AAC) into 16 kHz mono
// chunk files, side by side with `ffmpeg -i F -ar 16000 -ac 1 -f s16le -` on the same file,
// and the probe of two of them. Counters:
//  - speedRatio: ffmpeg's CPU time divided by the import's (at least 0.8 is the aim);
//  - audioSecondsPerCpuSecond: how many seconds of audio the import decodes per CPU second.
// The files are made once with ffmpeg. Run it on a timing core: taskset -c 1 ...

#include "BenchSupport.h"

#include "TovAudio/AudioFileImporter.h"
#include "TovAudio/TrackRecorder.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>


namespace tov::bench {
namespace {

constexpr int audioSeconds = 600;

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

QString mediaFile(const QString& name) {
  const QString path = folder().path() + QLatin1Char('/') + name;
  if (QFile::exists(path))
    return path;
  QStringList arguments{"-v", "error", "-y"};
  if (name.endsWith(".mp4"))
    arguments += {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"};
  arguments += {"-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=330:sample_rate=44100:duration=%1").arg(audioSeconds),
                "-t", QString::number(audioSeconds)};
  if (name.endsWith(".mp4"))
    arguments += {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
  else if (name.endsWith(".aac"))
    arguments += {"-c:a", "aac"};
  else
    arguments += {"-c:a", "libmp3lame"};
  arguments += path;
  QProcess::execute("ffmpeg", arguments);
  return path;
}

void BM_Import(benchmark::State& state, const char* name) {
  ensureCoreApplication();
  const QString file = mediaFile(name);
  const AudioFileProbe probe = QCoro::waitFor(AudioFileImporter::probe(file));
  double ours = 0;
  double ffmpeg = 0;
  int run = 0;
  for (auto _ : state) {
    const QString meeting = QStringLiteral("meetings/import-%1").arg(++run);
    const double start = cpuSeconds();
    {
      TrackRecorderOptions options;
      options.root = folder().path();
      options.meetingFolder = meeting;
      options.inputFormat = AudioFileImporter::decodingFormat(probe);
      options.writesFullTrack = false;
      TrackRecorder recorder(options, {}, {});
      benchmark::DoNotOptimize(QCoro::waitFor(AudioFileImporter::importFile(file, recorder)));
    }
    const double mine = cpuSeconds() - start;
    state.SetIterationTime(mine);
    ours += mine;

    const double ffmpegStart = childrenCpuSeconds();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start("ffmpeg", {"-v", "error", "-i", file, "-ar", "16000", "-ac", "1", "-f",
                             "s16le", "-"});
    process.waitForFinished(-1);
    ffmpeg += childrenCpuSeconds() - ffmpegStart;
    QDir(folder().path() + QLatin1Char('/') + meeting).removeRecursively();
  }
  state.counters["speedRatio"] = ffmpeg / ours;
  state.counters["audioSecondsPerCpuSecond"] =
      audioSeconds * static_cast<double>(state.iterations()) / ours;
}

// The probe of a file as the import sheet lists it: a raw AAC stream, whose length the
// probe counts by reading it through, beside an MP4, whose container states it. Counter
// audioSecondsPerCpuSecond as above.
void BM_Probe(benchmark::State& state, const char* name) {
  ensureCoreApplication();
  const QString file = mediaFile(name);
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    benchmark::DoNotOptimize(QCoro::waitFor(AudioFileImporter::probe(file)));
    const double spent = cpuSeconds() - start;
    state.SetIterationTime(spent);
    cpu += spent;
  }
  state.counters["audioSecondsPerCpuSecond"] =
      audioSeconds * static_cast<double>(state.iterations()) / cpu;
}

BENCHMARK_CAPTURE(BM_Probe, aac, "long.aac")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Probe, mp4, "long.mp4")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Import, aac, "long.aac")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, mp3, "long.mp3")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, mp4, "long.mp4")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace tov::bench
