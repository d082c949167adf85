// Recordings on a scripted clock (ScriptedClockRecording.h) through everything at once that
// a sound server does to the lag of a stream, one random recording a seed: clocks off by up
// to 1000 ppm, one that turns, hand-overs late and out of order, a late first fragment, the
// server's latency stepping up and down at any second (the first eight among them), stalls
// of 20 ms to 3 s with and without a reported loss, on either track, blocks handed over late
// with the next on time, and the computer's audio joining a few seconds in. On each track
// every sound lies where it was heard, the two tracks lie together, and a track that went on
// unbroken steps no more than its hum does.

#include "tests/TovAudio/ScriptedClockRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace tov::test {

namespace {

constexpr double inStep = 0.020;

struct Scenario {
  ScriptedClockRecordingOptions options;
  std::string told;
};

// Seed `seed`'s recording, and what it holds in words.
Scenario scenario(std::uint32_t seed) {
  std::mt19937 random(seed * 2654435761u + 17u);
  const auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
  const auto chance = [&](double p) { return uniform(0, 1) < p; };
  std::ostringstream told;
  Scenario made;
  ScriptedClockRecordingOptions& options = made.options;
  options.seed = seed;
  options.seconds = 120;
  const auto ppm = [&] { return chance(0.15) ? 0.0 : uniform(-1000, 1000); };
  options.micPpm = ppm();
  options.systemPpm = ppm();
  told << "microphone " << options.micPpm << " ppm, computer audio " << options.systemPpm << " ppm";
  if (chance(0.3)) {
    // By as much as 1000 ppm, to no more than 1000 ppm off.
    const bool microphone = chance(0.5);
    const double from = microphone ? options.micPpm : options.systemPpm;
    const ScriptedClockRecordingOptions::DriftChange change{microphone, uniform(15, 90),
                                                            std::clamp(from + uniform(-1000, 1000), -1000.0, 1000.0)};
    options.driftChanges.push_back(change);
    told << "; " << (change.microphone ? "microphone" : "computer audio") << " turns to " << change.ppm
         << " ppm at " << change.from << " s";
  }
  std::vector<double> sounds;
  if (chance(0.3)) {
    options.systemStartsAt = uniform(0.6, 2.8);
    // Right as it joins.
    sounds.push_back(options.systemStartsAt + 0.05);
    told << "; computer audio joins at " << options.systemStartsAt << " s";
  }
  for (double at = 5; at < options.seconds - 5; at += 9.7)
    sounds.push_back(at);
  options.soundsAt = sounds;
  sounds.push_back(options.seconds - 5);
  if (chance(0.3)) {
    options.micFirstLate = uniform(0.03, 0.3);
    told << "; microphone's first fragment " << options.micFirstLate << " s late";
  }
  if (chance(0.3)) {
    // A stream that begins after the track is filled up to what its capture holds back: a
    // first fragment later than that begins inside what the track holds.
    options.systemFirstLate = uniform(0.03, options.systemStartsAt > 0 ? 0.08 : 0.3);
    told << "; computer audio's first fragment " << options.systemFirstLate << " s late";
  }
  options.inOrder = !chance(0.3);
  if (!options.inOrder)
    told << "; hand-overs out of order";
  for (const bool microphone : {true, false}) {
    const char* device = microphone ? "microphone" : "computer audio";
    // The latency never goes below where it began.
    double total = 0;
    std::vector<double> at;
    for (int i = static_cast<int>(random() % 3); i > 0; --i)
      // A stream's own latency from its start on is its capture's to hold back for.
      at.push_back(chance(0.4) ? uniform(microphone ? 0 : options.systemStartsAt + 0.3, 8)
                               : uniform(8, options.seconds - 15));
    std::sort(at.begin(), at.end());
    for (const double from : at) {
      double by = uniform(0.01, 0.08) * (chance(0.5) ? 1 : -1);
      if (total + by < 0)
        by = -by;
      total += by;
      options.latencyChanges.push_back({microphone, from, by});
      told << "; " << device << "'s latency " << (by > 0 ? "+" : "") << by * 1000 << " ms at " << from << " s";
    }
    // Stalls away from the sounds, that the meter finds them where they were heard.
    for (int i = static_cast<int>(random() % 3); i > 0; --i) {
      const double length = 0.02 * std::pow(150.0, uniform(0, 1));
      const double earliest = microphone ? 0.6 : options.systemStartsAt + 0.3;
      const double from = chance(0.3) ? uniform(earliest, 8) : uniform(8, options.seconds - 12);
      const bool clear = std::none_of(sounds.begin(), sounds.end(), [&](double sound) {
        return from < sound + 0.3 && from + length > sound - 0.4;
      }) && std::none_of(options.gaps.begin(), options.gaps.end(), [&](const auto& gap) {
        return gap.microphone == microphone && from < gap.from + gap.seconds + 1 && from + length + 1 > gap.from;
      });
      if (!clear)
        continue;
      const bool reported = chance(0.5);
      options.gaps.push_back({microphone, from, length, reported});
      told << "; " << device << " stalls " << length * 1000 << " ms at " << from << " s"
           << (reported ? ", reported" : "");
    }
  }
  // Blocks handed over late, the next one on time, away from the stalls: drawn apart from the
  // rest, which each seed keeps as it was.
  std::mt19937 lateRandom(seed * 40503u + 29u);
  const auto lateUniform = [&](double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(lateRandom);
  };
  for (int i = static_cast<int>(lateRandom() % 4); i > 0; --i) {
    const bool microphone = lateUniform(0, 1) < 0.5;
    const double from = lateUniform(microphone ? 0.6 : options.systemStartsAt + 0.3, options.seconds - 12);
    const double by = lateUniform(0.005, 0.06);
    const bool clear = std::none_of(options.gaps.begin(), options.gaps.end(), [&](const auto& gap) {
      return gap.microphone == microphone && from < gap.from + gap.seconds + 1 && from + 1 > gap.from;
    });
    if (!clear)
      continue;
    options.lateFragments.push_back({microphone, from, by});
    told << "; " << (microphone ? "microphone" : "computer audio") << "'s block at " << from << " s "
         << by * 1000 << " ms late";
  }
  made.told = told.str();
  return made;
}

class TracksOnAScriptedClock : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TracksOnAScriptedClock, EverySoundLiesWhereItWasHeard) {
  constexpr std::uint32_t seedsEach = 125;
  for (std::uint32_t seed = GetParam() * seedsEach + 1; seed <= (GetParam() + 1) * seedsEach; ++seed) {
    const Scenario made = scenario(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << made.told);
    const ScriptedClockRecording recording = recordOnScriptedClock(made.options);
    for (std::size_t i = 0; i < recording.soundsAt.size(); ++i) {
      const std::optional<double> mic = recording.mic.onsets[i];
      const std::optional<double> system = recording.system.onsets[i];
      const auto where = [&] { return testing::Message() << "the sound heard " << recording.soundsAt[i] << " s in"; };
      if (!mic || !system) {
        ADD_FAILURE() << where() << ": " << (mic ? "the computer audio's" : "the microphone's") << " track lacks it";
        continue;
      }
      const double micOff = *mic - recording.mic.expected[i];
      const double systemOff = *system - recording.system.expected[i];
      if (std::abs(micOff) > inStep || std::abs(systemOff) > inStep || std::abs(micOff - systemOff) > inStep) {
        ADD_FAILURE() << where() << ": microphone " << micOff * 1000 << " ms, computer audio "
                      << systemOff * 1000 << " ms off";
      }
    }
    for (const auto& [track, name, microphone] :
         {std::tuple{&recording.mic, "microphone", true}, std::tuple{&recording.system, "computer audio", false}}) {
      if (std::abs(track->seconds - recording.recordingSeconds) > 0.2) {
        ADD_FAILURE() << "the " << name << "'s track lasts " << track->seconds << " s of "
                      << recording.recordingSeconds;
      }
      // A stall leaves silence, a step of its own.
      const bool unbroken = std::none_of(made.options.gaps.begin(), made.options.gaps.end(),
                                         [microphone](const auto& gap) { return gap.microphone == microphone; });
      if (unbroken && track->audibleSteps > 0) {
        ADD_FAILURE() << "the " << name << "'s track steps " << track->audibleSteps
                      << " times, the largest " << track->worstStep << " times its neighbours', first at "
                      << track->stepsAt.front() << " s";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RecordingTimeline, TracksOnAScriptedClock, testing::Range<std::uint32_t>(0, 8),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                           return "seeds" + std::to_string(info.param * 125 + 1) + "to" +
                                  std::to_string((info.param + 1) * 125);
                         });


struct LagEventRow {
  const char* name;
  ScriptedClockRecordingOptions options;
  // Whether a track goes on unbroken, and so steps no more than its hum does.
  bool unbroken = true;
};

void PrintTo(const LagEventRow& row, std::ostream* out) {
  *out << row.name;
}

class LagEvents : public testing::TestWithParam<LagEventRow> {};

// One thing at a time that a server does to the lag of a stream: the latency stepping up or
// down a few seconds in (a player joining the output the computer's audio records), a stall
// too short for the timeline's tolerance that nobody reported, a drift that turns, a
// computer audio that joins after the begin, the hand-over of a late first fragment
// overtaken by the next one. Every sound lies where it was heard on both tracks.
TEST_P(LagEvents, KeepEverySoundWhereItWasHeard) {
  const LagEventRow& row = GetParam();
  const ScriptedClockRecording recording = recordOnScriptedClock(row.options);
  expectEverySoundInStep(recording);
  if (row.unbroken) {
    for (const auto* track : {&recording.mic, &recording.system})
      EXPECT_EQ(track->audibleSteps, 0) << (track == &recording.mic ? "microphone" : "computer audio")
                                        << ": the largest step is " << track->worstStep << " times its neighbours'";
  }
}

ScriptedClockRecordingOptions lagOptions(ScriptedClockRecordingOptions options) {
  options.seconds = options.seconds == 3 * 3600 ? 244 : options.seconds;
  options.soundEvery = 20;
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    RecordingTimeline, LagEvents,
    testing::Values(
        LagEventRow{"computerAudioLatencyUp30msAt4s",
                    lagOptions({.latencyChanges = {{.microphone = false, .from = 4, .by = 0.03}}})},
        LagEventRow{"computerAudioLatencyDown30msAt4s",
                    lagOptions({.latencyChanges = {{.microphone = false, .from = 0, .by = 0.05},
                                                   {.microphone = false, .from = 4, .by = -0.03}}})},
        LagEventRow{"microphoneLatencyUp30msAt2s",
                    lagOptions({.latencyChanges = {{.microphone = true, .from = 2, .by = 0.03}}})},
        LagEventRow{"microphoneStalls50ms", lagOptions({.gaps = {{.microphone = true, .from = 30.2, .seconds = 0.05}}}), false},
        LagEventRow{"microphoneStalls100ms", lagOptions({.gaps = {{.microphone = true, .from = 30.2, .seconds = 0.1}}}), false},
        LagEventRow{"microphoneStalls140ms", lagOptions({.gaps = {{.microphone = true, .from = 30.2, .seconds = 0.14}}}), false},
        LagEventRow{"microphoneStalls20ms", lagOptions({.gaps = {{.microphone = true, .from = 30.2, .seconds = 0.02}}}), false},
        LagEventRow{"computerAudioStalls20ms", lagOptions({.gaps = {{.microphone = false, .from = 30.2, .seconds = 0.02}}}), false},
        // A source fed in blocks (the test microphone's pipe) that gets one late and the next on
        // time: nothing is missing, no silence goes in.
        LagEventRow{"microphoneBlock12msLateThenOnTime",
                    lagOptions({.lateFragments = {{.microphone = true, .from = 30.2, .by = 0.012}}})},
        LagEventRow{"microphoneBlock40msLateThenOnTime",
                    lagOptions({.lateFragments = {{.microphone = true, .from = 30.2, .by = 0.04}}})},
        LagEventRow{"computerAudioBlock30msLateThenOnTime",
                    lagOptions({.lateFragments = {{.microphone = false, .from = 30.2, .by = 0.03}}})},
        LagEventRow{"computerAudioStalls100ms", lagOptions({.gaps = {{.microphone = false, .from = 30.2, .seconds = 0.1}}}), false},
        LagEventRow{"computerAudioStalls140msInItsFirstSeconds",
                    lagOptions({.gaps = {{.microphone = false, .from = 3.2, .seconds = 0.14}}}), false},
        LagEventRow{"microphoneTurnsFrom300To-300ppm",
                    lagOptions({.micPpm = 300, .driftChanges = {{.microphone = true, .from = 120, .ppm = -300}}})},
        LagEventRow{"microphoneTurnsBy1000ppm",
                    lagOptions({.micPpm = 500, .driftChanges = {{.microphone = true, .from = 120, .ppm = -500}}})},
        LagEventRow{"computerAudioJoins3sIn", lagOptions({.systemStartsAt = 3, .soundsAt = {3.05}})},
        LagEventRow{"lateFirstFragmentsOvertaken",
                    lagOptions({.micFirstLate = 0.15, .systemFirstLate = 0.15, .inOrder = false})},
        // Ten minutes of the harness as it stood, hand-overs out of order, no drift: seeds whose
        // first fragment came late and was overtaken.
        LagEventRow{"overtakenFirstFragmentSeed100", {.seconds = 600, .soundEvery = 60, .inOrder = false, .seed = 100}},
        LagEventRow{"overtakenFirstFragmentSeed101", {.seconds = 600, .soundEvery = 60, .inOrder = false, .seed = 101}},
        LagEventRow{"overtakenFirstFragmentSeed114", {.seconds = 600, .soundEvery = 60, .inOrder = false, .seed = 114}},
        LagEventRow{"overtakenFirstFragmentSeed115", {.seconds = 600, .soundEvery = 60, .inOrder = false, .seed = 115}},
        LagEventRow{"overtakenFirstFragmentSeed154", {.seconds = 600, .soundEvery = 60, .inOrder = false, .seed = 154}}),
    [](const testing::TestParamInfo<LagEventRow>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', 'm');
      return name;
    });

} // namespace

} // namespace tov::test
