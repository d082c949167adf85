#pragma once

#include "TovAudio/AudioCapture.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tov::test {

// The recorded speech the test microphone plays: 16 kHz mono, as floats.
const std::vector<float>& recordedSpeech();

// What a capture delivered, per track: the buffers' format and their samples, channels
// mixed to mono. Filled on the capture's thread, read by the test.
class TrackCollector {
public:
  [[nodiscard]] AudioCapture::BufferHandler handler();

  [[nodiscard]] std::vector<float> samples(Track track) const;
  [[nodiscard]] double seconds(Track track) const;
  [[nodiscard]] AudioFormat format(Track track) const;
  [[nodiscard]] int formatChanges(Track track) const;

private:
  mutable std::mutex m_mutex;
  std::map<Track, std::vector<float>> m_samples;
  std::map<Track, AudioFormat> m_formats;
  std::map<Track, int> m_formatChanges;
};

// The only microphone while it lives: the script's microphone is taken out, and a pipe
// source of the test's own, which a thread feeds with the recorded speech in real time (on a
// loaded machine too), is the default source. Unloading it leaves the server without any
// microphone (only the monitor of the null sink); loading it again brings it back. On
// destruction the script's microphone comes back, fed as the script feeds it.
//
// The source runs at `rateHz` (a divisor of 16 kHz, fed every n-th sample of the speech).
// The server gives a pipe source the latency of the pipe's fixed buffer: 128 ms at 16 kHz,
// 1.024 s at 2 kHz.
//
// Fed with `Feed::tones`, the microphone is silent but for the tones the test asks for
// (toneAt()): a microphone that hears a sound the test plays elsewhere at a moment it knows.
// `Feed::tonesOverAHum` adds a quiet 100 Hz hum that never stops, below the onset threshold
// of soundOnsets(), so that a cut, a gap or a repeated piece of the track shows as a step.
//
// `clockPpm` is how far the microphone's own clock is off, as a sound card's crystal is: at
// +100 it takes 100 frames a million more than its rate says in a second of the monotonic
// clock (the feeder writes that many), at -100 as many fewer. The server has no clock of its
// own for a pipe, so the stream it records runs as fast as the feed.
class TestMicrophone {
public:
  enum class Feed { speech, tones, tonesOverAHum };
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit TestMicrophone(int rateHz = 16000, Feed feed = Feed::speech, double clockPpm = 0);
  ~TestMicrophone();
  TestMicrophone(const TestMicrophone&) = delete;
  TestMicrophone& operator=(const TestMicrophone&) = delete;

  void unload();
  void load();

  // With the tones feed: a sine tone of `seconds` heard from `at` on. The feed goes into the
  // pipe a block at a time (20 ms of speech, 5 ms of tones), each once its time is over.
  void toneAt(TimePoint at, double seconds, double frequencyHz = 1000.0);
  // When the first frame of the last tone asked for was heard; none before its block went
  // into the pipe (or when the source took nothing then).
  [[nodiscard]] std::optional<TimePoint> toneHeardAt() const;
  // The microphone records nothing for `length` from now on, and says nothing of it (a
  // device held up): what it would have heard then is gone, and it goes on in real time.
  void stall(std::chrono::milliseconds length);

  // The source's name on the server.
  static inline const QString source = QStringLiteral("colloquay_test_mic");

  // How far into its feed the source has read: frames written to the pipe minus those still
  // waiting in it. At 16 kHz, frame n of the feed is frame n modulo the length of
  // recordedSpeech().
  [[nodiscard]] std::int64_t framesTaken() const;

private:
  void feed();
  // The next block of the feed, heard up to `heardBy`, written once the pipe has
  // room; false when it was dropped: no source, nobody records from it, or it has read
  // nothing for as long as a sound card's buffer lasts.
  [[nodiscard]] bool feedBlock(TimePoint heardBy);
  // Whether a recording runs from the source (the server has it running). Feeder thread.
  [[nodiscard]] bool isRecordedFrom() const;

  // How much of the feed goes into the pipe at a time, in frames of the feed.
  [[nodiscard]] std::int64_t blockFrames() const;
  // The time `frames` of the feed take on the monotonic clock, by the microphone's clock.
  [[nodiscard]] std::chrono::steady_clock::duration lastingOf(double frames) const;
  // Feeder thread, with m_feedMutex held: the next block's samples, heard up to `heardBy`.
  void fillBlock(std::vector<std::int16_t>& block, TimePoint heardBy) const;

