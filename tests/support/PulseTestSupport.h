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
class TestMicrophone {
public:
  explicit TestMicrophone(int rateHz = 16000);
  ~TestMicrophone();
  TestMicrophone(const TestMicrophone&) = delete;
  TestMicrophone& operator=(const TestMicrophone&) = delete;

  void unload();
  void load();

  // How far into its feed the source has read: frames written to the pipe minus those still
  // waiting in it. At 16 kHz, frame n of the feed is frame n modulo the length of
  // recordedSpeech().
  [[nodiscard]] std::int64_t framesTaken() const;

private:
  void feed();
  // The next block of the feed, written once the pipe has room; false when it was dropped:
  // no source, nobody records from it, or it has read nothing for as long as a sound card's
  // buffer lasts.
  [[nodiscard]] bool feedBlock();
  // Whether a recording runs from the source (the server has it running). Feeder thread.
  [[nodiscard]] bool isRecordedFrom() const;

  int m_rateHz;
  QTemporaryDir m_dir;
  QString m_fifo;
  QString m_module;
  QString m_scriptMicrophoneArguments;
  std::atomic<bool> m_stop{false};
  // Written by the feeder, read by framesTaken().
  mutable std::mutex m_feedMutex;
  int m_fd = -1;
  std::int64_t m_framesWritten = 0;
  // Feeder thread: where the feed stood when the source was last found idle.
  std::int64_t m_idleAt = -1;
  std::thread m_feeder;
};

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

// Plays `stretches` one after the other into the script's null sink (the computer's audio),
// in one stream: the pauses between tones last as the stream says, however late a busy
// machine starts or feeds the player.
void playSound(const std::vector<SoundStretch>& stretches, double frequencyHz = 440.0);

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
