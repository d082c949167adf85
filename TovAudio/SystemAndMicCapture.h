#pragma once

#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/CaptureHandOff.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tov {

class LevelThrottle;
class MicCapture;
class SerialQueue;
class SystemAudioTap;
struct SystemTimeline;

// The capture of the mode micAndSystem: track mic from an inner MicCapture and track
// system from the monitor of the sound server's default output. The system track is tied
// to the clock from the microphone's first frame: late buffers are preceded by silence,
// overlapping ones are trimmed, a second without any is filled with silence, and the track
// ends at the microphone's stop mark, so both tracks cover the same time. The microphone's
// interruptions are not passed on.
//
// Threads: one serial queue, shared with the inner microphone capture, owns all state;
// start() and stop() do their work there and resume the caller on its own thread. Hold it
// in a std::shared_ptr (make()).
class SystemAndMicCapture final : public AudioCapture,
                                  public std::enable_shared_from_this<SystemAndMicCapture> {
public:
  [[nodiscard]] static std::shared_ptr<SystemAndMicCapture> make();
  ~SystemAndMicCapture() override;

  [[nodiscard]] CaptureMode mode() const override { return CaptureMode::micAndSystem; }
  // True only between a successful start and the stop, while the microphone is running and
  // the computer's audio is being recorded. Any thread; never waits for the queue.
  [[nodiscard]] bool isRunning() const override;
  [[nodiscard]] std::shared_ptr<LevelStream> levels() const override { return m_levels; }
  [[nodiscard]] std::shared_ptr<WarningStream> warnings() const override { return m_warnings; }
  // A new stream, already finished, on every call.
  [[nodiscard]] std::shared_ptr<InterruptionStream> interruptions() const override;
  // Throws the microphone's CaptureError, or streamFailed when the computer's audio cannot
  // be recorded (the microphone is stopped again then).
  [[nodiscard]] QCoro::Task<void> start(BufferHandler onBuffer) override;
  [[nodiscard]] QCoro::Task<CaptureSummary> stop() override;
  [[nodiscard]] QCoro::Task<void> beginRecording() override;

private:
  SystemAndMicCapture();

  // The steps below run on m_queue.
  void startTap();
  // Counts the microphone's buffer on the shared timeline: leads a late first one in with
  // silence, cuts what comes after the stop mark.
  void handleMicBuffer(PcmBuffer buffer);
  // Puts the start of both tracks at the earlier of the microphone's first frame and the
  // start of the computer's audio, once the former is known, and places the system buffers
  // that waited for it.
  void settleStart();
  void settleStartAt(std::chrono::steady_clock::time_point start);
  // The microphone track reached `frames` at `rate` by `now`: its start lies no later than
  // now minus that length, whatever the times the server gave its fragments.
  void boundStartByMicrophone(std::int64_t frames, double rate, std::chrono::steady_clock::time_point now);
  void ensureTimeline(const AudioFormat& format);
  void placeSystemBuffer(PcmBuffer buffer, std::chrono::steady_clock::time_point hostTime);
  void handleSystemBuffer(PcmBuffer buffer, std::chrono::steady_clock::time_point hostTime);
  [[nodiscard]] double secondsSinceStart(std::chrono::steady_clock::time_point hostTime) const;
  void fillSilence();
  void scheduleFill();
  void emitSilence(std::int64_t frames);
  void emitSilence(Track track, const AudioFormat& format, std::int64_t frames);
  void emit(Track track, PcmBuffer buffer);
  void appendWarning(const QString& text);
  void noteSystemLoss(std::size_t frames);
  // Pads the system track up to `end`, the moment the microphone's stop mark was taken.
  void finishSystemTrack(std::chrono::steady_clock::time_point end);
  CaptureSummary mergeSummary(const CaptureSummary& micSummary);

  std::shared_ptr<LevelStream> m_levels;
  std::shared_ptr<WarningStream> m_warnings;
  std::shared_ptr<SerialQueue> m_queue;
  // Used by start() and stop() only, outside the queue.
  std::shared_ptr<MicCapture> m_mic;
  std::shared_ptr<SystemAudioTap> m_tap;
  std::optional<QCoro::Task<void>> m_micWarningsTask;

  // Everything below lives on m_queue.
  BufferHandler m_onBuffer;
  std::unique_ptr<LevelThrottle> m_throttle;
  CaptureSummary m_summary;
  AudioLevels m_latest;
  std::unique_ptr<SystemTimeline> m_timeline;
  std::optional<AudioFormat> m_systemFormat;
  // Where both tracks begin. Until the microphone's first buffer has come, the time the
  // computer's audio started, and system buffers wait in m_unplaced.
  std::chrono::steady_clock::time_point m_startHost;
  bool m_startSettled = false;
  // Frames of the microphone track so far, silence included, and the latest start they allow.
  std::int64_t m_micFrames = 0;
  std::optional<std::chrono::steady_clock::time_point> m_micStartBound;
  // Where the microphone track ends: its length at the stop mark.
  std::optional<std::int64_t> m_micEnd;
  std::vector<std::pair<PcmBuffer, std::chrono::steady_clock::time_point>> m_unplaced;
  // Since when the computer's audio counts for the silent-run note: the start, then the
  // beginning of the recording.
  std::chrono::steady_clock::time_point m_heardSince;
  bool m_filling = false;
  bool m_systemHeardSound = false;
  LostFrames m_systemLostFrames{"computer-audio"};
  bool m_started = false;
  bool m_stopped = false;
  std::optional<CaptureSummary> m_finalSummary;
  // Started and not stopped, for isRunning() off the queue.
  std::atomic<bool> m_live = false;
};

} // namespace tov