  int m_rateHz;
  Feed m_feed;
  double m_clockPpm = 0;
  QTemporaryDir m_dir;
  QString m_fifo;
  QString m_module;
  QString m_scriptMicrophoneArguments;
  std::atomic<bool> m_stop{false};
  // Until when the feed is stalled, on the monotonic clock.
  std::atomic<TimePoint::rep> m_stalledUntil{0};
  // Written by the feeder, read by framesTaken().
  mutable std::mutex m_feedMutex;
  int m_fd = -1;
  std::int64_t m_framesWritten = 0;
  // The tones feed's last tone, and when its first frame went into the pipe.
  struct Tone {
    TimePoint at;
    double seconds = 0;
    double frequencyHz = 0;
  };
  std::optional<Tone> m_tone;
  std::optional<TimePoint> m_toneHeardAt;
  // Feeder thread: where the feed stood when the source was last found idle.
  std::int64_t m_idleAt = -1;
  std::thread m_feeder;
};

// Whether a recording runs from the server's source `source` (the server has it running).
// Any thread.
[[nodiscard]] bool sourceIsRecordedFrom(const QString& source);
// The latency the server gives its source `source`, as configured, in seconds; 0 when it
// does not say.
[[nodiscard]] double sourceLatencySeconds(const QString& source);

// One sound on both tracks of a two-track recording. While it lives, the default input of the
// server PULSE_SERVER names is a remap of the monitor of the sink `speakers`: a microphone
// that hears what the computer plays as it comes out of the speakers. The headphones are a
// second output, a device of their own with its own clock (a null sink, which nothing plays
// to until the test does): made the default output, the computer's audio comes from them,
// while the microphone still hears the speakers; a sound for both tracks is then played into
// both (outputs()). Without `withMicrophone` the rig brings only the headphones, for a test
// whose microphone of its own is told the sounds. On destruction the server's defaults are
// what they were (on a server that still runs).
class SharedSoundRig {
public:
  explicit SharedSoundRig(QString speakers, bool withMicrophone = true);
  ~SharedSoundRig();
  SharedSoundRig(const SharedSoundRig&) = delete;
  SharedSoundRig& operator=(const SharedSoundRig&) = delete;

  // The microphone goes: the only inputs left are the outputs' monitors, which are no
  // microphone.
  void unloadMicrophone();
  // The microphone is back as the default input.
  void loadMicrophone();
  // The headphones become the default output.
  void switchToHeadphones();
  // Headphones plugged in: the headphones are a new output, there from now on, and the
  // default output at once.
  void plugInHeadphones();
  // The default output: the computer's audio is its sound.
  [[nodiscard]] QString output() const;
  // Where a sound must be played to reach both tracks: the speakers, which the microphone
  // hears, and the default output when that is another.
  [[nodiscard]] QStringList outputs() const;
  // After a restart of the server: the microphone and the headphones again, as they were.
  void reload();
  // Whether a recording runs from the microphone now.
  [[nodiscard]] bool microphoneRecorded() const;

  static inline const QString microphone = QStringLiteral("colloquay_room_mic");
  static inline const QString headphones = QStringLiteral("colloquay_headphones");

private:
  QString m_speakers;
  bool m_withMicrophone = true;
  QString m_previousSource;
  QString m_previousSink;
  QString m_microphoneModule;
  QString m_headphonesModule;
  bool m_onHeadphones = false;
};

// What a track sounds like, taken a sample at a time (hours of it need not be kept): where
// sounds begin, and steps from one sample to the next that stand out of the signal around
// them, as a cut, a gap or a repeated piece does and resampling does not.
class SoundMeter {
public:
  // A sound begins at the first sample above `threshold` after at least `quietSeconds`
  // without one (or from the start).
  explicit SoundMeter(double rateHz, float threshold = 0.1f, double quietSeconds = 0.3);

  void take(const float* samples, std::size_t count);

  [[nodiscard]] double seconds() const { return static_cast<double>(m_samples) / m_rate; }
  // Seconds in where a sound begins.
  [[nodiscard]] const std::vector<double>& onsets() const { return m_onsets; }
  // The largest step from one sample to the next against the largest of the two steps on
  // either side of it (about 1 in a steady tone), and where, in seconds, a step stands more
  // than three times above those (at most the first 1000 of them).
  [[nodiscard]] double worstStep() const { return m_worstStep; }
  [[nodiscard]] const std::vector<double>& audibleStepsAt() const { return m_audibleStepsAt; }

private:
  double m_rate;
  float m_threshold;
  std::int64_t m_quietSamples;
  std::int64_t m_samples = 0;
  std::int64_t m_lastLoud = -1;
  std::vector<double> m_onsets;
  double m_previous = 0;
  // The last five steps, the newest last.
  double m_steps[5] = {};
  double m_worstStep = 0;
  std::vector<double> m_audibleStepsAt;
};

