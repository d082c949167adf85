// Both tracks of two-track recordings in step, heard by ear (tests/TovEngine/RecordingByEar.h):
// ten recordings of each case the tests hear, each on a private sound server of its own,
// with a microphone whose source latency is at least a second (argument 1: a pipe source at
// 2 kHz, to which the server gives 1.024 s, told each tone as it is played into the
// speakers) or the remap of the speakers' monitor, which hears the tone itself (argument 0).
// For each recording, on stderr: every tone both tracks hold, the computer audio's onset
// less the microphone's (less the time between the two outputs playing it, when the
// headphones are the default output, unless they had been quiet since the computer's audio
// began recording them: then nothing should have held the tone back there), each onset's
// distance from where the tone was played (0 inside the window the test knows), and each
// track's length against the time between the start and the stop. Counters, over the ten
// recordings:
//  - runs, unmade: recordings made, and those that could not be (why, on stderr);
//  - shared, sharedWithin20ms, worstOffsetMs: tones both tracks hold, those whose tracks
//    lie within 20 ms of each other, the largest distance;
//  - placed, placedWithin20ms, worstPlaceMs: onsets a track should hold, those within 20 ms
//    of where the tone was played, the largest distance (a missing one counts as missing);
//  - missing: tones a track should hold and does not;
//  - tracks, tracksWithin200ms, worstLengthMs: track lengths, those within 0.2 s of the
//    wall time, the largest distance;
//  - steps: where either track steps from one sample to the next far above the signal around
//    it (a cut, a gap, a repeated piece), away from the tones' edges; measured for the
//    drifting microphone only, whose track always hums;
//  - microphoneLatencySeconds: what the server gives the microphone's source.
//
// BM_DriftingMicrophone: one ten-minute recording for each clock of the microphone (+-100,
// +-500, +-1000 ppm: a pipe source fed that much fast or slow, told each tone, over a hum),
// the same counters. BM_DriftingMicrophoneOnAScriptedClock: three hours of a recording on a
// scripted clock (tests/TovAudio/ScriptedClockRecording.h) for each clock, a microphone at
// 16 kHz and the computer's audio at 48 kHz on a busy machine, a sound every ten minutes:
// the same counters of the sounds and the lengths, and the largest step against the hum's own.
// BM_TurningDriftOnAScriptedClock: an hour of a microphone whose drift turns (below).
// BM_LateEvent: players set going late and stalled microphones on a real server (below).
// Needs pulseaudio and pactl on the path, not the test services:
//     build/bench/TracksInStepBench --benchmark_filter='BM_TracksInStep/.*/1$'

#include "BenchSupport.h"

#include "tests/TovAudio/ScriptedClockRecording.h"
#include "tests/TovEngine/RecordingByEar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tov::bench {
namespace {

constexpr int runsPerCase = 10;

// How far `value` lies outside [from, to]; 0 inside.
double outside(double value, double from, double to) {
  return value < from ? from - value : value > to ? value - to : 0.0;
}

// The counters over the recordings of one row.
struct Tally {
  int runs = 0;
  int unmade = 0;
  int shared = 0;
  int sharedWithin = 0;
  int placed = 0;
  int placedWithin = 0;
  int missing = 0;
  int tracks = 0;
  int tracksWithin = 0;
  int steps = 0;
  double worstOffset = 0;
  double worstPlace = 0;
  double worstLength = 0;
  double latency = 0;

