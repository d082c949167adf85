// Suspension and resumption of a running recording's capture. captureGeneration keeps a
// late resumption away from a recording that has moved on: every suspension and every stop
// of a recording adds one.
#include "TovEngine/Recording/RecordingSession.h"

#include "TovAudio/CaptureError.h"
#include "TovEngine/Recording/BufferRouter.h"

namespace tov {

QCoro::Task<void> RecordingSession::settleSuspension() {
  if (!m_suspensionTask)
    co_return;
  const QPointer<RecordingSession> self(this);
  const Suspension suspension = *m_suspensionTask;
  const CaptureSummary summary = co_await suspension.task;
  if (!self)
    co_return;
  if (m_suspensionTask && m_suspensionTask->id == suspension.id) {
    m_suspensionTask.reset();
    m_router->setSystemPaused(true);
    accumulateSummary(summary);
  }
}

QCoro::Task<void> RecordingSession::suspendCapture() {
  if (m_phase.kind != RecordingPhase::Kind::recording)
    co_return;
  const QPointer<RecordingSession> self(this);
  if (m_suspensionTask) {
    co_await settleSuspension();
    co_return;
  }
  if (m_isSuspended && !m_resumptionTask)
    co_return;
  ++m_captureGeneration;
  setSuspended(true);
  invalidateCapture();
  const std::shared_ptr<AudioCapture> held = std::exchange(m_capture, nullptr);
  std::optional<SharedTask<void>> pending;
  if (m_resumptionTask)
    pending = m_resumptionTask->task;

  auto stopTask = [](QPointer<RecordingSession> session, std::shared_ptr<AudioCapture> capture,
                     std::optional<SharedTask<void>> resumption) -> QCoro::Task<CaptureSummary> {
    if (resumption) {
      try {
        co_await *resumption;
      } catch (...) {
        // The resumption's failure is its own caller's business.
      }
    }
    // A resumption that started a capture meanwhile left it held: that one is stopped.
    if (session && session->m_capture)
      capture = std::exchange(session->m_capture, nullptr);
    if (session)
      session->invalidateCapture();
    if (!capture)
      co_return CaptureSummary{};
    co_return co_await capture->stop();
  };
  m_suspensionTask = Suspension{QUuid::createUuid(),
                                SharedTask<CaptureSummary>(stopTask(self, held, pending))};
  co_await settleSuspension();
  if (!self)
    co_return;
  if (m_phase.kind == RecordingPhase::Kind::recording && m_isSuspended)
    setLevels({});
}

QCoro::Task<void> RecordingSession::resumeCapture() {
  if (m_phase.kind != RecordingPhase::Kind::recording || !m_isSuspended)
    co_return;
  const QPointer<RecordingSession> self(this);
  const QString meetingID = m_phase.meetingID;
  const CaptureMode mode = m_phase.mode;
  co_await settleSuspension();
  if (!self)
    co_return;
  if (!m_phase.isRecordingOf(meetingID) || !m_isSuspended)
    co_return;
  const std::int64_t generation = m_captureGeneration;

  if (!m_resumptionTask || m_resumptionTask->generation != generation) {
    auto startTask = [](QPointer<RecordingSession> session, CaptureMode captureMode)
        -> QCoro::Task<void> {
      if (session)
        co_await session->startCapture(captureMode);
    };
    m_resumptionTask = Resumption{QUuid::createUuid(), generation,
                                  SharedTask<void>(startTask(QPointer(this), mode))};
  }
  const Resumption resumption = *m_resumptionTask;
  std::exception_ptr failure;
  try {
    co_await resumption.task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self)
    co_return;
  const auto clearResumption = [&] {
    if (m_resumptionTask && m_resumptionTask->id == resumption.id)
      m_resumptionTask.reset();
  };
  const auto isSameRecording = [&] {
    return m_captureGeneration == generation && m_phase.isRecordingOf(meetingID);
  };
  clearResumption();
  if (failure) {
    if (isSameRecording())
      std::rethrow_exception(failure);
    co_return;
  }
  if (!isSameRecording())
    co_return;
  if (!m_captureFaulted && m_capture && m_capture->isRunning() && m_activeCaptureID) {
    const std::shared_ptr<AudioCapture> capture = m_capture;
    // The new capture hands over nothing before its recording begins, and from then on all
    // of it belongs to this recording.
    m_router->setSystemPaused(false);
    co_await capture->beginRecording();
    if (!self || !isSameRecording())
      co_return;
    if (!m_captureFaulted && m_capture == capture && !capture->levels()->isFinished()) {
      // A pause made while suspended holds from the new capture's first moment.
      if (m_isPaused)
        capture->pauseRecording();
      setSuspended(false);
      co_return;
    }
    m_router->setSystemPaused(true);
  }
  throw captureUnavailable();
}

} // namespace tov
