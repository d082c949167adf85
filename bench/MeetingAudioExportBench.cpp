// Export of a two-hour two-track meeting as one M4A file: the microphone track (48 kHz mono)
// and the computer's audio (48 kHz stereo), both float CAF files as a recording leaves
// them, mixed and encoded to AAC. Counters:
//  - realTimeFactor: seconds of meeting exported per second on the clock (the aim is at
//    least 30);
//  - cpuRealTimeFactor: the same per second of the exporting thread's CPU time.
// The tracks are made once with ffmpeg (about 4 GB in the temporary folder). Run it on a
// quiet machine: taskset -c 1 ...

#include "BenchSupport.h"

#include "TovEngine/AudioExporter.h"

#include <QFile>

namespace tov::bench {
namespace {

// A tone for the microphone, quiet pink noise for the computer's audio, so that the encoder
// has more than a sine to work on.
QString trackFile(const QString& name, int seconds, int channels) {
  return floatTrack(name,
                    channels == 1 ? QStringLiteral("sine=frequency=220")
                                  : QStringLiteral("anoisesrc=color=pink:amplitude=0.1"),
                    seconds, channels);
}

void BM_ExportTwoTrackMeeting(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 60;
  const QStringList tracks{trackFile(QStringLiteral("mic-%1.caf").arg(seconds), seconds, 1),
                           trackFile(QStringLiteral("system-%1.caf").arg(seconds), seconds, 2)};
  const QString destination = scratchFolder().filePath(QStringLiteral("meeting.m4a"));
  double wallSeconds = 0;
  double threadSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    AudioExporter::exportM4A(tracks, {.path = destination, .rootDirectory = scratchFolder().path()});
    threadSeconds += cpuSeconds() - cpuStart;
    const double elapsed = secondsSince(start);
    state.SetIterationTime(elapsed);
    wallSeconds += elapsed;
  }
  const double exported = static_cast<double>(seconds) * static_cast<double>(state.iterations());
  state.counters["realTimeFactor"] = exported / wallSeconds;
  state.counters["cpuRealTimeFactor"] = exported / threadSeconds;
  state.counters["outputMB"] = static_cast<double>(QFile(destination).size()) / 1e6;
}

// The argument is the meeting's length in minutes.
BENCHMARK(BM_ExportTwoTrackMeeting)->Arg(120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace tov::bench