  // One recording, told on stderr as well.
  void add(const std::string& name, int run, const test::EarRecording& recording) {
    if (!recording.problem.isEmpty()) {
      ++unmade;
      std::fprintf(stderr, "%s run %d: not made: %s\n", name.c_str(), run, recording.problem.toLocal8Bit().constData());
      return;
    }
    ++runs;
    latency = std::max(latency, recording.microphoneLatency);
    std::fprintf(stderr, "%s run %d:", name.c_str(), run);
    for (const test::HeardSound& sound : recording.sounds) {
      std::fprintf(stderr, " [%s:", sound.when.toLocal8Bit().constData());
      for (const auto* track : {&sound.mic, &sound.system}) {
        if (!track->expected)
          continue;
        ++placed;
        if (!track->onset) {
          ++missing;
          std::fprintf(stderr, " %s missing", track == &sound.mic ? "mic" : "system");
          continue;
        }
        const double off = outside(*track->onset, track->earliest, track->latest);
        placedWithin += off <= 0.020 ? 1 : 0;
        worstPlace = std::max(worstPlace, off);
        std::fprintf(stderr, " %s %+.1f ms", track == &sound.mic ? "mic" : "system", off * 1000 *
                                                (*track->onset < track->earliest ? -1 : 1));
      }
      if (sound.mic.onset && sound.system.onset) {
        const double offset = *sound.system.onset - *sound.mic.onset - (sound.intoAQuietOutput ? 0.0 : sound.apart);
        ++shared;
        sharedWithin += std::abs(offset) <= 0.020 ? 1 : 0;
        worstOffset = std::max(worstOffset, std::abs(offset));
        std::fprintf(stderr, ", system - mic %+.1f ms", offset * 1000);
      }
      std::fprintf(stderr, "]");
    }
    for (const auto& [track, length] : {std::pair{"mic", recording.micSeconds},
                                        std::pair{"system", recording.systemSeconds}}) {
      const double off = outside(length, recording.shortest, recording.longest);
      ++tracks;
      tracksWithin += off <= 0.2 ? 1 : 0;
      worstLength = std::max(worstLength, off);
      std::fprintf(stderr, " %s %.3f s (wall %.3f to %.3f)", track, length, recording.shortest, recording.longest);
    }
    for (const auto& [track, at] : {std::pair{"mic", &recording.micStepsAt},
                                    std::pair{"system", &recording.systemStepsAt}}) {
      steps += static_cast<int>(at->size());
      for (const double step : *at)
        std::fprintf(stderr, " %s steps at %.3f s", track, step);
    }
    std::fprintf(stderr, "\n");
  }

