#pragma once

#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/CaptureHandOff.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tov {

class LevelThrottle;
class MicCaptureDriver;
class RecordingDiagnosticSink;
class RecordingTimeline;
class SerialQueue;

// The capture of the mode micOnly, and the microphone half of the combined capture: a
// record stream on the sound server's default input, every fragment brought out of the
// server's thread through a bounded hand-off and placed as track mic, in the run's first
// format, on the recording's timeline. When the input goes away it reconnects (up to four
// checks, 0.25 s apart), then retries once a second until the input is back or the capture
// stops; the timeline fills each outage with silence up to the returned stream's first
// frame, so the track keeps wall-clock time. While the input is gone its level is none.
//
// Threads: all state lives on the capture's serial queue. start() and stop() do their work
// there and resume the caller on its own thread; isRunning() answers without waiting for it.
// The buffer handler runs on the queue. Hold the capture in a std::shared_ptr (make()).
class MicCapture final : public AudioCapture, public std::enable_shared_from_this<MicCapture> {
public:
  // Seams for tests and the combined capture; anything left empty gets its default.
  struct Options {
    std::shared_ptr<RecordingDiagnosticSink> diagnostics;
    // The serial queue that owns the state; the combined capture shares its own.
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<MicCaptureDriver> driver;
    // The recording's timeline when the microphone is one track of several (the combined
    // capture's, used on the same queue); otherwise the capture keeps one of its own. Either
    // way the capture opens, places and finishes only its track mic.
    std::shared_ptr<RecordingTimeline> timeline;
    // Receives each level the capture measures, on the queue, instead of the levels stream
    // (the combined capture shows it beside the computer's).
    std::function<void(const AudioLevel&)> onLevel;
  };

  [[nodiscard]] static std::shared_ptr<MicCapture> make();
  [[nodiscard]] static std::shared_ptr<MicCapture> make(Options options);
  // Blocking: stops a capture that is still running.
  ~MicCapture() override;

  [[nodiscard]] CaptureMode mode() const override { return CaptureMode::micOnly; }
  [[nodiscard]] bool isRunning() const override;
  [[nodiscard]] std::shared_ptr<LevelStream> levels() const override { return m_levels; }
  [[nodiscard]] std::shared_ptr<WarningStream> warnings() const override { return m_warnings; }
  [[nodiscard]] std::shared_ptr<InterruptionStream> interruptions() const override {
    return m_interruptions;
  }
  // Throws CaptureError: microphoneDenied when the server refuses access; deviceUnavailable
  // when there is no usable input or no server; CancelledError after a stop or failure.
  [[nodiscard]] QCoro::Task<void> start(BufferHandler onBuffer) override;
  // The track ends at the moment of the call (the timeline's stop mark, unless the owner of
  // a shared timeline set one before), or where the server's count of its audio puts that
  // moment, within 50 ms of it: first comes what the server had recorded by then but not yet
  // handed over (waiting at most captureStopCollectionLimit). A count that ends before the
  // mark (a server held up on a busy machine has not counted its last audio yet) moves
  // nothing: the stop waits for the audio up to the mark.
  [[nodiscard]] QCoro::Task<CaptureSummary> stop() override;
  [[nodiscard]] QCoro::Task<void> beginRecording() override;
  void pauseRecording() override;
  void resumeRecording() override;

private:
  explicit MicCapture(Options options);

  // The steps below run on m_queue.
  // The stop's mark at `mark`, and how far the server has recorded the current tap.
  void markStop(std::chrono::steady_clock::time_point mark);
  // The rest of the stop once the mark is set: takes in the audio up to it (waiting until
  // `deadline` at most) and ends the capture.
  [[nodiscard]] QCoro::Task<CaptureSummary> collectAndEnd(std::chrono::steady_clock::time_point deadline);
  // Frames up to the stop's mark that have not come through yet.
  [[nodiscard]] std::uint64_t framesBeforeStopMark() const;
  // The recording begins at `mark`; the problems seen so far are forgotten and losses count
  // from here on.
  void startRecordingAccount(std::chrono::steady_clock::time_point mark);
  // Takes in what has arrived; whether the audio up to the stop's mark is all in, or none
  // can come any more.
  [[nodiscard]] bool hasCollected();
  void requireMicrophone();
  void beginCapture(BufferHandler onBuffer);
  [[nodiscard]] AudioFormat usableInputFormat(std::optional<int> attempt);
  void installTapAndStart(const AudioFormat& format);
  void drainHandOff();
  void processBuffer(CaptureHandOff::Fragment fragment, std::chrono::steady_clock::time_point now);
  void placeLostFrames(const CaptureHandOff::Fragment& fragment,
                       std::chrono::steady_clock::time_point now);
  void handleConfigurationChange();
  void reconnect(int attempt, std::uint64_t generation);
  void handleFailure(const std::exception_ptr& error, bool recoverable);
  void attemptLocalRecovery(std::uint64_t generation);
  void scheduleLocalRecovery(std::uint64_t generation);
  void warnIfOutageLong();
  void completeRecovery();
  // The returned stream's first audio is placed after `silenceFrames` of outage.
  void endOutage(std::int64_t silenceFrames);
  // The input is gone: no level until its audio is back.
  void showNoLevel();
  void showLevel(const AudioLevel& level);
  void report(const QString& text);
  CaptureSummary endCapture();
  // Sets m_running from the flags; at the end of each step that changes them.
  void publishRunning();

  std::shared_ptr<LevelStream> m_levels;
  std::shared_ptr<WarningStream> m_warnings;
  std::shared_ptr<InterruptionStream> m_interruptions;
  std::shared_ptr<RecordingDiagnosticSink> m_diagnostics;
  std::shared_ptr<SerialQueue> m_queue;
  std::function<void(const AudioLevel&)> m_onLevel;

  // Everything below is read and written on m_queue only.
  std::shared_ptr<MicCaptureDriver> m_driver;
  bool m_stopped = false;
  bool m_failed = false;
  bool m_acceptingBuffers = false;
  // The three flags above as of the end of the last step that changed them, for
  // isRunning() off the queue.
  std::atomic<bool> m_running = false;
  std::uint64_t m_configurationGeneration = 0;
  // Also written into the tap block by value, so fragments carry the generation of their tap.
  std::uint64_t m_tapGeneration = 0;
  // The input went and its audio has not come back yet; a tap is installed again (the text
  // waits for the new stream's first audio, whose gap the timeline measures).
  bool m_isInOutage = false;
  bool m_isReconnected = false;
  bool m_outageWarned = false;
  BufferHandler m_onBuffer;
  // The format of every buffer of the run: the first one installed. Later taps ask the
  // server for the same format, and the server converts from whatever the input is.
  std::optional<AudioFormat> m_targetFormat;
  // Filled on the server's thread, emptied here; made with the first tap.
  std::shared_ptr<CaptureHandOff> m_handOff;
  // Places the track; its mic line is opened with the first tap.
  std::shared_ptr<RecordingTimeline> m_timeline;
  std::unique_ptr<LevelThrottle> m_throttle;
  LostFrames m_lostFrames{"microphone"};
  // Frames of the current tap taken from the hand-off; the stop's mark in the same count.
  std::uint64_t m_tapFrames = 0;
  std::optional<std::uint64_t> m_stopMark;
  std::uint64_t m_stopMarkGeneration = 0;
  CaptureSummary m_summary;
};

} // namespace tov
