#pragma once

#include "TovAudio/AudioCapture.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tov::test {

// A real capture whose every buffer passes through `around` on the capture's own thread,
// which hands it on with the capture's handler: for tests and benchmarks that time the
// capture's thread or hold it up.
class BufferWrappingCapture final : public AudioCapture {
public:
  using Around = std::function<void(Track, PcmBuffer, const BufferHandler& onward)>;

  BufferWrappingCapture(std::shared_ptr<AudioCapture> inner, Around around)
      : m_inner(std::move(inner)), m_around(std::move(around)) {}

  [[nodiscard]] CaptureMode mode() const override { return m_inner->mode(); }
  [[nodiscard]] bool isRunning() const override { return m_inner->isRunning(); }
  [[nodiscard]] std::shared_ptr<LevelStream> levels() const override { return m_inner->levels(); }
  [[nodiscard]] std::shared_ptr<WarningStream> warnings() const override {
    return m_inner->warnings();
  }
  [[nodiscard]] std::shared_ptr<InterruptionStream> interruptions() const override {
    return m_inner->interruptions();
  }
  [[nodiscard]] QCoro::Task<void> start(BufferHandler onBuffer) override {
    BufferHandler wrapped = [around = m_around, onBuffer = std::move(onBuffer)](Track track,
                                                                               PcmBuffer buffer) {
      around(track, std::move(buffer), onBuffer);
    };
    co_await m_inner->start(std::move(wrapped));
  }
  [[nodiscard]] QCoro::Task<CaptureSummary> stop() override { co_return co_await m_inner->stop(); }
  [[nodiscard]] QCoro::Task<void> beginRecording() override {
    co_await m_inner->beginRecording();
  }
  void pauseRecording() override { m_inner->pauseRecording(); }
  void resumeRecording() override { m_inner->resumeRecording(); }

private:
  const std::shared_ptr<AudioCapture> m_inner;
  const Around m_around;
};

} // namespace tov::test
