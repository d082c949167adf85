#pragma once

// Two-track recordings heard by ear: a private sound server whose microphone is a remap of
// the speakers' monitor (SharedSoundRig), so that one sound played to the computer's output
// lands on both tracks; the real RecordingSession with the captures the factory makes and a
// real store in a temporary folder. Each run plays short tones while something happens to
// the recording (a start from the form's level meter, the microphone gone, an output switch,
// a restart of the sound server, a pause) and finds where each tone begins in the chunk files
// the recording wrote. Shared by the tests and the benchmark that runs them many times.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tov::test {

enum class EarCase {
  // The recording begins (after a while on the form, see EarOptions).
  start,
  // The microphone is gone when the recording starts, and comes back later.
  microphoneGoneAcrossTheStart,
  // Another output becomes the default in the middle of the recording.
  outputSwitch,
  // Another output becomes the default and nothing plays into it for a while
  // (EarOptions::quietAfterTheSwitch), as headphones plugged in before anybody speaks.
  outputSwitchToAQuietOutput,
  // The sound server is killed and started again in the middle of the recording.
  soundServerRestart,
  // The recording is paused and resumed.
  pauseAndResume,
  // The recording stops as soon as the microphone, gone for a while, records again.
  stopRightAfterTheMicrophoneReturns,
  // A microphone of its own clock, off the server's by EarOptions::microphonePpm, heard for
  // EarOptions::length: a 16 kHz pipe source told each tone, over a hum (TestMicrophone's
  // tonesOverAHum feed), which its feeder writes that much faster or slower than its rate.
  driftingMicrophone,
  // The recording begins, and only EarOptions::playerAfter later the first player is set
  // going (a call joined after the begin).
  playerSetGoingLate,
  // The same microphone as driftingMicrophone, on the server's clock, records nothing for
  // EarOptions::stall after the first tone and says nothing of it (a device held up).
  microphoneStall,
};

[[nodiscard]] const char* earCaseName(EarCase earCase);

struct EarOptions {
  // How long the level meter runs on the form before the recording takes its capture over;
  // none: the recording starts a capture of its own, with no form before it.
  std::optional<std::chrono::milliseconds> onTheForm = std::chrono::milliseconds(1000);
  // The microphone is a pipe source at 2 kHz, to which the server gives a latency of
  // 1.024 s, told each tone as it is played into the speakers (TestMicrophone's tones feed)
  // instead of the remap of the speakers' monitor, whose latency is what its recorder asks.
  bool slowMicrophone = false;
  // How long the new output stays silent after the switch (outputSwitchToAQuietOutput).
  std::chrono::milliseconds quietAfterTheSwitch = std::chrono::milliseconds(1000);
  // The drifting microphone's clock, and how long its recording runs.
  double microphonePpm = 0;
  std::chrono::seconds length{30};
  // When the first player is set going after the begin (playerSetGoingLate), and how long
  // the microphone stalls (microphoneStall).
  std::chrono::milliseconds playerAfter{0};
  std::chrono::milliseconds stall{0};
  // How many tones are played after the stall.
  int tonesAfterTheStall = 6;
};

// Where one track holds a played tone.
struct HeardOnTrack {
  // Whether the track should hold it at all.
  bool expected = true;
  // Where on the recording's time (seconds from its begin) the tone belongs: between these
  // two, from when the output the track hears played it and when, as far as the test can
  // tell, the recording began and was paused and resumed.
  double earliest = 0;
  double latest = 0;
  // Where the track has a tone begin nearest there (within 1.3 s), if it has one.
  std::optional<double> onset;
  // The longest run without sound in the track across where the tone belongs.
  double silence = 0;
};

// One played tone as the recording holds it.
struct HeardSound {
  QString when;  // what went on around it, for the messages
  HeardOnTrack mic;
  HeardOnTrack system;
  // When the output the computer's audio records played the tone, less when the microphone
  // heard it: 0 while both hear the speakers.
  double apart = 0;
  // Fed into the speakers, which the microphone hears, and into a new output that nothing
  // had played into since the computer's audio began to record it: the two outputs play it
  // together, unless recording the new output held its sound back.
  bool intoAQuietOutput = false;
};

struct EarRecording {
  // Empty when the run was made; otherwise why not (a server that did not start, a
  // recording that did not start).
  QString problem;
  std::vector<HeardSound> sounds;
  // The tracks' lengths, from their chunk files.
  double micSeconds = 0;
  double systemSeconds = 0;
  // The recording's length as the test knows it: the time between the start and the stop,
  // less a pause, taken from when each of them was asked for and when it had returned.
  double shortest = 0;
  double longest = 0;
  // Where tones begin on each track, in all.
  std::vector<double> micOnsetsAt;
  std::vector<double> systemOnsetsAt;
  // The latency the sound server gives the microphone's source, in seconds.
  double microphoneLatency = 0;
  // Where a track steps from one sample to the next far above the signal around it (a cut,
  // a gap, a repeated piece: SoundMeter), in seconds, away from the tones' own edges; for the
  // drifting microphone, whose track always hums.
  std::vector<double> micStepsAt;
  std::vector<double> systemStepsAt;
  // The silence at the end of the drifting microphone's track, which always hums, in
  // seconds: what its source had not recorded yet when the stop came.
  double micSilenceAtTheEnd = 0;
  // The stop's summary.
  QStringList errors;
};

// One recording of the case, on a private sound server of its own.
[[nodiscard]] EarRecording recordByEar(EarCase earCase, const EarOptions& options = {});

// A case as the tests hear it, with how its recording starts (EarOptions::onTheForm), for
// the switch to a quiet output how long it stays quiet, and for the drifting microphone its
// clock and length.
struct EarRow {
  EarCase earCase;
  std::optional<std::chrono::milliseconds> onTheForm = std::chrono::milliseconds(1000);
  std::chrono::milliseconds quietAfterTheSwitch = std::chrono::milliseconds(1000);
  double microphonePpm = 0;
  std::chrono::seconds length{30};
  std::chrono::milliseconds playerAfter{0};
  std::chrono::milliseconds stall{0};
  int tonesAfterTheStall = 6;
};
// The options that make the row's recording, with the microphone asked for.
[[nodiscard]] EarOptions earOptions(const EarRow& row, bool slowMicrophone = false);

// The rows the tests hear and the benchmark repeats.
[[nodiscard]] const std::vector<EarRow>& earRows();
// The drifting microphones the tests hear: short recordings, far off.
[[nodiscard]] const std::vector<EarRow>& driftingMicrophoneRows();
// Players set going a while after the begin.
[[nodiscard]] const std::vector<EarRow>& latePlayerRows();
// Microphones that stall and say nothing of it.
[[nodiscard]] const std::vector<EarRow>& stalledMicrophoneRows();
// A row's name in one word, as in "outputSwitchWithoutTheForm".
[[nodiscard]] std::string earRowName(const EarRow& row);

} // namespace tov::test
