// Both tracks of a two-track recording in step, heard by ear: one sound reaches the
// microphone and the computer's audio at the same moment (RecordingByEar.h), and each track
// must hold it at one moment of the recording's time, the moment the sound was played.

#include "support/PulseTestSupport.h"
#include "support/TestSupport.h"
#include "tests/TovEngine/RecordingByEar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tov::test {

// Rows by name in the test's messages.
void PrintTo(const EarRow& row, std::ostream* out) {
  *out << earRowName(row);
}

namespace {

using namespace std::chrono_literals;

// Two tracks of one recording play together, so what they hold of one moment may lie apart
// by no more than this.
constexpr double acrossTracks = 0.020;
// How precisely the test knows where a sound belongs beyond the window it reads off the
// clock (from asking for the recording's start to its return, and so for a pause): the
// sound server's own account of when the tone came out of the speakers is good to a
// millisecond, the onset is found to the sample in the 16 kHz chunk files, and the
// conversion into them shifts it by well under a millisecond.
constexpr double placeKnownTo = 0.005;

std::string onsetList(const std::vector<double>& onsets) {
  std::ostringstream out;
  out.precision(3);
  out << std::fixed;
  for (const double onset : onsets)
    out << ' ' << onset;
  return onsets.empty() ? std::string(" none") : out.str();
}

// The recording as the test heard it, for the messages.
std::string described(const EarRecording& recording) {
  std::ostringstream out;
  out.precision(3);
  out << std::fixed << "the recording, in seconds of its time:";
  const auto at = [](const std::optional<double>& onset) {
    std::ostringstream text;
    text.precision(3);
    text << std::fixed;
    if (onset)
      text << *onset;
    else
      text << "-";
    return text.str();
  };
  for (const HeardSound& sound : recording.sounds)
    out << "\n  " << sound.when.toStdString() << ": microphone " << at(sound.mic.onset) << " (belongs at "
        << sound.mic.earliest << " to " << sound.mic.latest << "), computer audio " << at(sound.system.onset)
        << " (belongs at " << sound.system.earliest << " to " << sound.system.latest << "), played "
        << sound.apart << " s after the microphone heard it";
  out << "\n  sounds begin on the microphone's track at" << onsetList(recording.micOnsetsAt)
      << "\n  and on the computer audio's at" << onsetList(recording.systemOnsetsAt);
  for (const QString& error : recording.errors)
    out << "\n  the stop's summary: " << error.toStdString();
  out << "\n  lengths: microphone " << recording.micSeconds << ", computer audio " << recording.systemSeconds
      << ", the recording " << recording.shortest << " to " << recording.longest;
  if (recording.micSilenceAtTheEnd > 0)
    out << "\n  the microphone's track ends in " << recording.micSilenceAtTheEnd << " s of silence";
  return out.str();
}

// Each sound lies on each track where it was played, within the clock window the test knows
// and `placedTo` beyond it, and on both tracks within 20 ms of each other; each track is as
// long as the recording, to `placedTo` too: the stop ends the tracks where the microphone's
// clock places its last frame.
void expectEachSoundWhereItWasPlayed(const EarRecording& recording, double placedTo = placeKnownTo) {
  std::size_t onMic = 0;
  std::size_t onSystem = 0;
  for (const HeardSound& sound : recording.sounds) {
    SCOPED_TRACE(sound.when.toStdString());
    const auto where = [placedTo](const char* track, const HeardOnTrack& heard, const std::vector<double>& all) {
      if (!heard.expected) {
        EXPECT_FALSE(heard.onset.has_value()) << "the " << track << " track holds it at " << *heard.onset << " s";
        return;
      }
      ASSERT_TRUE(heard.onset.has_value())
          << "the " << track << " track does not hold it: silent for " << heard.silence
          << " s where it belongs (" << heard.earliest << " to " << heard.latest
          << " s); its sounds begin at" << onsetList(all);
      EXPECT_GE(*heard.onset, heard.earliest - placedTo) << "on the " << track << " track";
      EXPECT_LE(*heard.onset, heard.latest + placedTo) << "on the " << track << " track";
    };
    where("microphone's", sound.mic, recording.micOnsetsAt);
    where("computer audio's", sound.system, recording.systemOnsetsAt);
    if (sound.intoAQuietOutput) {
      EXPECT_NEAR(sound.apart, 0, acrossTracks)
          << "the new output played it " << sound.apart * 1000 << " ms after the speakers, which it was fed with";
    }
    if (sound.mic.onset && sound.system.onset) {
      // Played into two outputs, the tone came out of them `apart` from each other.
      EXPECT_NEAR(*sound.system.onset - *sound.mic.onset, sound.apart, acrossTracks)
          << "the computer's audio is " << (*sound.system.onset - *sound.mic.onset - sound.apart) * 1000
          << " ms off the microphone";
    }
    onMic += sound.mic.expected ? 1 : 0;
    onSystem += sound.system.expected ? 1 : 0;
  }
  EXPECT_EQ(recording.micOnsetsAt.size(), onMic) << "the microphone's sounds begin at" << onsetList(recording.micOnsetsAt);
  EXPECT_EQ(recording.systemOnsetsAt.size(), onSystem)
      << "the computer audio's sounds begin at" << onsetList(recording.systemOnsetsAt);

  for (const auto& [track, length] : {std::pair{"microphone", recording.micSeconds},
                                      std::pair{"computer audio", recording.systemSeconds}}) {
    EXPECT_GE(length, recording.shortest - placedTo) << "the " << track << " track";
    EXPECT_LE(length, recording.longest + placedTo) << "the " << track << " track";
  }
}

class TracksInStep : public testing::TestWithParam<EarRow> {};

TEST_P(TracksInStep, HoldEachSoundWhereItWasPlayed) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const EarRecording recording = recordByEar(GetParam().earCase, earOptions(GetParam()));
  ASSERT_EQ(recording.problem, QString());
  SCOPED_TRACE(described(recording));
  expectEachSoundWhereItWasPlayed(recording);
}

