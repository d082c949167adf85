#pragma once

#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/CaptureHandOff.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class LevelThrottle;
class MicCapture;
class RecordingTimeline;
class SerialQueue;
class SystemAudioTap;

// The capture of the mode micAndSystem: track mic from an inner MicCapture and track
// system from the monitor of the sound server's default output, both placed on one
// RecordingTimeline. Both tracks begin at the recording's begin mark, pause and resume at
// its marks and end at one stop mark, so both cover the same time; the system track is
// filled with silence whenever it has had none for a second. The microphone's interruptions are not passed on.
//
// Threads: one serial queue, shared with the inner microphone capture and the timeline,
// owns all state; start() and stop() do their work there and resume the caller on its own
// thread. Hold it in a std::shared_ptr (make()).
class SystemAndMicCapture final : public AudioCapture,
                                  public std::enable_shared_from_this<SystemAndMicCapture> {
public:
  // A seam for tests: runs on the queue once the microphone has started, just before the
  // computer's audio is started (where a busy machine may hold the start up).
  struct Options {
    std::function<void()> beforeComputerAudio;
  };

  [[nodiscard]] static std::shared_ptr<SystemAndMicCapture> make();
  [[nodiscard]] static std::shared_ptr<SystemAndMicCapture> make(Options options);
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
  // Both tracks end at one mark: the moment of the call, or where the microphone's count of
  // its audio puts it, within 50 ms of it.
  [[nodiscard]] QCoro::Task<CaptureSummary> stop() override;
  [[nodiscard]] QCoro::Task<void> beginRecording() override;
  void pauseRecording() override;
  void resumeRecording() override;

private:
  explicit SystemAndMicCapture(Options options);

  // The steps below run on m_queue.
  void startTap();
  void handleSystemBuffer(PcmBuffer buffer, std::uint64_t stream,
                          std::chrono::steady_clock::time_point recordedAt,
                          std::chrono::steady_clock::time_point handedAt);
  void handleSystemLoss(std::size_t frames, std::uint64_t stream,
                        std::chrono::steady_clock::time_point recordedAt,
                        std::chrono::steady_clock::time_point handedAt);
  void scheduleFill();
  // Hands a buffer of the recording on.
  void emit(Track track, PcmBuffer buffer);
  // The computer's audio is metered as it comes, recorded or not; the microphone's by the
  // microphone capture (showMicLevel).
  void showSystemLevel(const AudioLevel& level);
  void showMicLevel(const AudioLevel& level);
  // Posts a pause or resume mark, taken now, to the timeline.
  void markRecording(bool records);
  void appendWarning(const QString& text);
  // The texts the stop adds about the computer's audio, at the stop mark.
  void noteSystemTrack(std::chrono::steady_clock::time_point mark);
  CaptureSummary mergeSummary(const CaptureSummary& micSummary);

  Options m_options;
  std::shared_ptr<LevelStream> m_levels;
  std::shared_ptr<WarningStream> m_warnings;
  std::shared_ptr<SerialQueue> m_queue;
  // Lives on m_queue, shared with the microphone capture, which places track mic on it.
  std::shared_ptr<RecordingTimeline> m_timeline;
  // Used by start() and stop() only, outside the queue.
  std::shared_ptr<MicCapture> m_mic;
  std::shared_ptr<SystemAudioTap> m_tap;
  std::optional<QCoro::Task<void>> m_micWarningsTask;

  // Everything below lives on m_queue.
  BufferHandler m_onBuffer;
  std::unique_ptr<LevelThrottle> m_throttle;
  CaptureSummary m_summary;
  AudioLevels m_latest;
  // Since when the computer's audio counts for the silent-run note: the start, then the
  // beginning of the recording.
  std::chrono::steady_clock::time_point m_heardSince;
  bool m_filling = false;
  // When the computer's audio last came; without it for a second, its level is none.
  std::chrono::steady_clock::time_point m_lastSystemAudioAt;
  bool m_systemHeardSound = false;
  std::optional<AudioFormat> m_systemFormat;
  LostFrames m_systemLostFrames{"computer-audio"};
  bool m_started = false;
  bool m_stopped = false;
  std::optional<CaptureSummary> m_finalSummary;
  // Started and not stopped, for isRunning() off the queue.
  std::atomic<bool> m_live = false;
};

} // namespace tov
