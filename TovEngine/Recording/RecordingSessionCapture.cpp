// The capture supervision of RecordingSession: making, starting, verifying, watching and
// dropping a capture, routing its buffers and pausing a recording.
#include "TovEngine/Recording/RecordingSession.h"

#include "TovAudio/CaptureError.h"
#include "TovEngine/Recording/BufferRouter.h"

namespace tov {

QCoro::Task<void> RecordingSession::startCapture(CaptureMode mode) {
  const QPointer<RecordingSession> self(this);
  // No declarations in conditions around an await: g++ 12 destroys them on the wrong frame.
  const std::shared_ptr<AudioCapture> held = std::exchange(m_capture, nullptr);
  invalidateCapture();
  CaptureSummary heldSummary;
  if (held)
    heldSummary = co_await held->stop();
  if (!self)
    co_return;
  accumulateSummary(heldSummary);
  const std::shared_ptr<AudioCapture> capture = m_dependencies.makeCapture(mode);
  const QUuid id = QUuid::createUuid();
  m_activeCaptureID = id;
  m_captureFaulted = false;
  setCaptureWarning({});
  watchCapture(capture, id);

  // The callback holds the router, not the session: it runs on the capture's threads. Named
  // here: g++ 12 mishandles a temporary of this kind inside the co_await operand.
  AudioCapture::BufferHandler onBuffer = [router = m_router](Track track, PcmBuffer buffer) {
    router->route(track, std::move(buffer));
  };
  std::exception_ptr failure;
  try {
    co_await capture->start(std::move(onBuffer));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) {
    // Nobody is left to take the capture.
    (void)co_await capture->stop();
    co_return;
  }
  if (!failure) {
    if (m_activeCaptureID != id)
      failure = std::make_exception_ptr(CancelledError());
    else if (m_captureFaulted || !capture->isRunning())
      failure = std::make_exception_ptr(captureUnavailable());
  }
  if (failure) {
    if (m_activeCaptureID == id)
      invalidateCapture();
    (void)co_await capture->stop();
    std::rethrow_exception(failure);
  }
  m_capture = capture;
}

QCoro::Task<void> RecordingSession::stopCapture() {
  const QPointer<RecordingSession> self(this);
  invalidateCapture();
  const std::shared_ptr<AudioCapture> held = std::exchange(m_capture, nullptr);
  if (held)
    (void)co_await held->stop();
  if (!self)
    co_return;
  (void)m_router->detach();
  setLevels({});
  setCaptureWarning({});
}

void RecordingSession::invalidateCapture() {
  m_activeCaptureID.reset();
  m_interruptionToken.cancel();
  m_levelsToken.cancel();
  m_warningsToken.cancel();
}

void RecordingSession::watchCapture(const std::shared_ptr<AudioCapture>& capture,
                                    const QUuid& id) {
  const QPointer<RecordingSession> self(this);
  m_interruptionToken = CancelToken();
  m_levelsToken = CancelToken();
  m_warningsToken = CancelToken();
  followInterruptions(self, capture->interruptions(), id, m_interruptionToken);
  follow(self, capture->levels(), id, m_levelsToken,
         [](RecordingSession& session, AudioLevels update) {
           // Tracks missing from the update keep their level.
           AudioLevels merged = session.m_levels;
           for (const auto& [track, level] : update)
             merged[track] = level;
           session.setLevels(std::move(merged));
         });
  follow(self, capture->warnings(), id, m_warningsToken,
         [](RecordingSession& session, QString warning) {
           session.setCaptureWarning(std::move(warning));
         });
}

template <typename Stream, typename Apply>
QCoro::Task<void> RecordingSession::follow(QPointer<RecordingSession> self,
                                           std::shared_ptr<Stream> stream, QUuid id,
                                           CancelToken token, Apply apply) {
  for (;;) {
    typename decltype(stream->next(token))::value_type value;
    try {
      value = co_await stream->next(token);
    } catch (const CancelledError&) {
      co_return;
    }
    if (!value || token.isCancelled() || !self || self->m_activeCaptureID != id)
      co_return;
    apply(*self, std::move(*value));
  }
}

QCoro::Task<void> RecordingSession::followInterruptions(
    QPointer<RecordingSession> self, std::shared_ptr<AudioCapture::InterruptionStream> stream,
    QUuid id, CancelToken token) {
  for (;;) {
    std::optional<CaptureInterruption> event;
    try {
      event = co_await stream->next(token);
    } catch (const CancelledError&) {
      co_return;
    }
    if (!event)
      co_return;
    if (token.isCancelled() || !self || self->m_activeCaptureID != id || self->m_captureFaulted ||
        !self->m_captureInterruptionHandler)
      continue;
    self->m_captureFaulted = true;
    self->m_router->setSystemPaused(true);
    if (self->m_phase.kind == RecordingPhase::Kind::recording && !self->m_isSuspended)
      self->m_captureInterruptionHandler(self->m_phase.meetingID, *event);
  }
}

void RecordingSession::pause() {
  if (m_phase.kind != RecordingPhase::Kind::recording || m_isPaused)
    return;
  // A moment of the capture's timeline, as the begin and the stop are: every track pauses at
  // the same frame of recorded time, whatever of it is still on its way.
  if (m_capture)
    m_capture->pauseRecording();
  setPaused(true);
}

void RecordingSession::resume() {
  if (m_phase.kind != RecordingPhase::Kind::recording || !m_isPaused)
    return;
  if (m_capture)
    m_capture->resumeRecording();
  setPaused(false);
}

bool RecordingSession::isCaptureLive() const {
  return m_capture && m_capture->isRunning() && m_activeCaptureID && !m_captureFaulted &&
         !m_isSuspended;
}

void RecordingSession::routeBuffer(Track track, PcmBuffer buffer) {
  m_router->route(track, std::move(buffer));
}

void RecordingSession::setCaptureInterruptionHandler(InterruptionHandler handler) {
  m_captureInterruptionHandler = std::move(handler);
}

} // namespace tov