INSTANTIATE_TEST_SUITE_P(ByEar, TracksInStep, testing::ValuesIn(earRows()),
                         [](const testing::TestParamInfo<EarRow>& info) { return earRowName(info.param); });

// A microphone whose clock runs 1000 ppm fast or slow against the sound server's, over a
// quiet hum that never stops: it stays on the recording's clock, so every tone lies within
// 20 ms of where it was played on both tracks from the first to the last (its first seconds,
// before the drift is measured, take up to about 8 ms of that), and nothing of it is cut,
// padded or repeated to keep it there (no step in the hum larger than its own). Its end is
// the stop's: silence for what the microphone had not recorded yet, no longer than a sound
// may be off.
class DriftingMicrophone : public testing::TestWithParam<EarRow> {};

TEST_P(DriftingMicrophone, StaysInStepAndIsNeverCut) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const EarRecording recording = recordByEar(GetParam().earCase, earOptions(GetParam()));
  ASSERT_EQ(recording.problem, QString());
  SCOPED_TRACE(described(recording));
  expectEachSoundWhereItWasPlayed(recording, acrossTracks);
  EXPECT_TRUE(recording.micStepsAt.empty()) << "the microphone's track steps at" << onsetList(recording.micStepsAt);
  EXPECT_LE(recording.micSilenceAtTheEnd, 0.020);
  EXPECT_TRUE(recording.systemStepsAt.empty())
      << "the computer audio's track steps at" << onsetList(recording.systemStepsAt);
}

INSTANTIATE_TEST_SUITE_P(ByEar, DriftingMicrophone, testing::ValuesIn(driftingMicrophoneRows()),
                         [](const testing::TestParamInfo<EarRow>& info) { return earRowName(info.param); });

// A microphone that records nothing for a while and says nothing of it (a device held up):
// the stretch it lost is a gap of silence on its track, so that every tone it hears after
// lies where it was heard, on both tracks, within 20 ms, from the first after the stall on.
// Two tones after each stall: the first shows where the gap went, the second that the
// stream's later times stay where the server counts them.
class StalledMicrophone : public testing::TestWithParam<EarRow> {};

TEST_P(StalledMicrophone, LeavesAGapAndPlacesWhatFollowsWhereItWasHeard) {
  REQUIRE_SERVICE(Service::pulseAudio);
  const EarRecording recording = recordByEar(GetParam().earCase, earOptions(GetParam()));
  ASSERT_EQ(recording.problem, QString());
  SCOPED_TRACE(described(recording));
  expectEachSoundWhereItWasPlayed(recording, acrossTracks);
}

const std::vector<EarRow>& shortStalls() {
  static const std::vector<EarRow> rows = [] {
    std::vector<EarRow> all = stalledMicrophoneRows();
    for (EarRow& row : all)
      row.tonesAfterTheStall = 2;
    return all;
  }();
  return rows;
}

INSTANTIATE_TEST_SUITE_P(ByEar, StalledMicrophone, testing::ValuesIn(shortStalls()),
                         [](const testing::TestParamInfo<EarRow>& info) { return earRowName(info.param); });

} // namespace
} // namespace tov::test