// Seconds into `samples` (at `rateHz`) where a sound begins: the first sample above
// `threshold` after at least `quietSeconds` without one (or from the start).
[[nodiscard]] std::vector<double> soundOnsets(const std::vector<float>& samples, double rateHz,
                                              float threshold = 0.1f, double quietSeconds = 0.3);

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM; non-blocking) bound at `path`, or -1 with errno.
int boundUnixSocket(const QString& path, int type);

// A sound server of the caller's own, to kill and start again without touching the test
// script's: a PulseAudio daemon in a private folder with a null sink whose monitor is the
// computer's audio ("colloquay_private_speakers"), and no microphone until a TestMicrophone
// (made after it, so that it goes first) loads one; that has to be loaded again after each
// start. While the object lives, PULSE_SERVER points this process, and the pactl it runs,
// at it.
class PrivateSoundServer {
public:
  PrivateSoundServer();
  // Kills the daemon and gives PULSE_SERVER its old value back.
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // Starts the daemon and waits until it takes clients; why not, when it does not.
  [[nodiscard]] QString start();
  // SIGKILL, as a crashed or restarted server goes; returns once the daemon is gone.
  void kill();
  // The address clients use ("unix:" and the socket's path).
  [[nodiscard]] QString address() const;
  // Its null sink, whose monitor is the computer's audio.
  static inline const QString speakers = QStringLiteral("colloquay_private_speakers");

private:
  QTemporaryDir m_dir;
  std::unique_ptr<QProcess> m_daemon;
  QByteArray m_previousServer;
};

// The recorded speech as the test microphone feeds it: 16-bit samples.
const std::vector<std::int16_t>& recordedSpeech16();

// Where in the test microphone's feed `samples` (16 kHz mono 16-bit) end: the feed position
// just past their last frame, the one nearest `near` among those the looped speech allows.
// None unless `samples` are one unbroken stretch of the feed, found at one place only.
std::optional<std::int64_t> feedPositionAfter(const std::vector<std::int16_t>& samples,
                                              std::int64_t near);

// A stretch of what playSound() plays: `seconds` of the sine tone, or of silence.
struct SoundStretch {
  double seconds = 0;
  bool tone = true;
};

// The script's null sink: the computer's speakers, whose monitor is the computer's audio.
inline const QString scriptSpeakers = QStringLiteral("colloquay_speakers");

// `stretches` played one after the other into the sink named `sink` of the sound server
// PULSE_SERVER names, in one stream of this process's own: the pauses between tones last as
// the stream says, however late a busy machine starts or feeds the player. The server's own
// timing of the stream tells when each tone came out of the sink, on the monotonic clock:
// that is when a microphone in the room would hear it, and when the sink's monitor records
// it.
//
// A player made `held` has its sound with the server, as much as the server takes ahead of
// playing, and plays once start() says so: players of several sinks made so and started one
// after the other set out together, where making a player (a connection and a stream of its
// own) takes a busy machine some milliseconds, and the sinks would play their sounds that far
// apart.
//
// Threads: the test's; the stream runs on a thread of its own.
class Playback {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class Start { now, held };

  // Returns once the stream plays (held: once the server has all it takes ahead of playing),
  // or has failed (see problem()).
  Playback(const std::vector<SoundStretch>& stretches, const QString& sink,
           double frequencyHz = 440.0, Start start = Start::now);
  // Stops playing what is left.
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Sets a held player going; returns at once.
  void start();

  // Runs the event loop until everything has been played or the stream has ended (its
  // server gone, say); then when each tone stretch began to come out of the sink, in order:
  // none for one the server never played.
  std::vector<std::optional<TimePoint>> finish();
  // Why the stream could not play; empty while it plays or once it played everything.
  [[nodiscard]] QString problem() const;

private:
  struct Stream;
  std::unique_ptr<Stream> m_stream;
};

// Plays `stretches` into `sink` (by default the script's null sink) and returns once they
// have been played; fails the test when they cannot be.
void playSound(const std::vector<SoundStretch>& stretches, double frequencyHz = 440.0,
               const QString& sink = scriptSpeakers);

// Plays `seconds` of a sine tone into the script's null sink (the computer's audio).
void playTone(double seconds, double frequencyHz = 440.0);

// Starts `capture` and begins its recording at once, as a start from the new-recording
// form does: the handler receives the recording from then on.
void startRecording(AudioCapture& capture, AudioCapture::BufferHandler onBuffer);

// Runs the event loop for `length`.
void runFor(std::chrono::milliseconds length);

// Seconds of the sound in `samples` at `rateHz` whose 50 ms windows have an RMS above
// `threshold`, as (start, end) pairs of runs.
std::vector<std::pair<double, double>> loudRuns(const std::vector<float>& samples, double rateHz,
                                                float threshold = 0.01f);

// The best normalised correlation of `window` against any position of the looped `source`.
double bestCorrelation(const std::vector<float>& window, const std::vector<float>& source);

} // namespace tov::test