  void report(benchmark::State& state) const {
    state.counters["runs"] = runs;
    state.counters["unmade"] = unmade;
    state.counters["shared"] = shared;
    state.counters["sharedWithin20ms"] = sharedWithin;
    state.counters["worstOffsetMs"] = worstOffset * 1000;
    state.counters["placed"] = placed;
    state.counters["placedWithin20ms"] = placedWithin;
    state.counters["worstPlaceMs"] = worstPlace * 1000;
    state.counters["missing"] = missing;
    state.counters["tracks"] = tracks;
    state.counters["tracksWithin200ms"] = tracksWithin;
    state.counters["worstLengthMs"] = worstLength * 1000;
    state.counters["steps"] = steps;
    state.counters["microphoneLatencySeconds"] = latency;
  }
};

void BM_TracksInStep(benchmark::State& state) {
  ensureCoreApplication();
  const test::EarRow row = test::earRows().at(static_cast<std::size_t>(state.range(0)));
  const bool slowMicrophone = state.range(1) == 1;
  const std::string name = test::earRowName(row);
  Tally tally;
  for (auto _ : state) {
    for (int run = 1; run <= runsPerCase; ++run)
      tally.add(name, run, test::recordByEar(row.earCase, test::earOptions(row, slowMicrophone)));
  }
  state.SetLabel(name + (slowMicrophone ? ", microphone of 1 s latency" : ", microphone hearing the speakers"));
  tally.report(state);
}

// How far the drifting microphone's clock is off, in ppm.
const long driftingClocks[] = {100, -100, 500, -500, 1000, -1000};

void BM_DriftingMicrophone(benchmark::State& state) {
  ensureCoreApplication();
  const test::EarRow row{.earCase = test::EarCase::driftingMicrophone,
                         .microphonePpm = static_cast<double>(state.range(0)),
                         .length = std::chrono::minutes(10)};
  const std::string name = test::earRowName(row);
  Tally tally;
  for (auto _ : state)
    tally.add(name, 1, test::recordByEar(row.earCase, test::earOptions(row)));
  state.SetLabel(name);
  tally.report(state);
}

// The counters of a recording on the scripted clock.
void reportScripted(benchmark::State& state, const test::ScriptedClockRecording& recording) {
  int shared = 0;
  int sharedWithin = 0;
  int placedWithin = 0;
  double worstOffset = 0;
  double worstPlace = 0;
  for (std::size_t i = 0; i < recording.soundsAt.size(); ++i) {
    const std::optional<double> mic = recording.mic.onsets[i];
    const std::optional<double> system = recording.system.onsets[i];
    for (const auto& [onset, expected] : {std::pair{mic, recording.mic.expected[i]},
                                          std::pair{system, recording.system.expected[i]}})
      if (onset) {
        placedWithin += std::abs(*onset - expected) <= 0.020 ? 1 : 0;
        worstPlace = std::max(worstPlace, std::abs(*onset - expected));
      }
    if (mic && system) {
      const double offset = (*system - recording.system.expected[i]) - (*mic - recording.mic.expected[i]);
      ++shared;
      sharedWithin += std::abs(offset) <= 0.020 ? 1 : 0;
      worstOffset = std::max(worstOffset, std::abs(offset));
    }
  }
  int tracksWithin = 0;
  double worstLength = 0;
  for (const double length : {recording.mic.seconds, recording.system.seconds}) {
    tracksWithin += std::abs(length - recording.recordingSeconds) <= 0.2 ? 1 : 0;
    worstLength = std::max(worstLength, std::abs(length - recording.recordingSeconds));
  }
  state.counters["sounds"] = static_cast<double>(recording.soundsAt.size());
  state.counters["shared"] = shared;
  state.counters["sharedWithin20ms"] = sharedWithin;
  state.counters["worstOffsetMs"] = worstOffset * 1000;
  state.counters["placedWithin20ms"] = placedWithin;
  state.counters["worstPlaceMs"] = worstPlace * 1000;
  state.counters["tracksWithin200ms"] = tracksWithin;
  state.counters["worstLengthMs"] = worstLength * 1000;
  state.counters["steps"] = recording.mic.audibleSteps + recording.system.audibleSteps;
  state.counters["worstStep"] = std::max(recording.mic.worstStep, recording.system.worstStep);
}

void BM_DriftingMicrophoneOnAScriptedClock(benchmark::State& state) {
  const double ppm = static_cast<double>(state.range(0));
  test::ScriptedClockRecording recording;
  for (auto _ : state)
    recording = test::recordOnScriptedClock(
        {.micPpm = ppm, .seconds = 3 * 3600, .micRateHz = 16000, .systemRateHz = 48000});
  state.SetLabel(std::to_string(state.range(0)) + " ppm, three hours on a scripted clock");
  reportScripted(state, recording);
}

// A microphone whose drift turns two minutes in, from +ppm to -ppm (argument), for an hour
// on the scripted clock, a sound every 20 s: the same counters.
void BM_TurningDriftOnAScriptedClock(benchmark::State& state) {
  const double ppm = static_cast<double>(state.range(0));
  test::ScriptedClockRecording recording;
  for (auto _ : state)
    recording = test::recordOnScriptedClock({.micPpm = ppm,
                                             .seconds = 3600,
                                             .micRateHz = 16000,
                                             .systemRateHz = 48000,
                                             .soundEvery = 20,
                                             .driftChanges = {{.microphone = true, .from = 120, .ppm = -ppm}}});
  state.SetLabel("+" + std::to_string(state.range(0)) + " ppm turning to -" + std::to_string(state.range(0)) +
                 " ppm two minutes in, an hour on a scripted clock");
  reportScripted(state, recording);
}

// A player set going 1, 3 and 6 s into the recording, and a microphone (a 16 kHz pipe source
// over a hum) that records nothing for 0.1, 0.3 and 1.5 s and says nothing of it, each on a
// private sound server (tests/TovEngine/RecordingByEar.h latePlayerRows() and
// stalledMicrophoneRows()), ten recordings of each: the counters of BM_TracksInStep.
const std::vector<test::EarRow>& lateEventRows() {
  static const std::vector<test::EarRow> rows = [] {
    std::vector<test::EarRow> all = test::latePlayerRows();
    all.insert(all.end(), test::stalledMicrophoneRows().begin(), test::stalledMicrophoneRows().end());
    return all;
  }();
  return rows;
}

void BM_LateEvent(benchmark::State& state) {
  ensureCoreApplication();
  const test::EarRow row = lateEventRows().at(static_cast<std::size_t>(state.range(0)));
  const std::string name = test::earRowName(row);
  Tally tally;
  for (auto _ : state) {
    for (int run = 1; run <= runsPerCase; ++run)
      tally.add(name, run, test::recordByEar(row.earCase, test::earOptions(row)));
  }
  state.SetLabel(name);
  tally.report(state);
}

void everyLateEvent(benchmark::internal::Benchmark* benchmark) {
  for (std::size_t row = 0; row < lateEventRows().size(); ++row)
    benchmark->Arg(static_cast<long>(row));
}

void everyClock(benchmark::internal::Benchmark* benchmark) {
  for (const long ppm : driftingClocks)
    benchmark->Arg(ppm);
}

void everyRow(benchmark::internal::Benchmark* benchmark) {
  for (const int slow : {1, 0})
    for (std::size_t row = 0; row < test::earRows().size(); ++row)
      benchmark->Args({static_cast<long>(row), slow});
}

BENCHMARK(BM_TracksInStep)->Apply(everyRow)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DriftingMicrophone)->Apply(everyClock)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DriftingMicrophoneOnAScriptedClock)->Apply(everyClock)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TurningDriftOnAScriptedClock)->Arg(300)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LateEvent)->Apply(everyLateEvent)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace tov::bench
