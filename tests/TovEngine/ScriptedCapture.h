#pragma once

#include "TovAudio/AudioCapture.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <vector>

namespace tov::test {

// A capture whose start and stop the test scripts: the start may wait for the test's go,
// fail, or come up not running; the beginning of a recording and the stop may wait for the
// test's go. Main thread only.
class ScriptedCapture final : public AudioCapture {
public:
  explicit ScriptedCapture(CaptureMode mode) : m_mode(mode) {}

  std::exception_ptr startError;
  bool runsAfterStart = true;
  std::shared_ptr<NewestBuffer<bool, 1>> gate;  // start waits for a value when set
  std::shared_ptr<NewestBuffer<bool, 1>> beginGate;  // beginRecording waits for a value when set
  std::shared_ptr<NewestBuffer<bool, 1>> stopGate;  // stop waits for a value when set
  CaptureSummary summary;
  int stops = 0;
  int recordingBegins = 0;
  // Each pause (false) and resume (true) of the recording, in order.
  std::vector<bool> recordingMarks;
  bool running = false;

  [[nodiscard]] CaptureMode mode() const override { return m_mode; }
  [[nodiscard]] bool isRunning() const override { return running; }
  [[nodiscard]] std::shared_ptr<LevelStream> levels() const override { return m_levels; }
  [[nodiscard]] std::shared_ptr<WarningStream> warnings() const override { return m_warnings; }
  [[nodiscard]] std::shared_ptr<InterruptionStream> interruptions() const override {
    return m_interruptions;
  }
  [[nodiscard]] QCoro::Task<void> start(BufferHandler) override {
    if (gate)
      (void)co_await gate->next();
    if (startError)
      std::rethrow_exception(startError);
    running = runsAfterStart;
  }
  [[nodiscard]] QCoro::Task<void> beginRecording() override {
    ++recordingBegins;
    if (beginGate)
      (void)co_await beginGate->next();
  }
  // Ends as a capture whose device went for good would, without a notice: it stops running
  // and its streams finish.
  void endOnItsOwn() {
    running = false;
    m_levels->finish();
    m_warnings->finish();
    m_interruptions->finish();
  }
  void pauseRecording() override { recordingMarks.push_back(false); }
  void resumeRecording() override { recordingMarks.push_back(true); }
  [[nodiscard]] QCoro::Task<CaptureSummary> stop() override {
    ++stops;
    if (stopGate)
      (void)co_await stopGate->next();
    running = false;
    m_levels->finish();
    m_warnings->finish();
    m_interruptions->finish();
    co_return summary;
  }

private:
  const CaptureMode m_mode;
  const std::shared_ptr<LevelStream> m_levels = std::make_shared<LevelStream>();
  const std::shared_ptr<WarningStream> m_warnings = std::make_shared<WarningStream>();
  const std::shared_ptr<InterruptionStream> m_interruptions =
      std::make_shared<InterruptionStream>();
};

} // namespace tov::test
