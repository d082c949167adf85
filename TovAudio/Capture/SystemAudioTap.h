#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/Capture/CaptureHandOff.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Support/Error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class PulseRecordStream;
class PulseServer;
class SerialQueue;
enum class PulseChange;

// Measures the rate at which a stream really delivers frames, over windows of about 3 s
// after a warm-up of 1 s and a first window that is not judged. A value, used on the tap's
// queue only.
struct RateProbe {
  using TimePoint = std::chrono::steady_clock::time_point;

  // The frames per second measured over the window that ends here, if one just ended.
  [[nodiscard]] std::optional<double> observe(TimePoint hostTime, double sampleTime);

  std::optional<std::pair<double, TimePoint>> origin;
  std::optional<TimePoint> warmupHost;
  bool settled = false;
  // A rebuild was asked for: no measurements until the probe is reset.
  bool paused = false;
};

// Records everything the computer plays: the monitor of the sound server's default output,
// through the same bounded hand-off as the microphone, delivered in one format for the
// whole run (the server converts when the output changes), each fragment once its sound has
// come out of the output (the monitor has it earlier). Follows a change of the default
// output, and reconnects when the measured rate drifts (at most twice a run). The app's own
// playback goes to the same output and is recorded too.
//
// Threads: everything runs on the serial queue given at creation; start() and stop() are
// called there. Hold the tap in a std::shared_ptr.
class SystemAudioTap : public std::enable_shared_from_this<SystemAudioTap> {
public:
  // Why the tap cannot start or go on: description() says why in a Chinese phrase the
  // capture puts into its own text (the server's error as it described it).
  class TapError : public Error {
  public:
    explicit TapError(const QString& detail);
  };

  // A buffer the receiver owns, the stream it came from (a new value after every
  // reconnection: the audio before it ended there), when the server says its first frame
  // came out of the output, and when the tap was handed it (as the output rendered it, often
  // before it played: it is delivered once it has).
  using Deliver = std::function<void(PcmBuffer, std::uint64_t stream,
                                     std::chrono::steady_clock::time_point firstFrame,
                                     std::chrono::steady_clock::time_point handedAt)>;
  using OnWarning = std::function<void(const QString&)>;
  // Frames of the stream the hand-off had to drop (a consumer that fell behind), where they
  // were, and when; the timeline fills them.
  using OnLoss = std::function<void(std::size_t frames, std::uint64_t stream,
                                    std::chrono::steady_clock::time_point firstFrame,
                                    std::chrono::steady_clock::time_point handedAt)>;

  explicit SystemAudioTap(std::shared_ptr<SerialQueue> queue);
  ~SystemAudioTap();
  SystemAudioTap(const SystemAudioTap&) = delete;
  SystemAudioTap& operator=(const SystemAudioTap&) = delete;

  // On the queue; blocking. Throws TapError; nothing is left running then.
  void start(Deliver deliver, OnWarning onWarning, OnLoss onLoss);
  // On the queue; no deliver or warning call follows. Safe after a failed start.
  void stop();

  // The format of every delivered buffer; set by a successful start.
  [[nodiscard]] const std::optional<AudioFormat>& format() const { return m_format; }
  // The longest a fragment is handed on after its first frame came out of the output: it
  // waits until all of it has played, and its release may come a little later. Set by a
  // successful start.
  [[nodiscard]] std::chrono::steady_clock::duration longestHold() const;
  // Recording now: started, not stopped, and not silenced by a failed reconnection. Any
  // thread, without waiting for the queue: a reconnection under way keeps the answer it had.
  [[nodiscard]] bool isRecording() const { return m_recording.load(); }

private:
  // Throw TapError.
  void connectServer();
  void connectStream();
  void handleChange(PulseChange change);
  void drainHandOff();
  void observeRate(const CaptureHandOff::Fragment& fragment);
  // When the last frame of `fragment` came out of the speakers.
  [[nodiscard]] std::chrono::steady_clock::time_point playedBy(const CaptureHandOff::Fragment& fragment) const;
  // Hands on, in order, every fragment whose sound has come out by `now`.
  void releasePlayed(std::chrono::steady_clock::time_point now);
  void hand(CaptureHandOff::Fragment fragment);
  void requestRebuild();
  void rebuild();
  void warn(const QString& text);
  void disconnect();
  // Sets m_recording from the state; at the end of each step that changes it.
  void publishRecording();

  std::shared_ptr<SerialQueue> m_queue;
  // Everything below lives on m_queue.
  std::optional<AudioFormat> m_format;
  std::shared_ptr<PulseServer> m_server;
  std::unique_ptr<PulseRecordStream> m_stream;
  std::shared_ptr<CaptureHandOff> m_handOff;
  std::uint64_t m_watcher = 0;
  std::uint64_t m_generation = 0;
  // Frames the current stream delivered (lost ones included), for the rate probe.
  double m_framesRead = 0;
  bool m_rateWasOff = false;
  // Taken from the hand-off, waiting until their sound has come out of the speakers: a
  // monitor has an output's sound before the output plays it, but the sound is the
  // recording's only from then on, and a stream that seems to hand over sound from its
  // future is placed earlier. In order, streams that ended first.
  // Fragments taken from the hand-off whose sound has not come out yet.
  std::deque<CaptureHandOff::Fragment> m_playing;
  // The release posted for the earliest moment.
  std::optional<std::chrono::steady_clock::time_point> m_releaseDue;
  Deliver m_deliver;
  OnWarning m_onWarning;
  OnLoss m_onLoss;
  bool m_started = false;
  bool m_stopped = false;
  bool m_silenced = false;
  std::atomic<bool> m_recording = false;
  int m_rebuildLimit = 2;
  int m_rebuildsUsed = 0;
  RateProbe m_rateProbe;
};

} // namespace tov
