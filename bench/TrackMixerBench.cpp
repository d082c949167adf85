// Mixing a meeting's two tracks as playback and export do, ten minutes of a 48 kHz mono
// microphone track and a stereo track of the computer's audio, read to the end. Two pairs:
// quiet tracks, whose sum passes untouched, and the same loud tone on both, which the mix
// turns down all the way through. Counter: cpuRealTimeFactor, seconds of meeting mixed per
// second of the reading thread's CPU time. The tracks are made once with ffmpeg (about
// 350 MB in the temporary folder).

#include "BenchSupport.h"

#include "TovAudio/JoinedTrack.h"
#include "TovAudio/TrackMixer.h"


namespace tov::bench {
namespace {

constexpr int trackSeconds = 600;

void BM_MixTwoTracks(benchmark::State& state) {
  const bool loud = state.range(0) != 0;
  // Loud: 0.8 on each track, a sum that peaks at +4 dBFS.
  const QString microphone =
      loud ? floatTrack(QStringLiteral("mic-loud.wav"), QStringLiteral("aevalsrc=0.8*sin(2*PI*440*t)"),
                        trackSeconds, 1)
           : floatTrack(QStringLiteral("mic-quiet.wav"), QStringLiteral("aevalsrc=0.3*sin(2*PI*220*t)"),
                        trackSeconds, 1);
  const QString speakers =
      loud ? floatTrack(QStringLiteral("system-loud.wav"), QStringLiteral("aevalsrc=0.8*sin(2*PI*440*t)"),
                        trackSeconds, 2)
           : floatTrack(QStringLiteral("system-quiet.wav"),
                        QStringLiteral("anoisesrc=color=pink:amplitude=0.1"), trackSeconds, 2);
  QList<JoinedTrack> tracks;
  for (const QString& path : {microphone, speakers})
    tracks.append(*JoinedTrack::fromFiles({path}));
  std::vector<float> block(4800 * 2);
  double threadSeconds = 0;
  for (auto _ : state) {
    const double cpuStart = cpuSeconds();
    TrackMixer mixer(tracks, {.sampleRateHz = 48000, .channelCount = 2});
    while (!mixer.atEnd())
      benchmark::DoNotOptimize(mixer.read(block.data(), 4800));
    threadSeconds += cpuSeconds() - cpuStart;
  }
  state.counters["cpuRealTimeFactor"] =
      static_cast<double>(trackSeconds) * static_cast<double>(state.iterations()) / threadSeconds;
}

// 0: quiet tracks; 1: the same loud tone on both.
BENCHMARK(BM_MixTwoTracks)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
} // namespace tov::bench
