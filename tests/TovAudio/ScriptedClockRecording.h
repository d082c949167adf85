#pragma once

// A two-track recording on a scripted clock, hours of it in seconds: a microphone whose
// device clock runs some ppm off the recording's and the computer's audio, each handed to
// a RecordingTimeline as the sound server and the captures hand it over (fragments of 85 ms
// stamped with when the server says their first frame was recorded, a few milliseconds off,
// handed over after a latency and the delays of a busy machine, now and then all at once
// after the capture's queue was held up; the computer's audio filled every 100 ms). Both
// devices hear a quiet hum all the time and, every so often, one sound at the same moment.
// What the tracks hold is measured as it comes, without keeping it: where each sound begins
// on each track, how long each track is, and the largest step from one sample to the next
// against the steps around it (a cut, a gap or a repeated piece is such a step; resampling
// is not). Shared by the tests and the benchmark that runs it at full rates.

#include <cstdint>
#include <optional>
#include <vector>

namespace tov::test {

struct ScriptedClockRecordingOptions {
  // How far each device's clock is off the recording's: +100 takes 100 frames a million more
  // than its rate says in a second of the recording's clock.
  double micPpm = 0;
  double systemPpm = 0;
  double seconds = 3 * 3600;
  double micRateHz = 2000;
  double systemRateHz = 2000;
  // A sound every this many seconds, the first this far in.
  double soundEvery = 600;
  // Delays of a busy machine on top of the latency, and the capture's queue held up for a few
  // seconds every few minutes.
  bool busy = true;
  // Stretches in which a device delivers nothing and then goes on under the same stream:
  // (track is the microphone, from, seconds) on the recording's clock; `reported`: the
  // source says it lost them (a loss of their frames, stamped where they were, comes before
  // what follows), otherwise nobody says.
  struct Gap {
    bool microphone = true;
    double from = 0;
    double seconds = 0;
    bool reported = false;
  };
  std::vector<Gap> gaps;
  // From `from` on (the recording's clock), a device's audio is handed over `by` seconds
  // later than before, on top of the changes before it: the server's latency changed, and
  // moved no audio.
  struct LatencyChange {
    bool microphone = true;
    double from = 0;
    double by = 0;
  };
  std::vector<LatencyChange> latencyChanges;
  // The first fragment of a device recorded from `from` on (the recording's clock) comes
  // `by` seconds late, and the server, which stamps it by when it came, says it was recorded
  // that much later; the next one comes on time: a source fed in blocks that got one late,
  // with nothing missing in between.
  struct LateFragment {
    bool microphone = true;
    double from = 0;
    double by = 0;
  };
  std::vector<LateFragment> lateFragments;
  // From `from` on (the recording's clock), a device's clock runs `ppm` off the recording's
  // (a source whose rate the server adapts).
  struct DriftChange {
    bool microphone = true;
    double from = 0;
    double ppm = 0;
  };
  std::vector<DriftChange> driftChanges;
  // When the computer audio's stream begins (its track's time begins at 0 all the same): a
  // call joined after the recording began.
  double systemStartsAt = 0;
  // How much later than the rest each device's first fragment is handed over.
  double micFirstLate = 0;
  double systemFirstLate = 0;
  // Each device's fragments reach the timeline in the order they were handed over; false
  // lets one held up be overtaken by the next (clocks read on different threads).
  bool inOrder = true;
  // Where the sounds are heard, in place of one every soundEvery seconds (the last one, five
  // seconds before the stop, is heard all the same).
  std::vector<double> soundsAt;
  std::uint32_t seed = 1;
};

// One track as measured.
struct ScriptedClockTrack {
  double seconds = 0;
  // Where each sound should begin, seconds of the recording (where the meter finds it in a
  // track that holds it exactly when it was heard), and where it does begin: none for a
  // sound the track lacks.
  std::vector<double> expected;
  std::vector<std::optional<double>> onsets;
  // The largest step from one sample to the next, against the largest of the two steps on
  // either side of it (about 1 for a steady tone, far above for a cut or a gap), and how
  // many were over 3 times theirs (SoundMeter).
  double worstStep = 0;
  int audibleSteps = 0;
  // Where those steps are, seconds of the track.
  std::vector<double> stepsAt;
};

struct ScriptedClockRecording {
  // Where each sound belongs on the recording's time: when it was heard, less the begin.
  std::vector<double> soundsAt;
  double recordingSeconds = 0;
  ScriptedClockTrack mic;
  ScriptedClockTrack system;
};

[[nodiscard]] ScriptedClockRecording recordOnScriptedClock(const ScriptedClockRecordingOptions& options);

// Every sound of a recording on the scripted clock lies where it was heard on both tracks,
// within 20 ms (what two tracks played together may be apart), and each track is as long as
// the recording to within 0.2 s.
void expectEverySoundInStep(const ScriptedClockRecording& recording);

} // namespace tov::test
