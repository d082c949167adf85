// The application model's actions on the transcription queue, the notes and the outline of
// one meeting. Each hands the request to the engine in a task of its own and shows a
// refusal in `errorMessage`; none waits for the work.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingActionError.h"
#include "TovEngine/MeetingActions.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/NoteVersionRecord.h"

#include <QPointer>

namespace tov {

namespace {

// The meeting commands over the model's engine, removing folders as the views expect.
MeetingActions meetingActions(const AppEnvironment& environment, std::function<QDateTime()> now) {
  EngineEnvironment& engine = *environment.engine;
  return MeetingActions(MeetingActions::Services{.database = engine.database(),
                                                 .rootDirectory = engine.rootDirectory(),
                                                 .briefing = &engine.briefing(),
                                                 .outline = &engine.outline(),
                                                 .removeDirectory = MeetingActions::removeItemIfExists,
                                                 .now = std::move(now)});
}

// Awaits `request` (an engine call answering a refusal text or none) and shows a refusal,
// passed through `display`, on the model while it exists. The engine outlives the call:
// the task holds it.
template <typename Request, typename Display>
QCoro::Task<void> showRefusal(QPointer<AppModel> model, std::shared_ptr<EngineEnvironment> engine,
                              Request request, Display display) {
  std::optional<QString> refusal;
  try {
    refusal = co_await request(*engine);
  } catch (const CancelledError&) {
    co_return;
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "an engine request failed:" << error.what();
    co_return;
  }
  if (refusal && model)
    model->setErrorMessage(display(*refusal));
}

// Awaits an engine call that reports nothing.
template <typename Request>
QCoro::Task<void> runQuietly(std::shared_ptr<EngineEnvironment> engine, Request request) {
  try {
    co_await request(*engine);
  } catch (const CancelledError&) {
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "an engine request failed:" << error.what();
  }
}

QString asStored(const QString& text) {
  return text;
}

} // namespace

// The coroutines get named arguments only: g++ 12 destroys a temporary argument twice.

void AppModel::resumeTranscription() {
  auto request = [](EngineEnvironment& e) { return e.queue().resume(); };
  (void)runQuietly(m_environment.engine, std::move(request));
}

void AppModel::retryFailedChunk(const QString& chunkID) {
  try {
    (void)m_environment.engine->database()->retryFailedChunk(chunkID, now());
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "retrying chunk" << chunkID << "failed:" << error.what();
  }
  auto request = [](EngineEnvironment& e) { return e.queue().kick(); };
  (void)runQuietly(m_environment.engine, std::move(request));
}

void AppModel::regenerateNotes(const QString& meetingID, NoteForm form, DetailLevel detail,
                               const QString& providerConfigID,
                               const std::optional<QString>& promptTemplateID,
                               OutputLanguage language) {
  const QPointer<AppModel> self(this);
  auto request = [actions = meetingActions(m_environment, m_now), meetingID, form, detail,
                  providerConfigID, promptTemplateID, language](EngineEnvironment&) {
    return actions.regenerateNotes(meetingID, form, detail, providerConfigID, promptTemplateID,
                                   language);
  };
  // The command's refusals are shown as they are.
  (void)showRefusal(self, m_environment.engine, std::move(request), asStored);
}

void AppModel::resumeNotesGeneration(const QString& meetingID) {
  const QPointer<AppModel> self(this);
  auto request = [meetingID](EngineEnvironment& e) { return e.briefing().resume(meetingID); };
  (void)showRefusal(self, m_environment.engine, std::move(request), CoreMessageText::display);
}

void AppModel::cancelNotesGeneration(const QString& meetingID) {
  auto request = [meetingID](EngineEnvironment& e) { return e.briefing().cancel(meetingID); };
  (void)runQuietly(m_environment.engine, std::move(request));
}

void AppModel::runOutline(const QString& meetingID, bool reset) {
  const QPointer<AppModel> self(this);
  auto request = [meetingID, reset](EngineEnvironment& e) {
    return e.outline().requestDrain(meetingID, reset);
  };
  (void)showRefusal(self, m_environment.engine, std::move(request), CoreMessageText::display);
}

void AppModel::cancelOutline(const QString& meetingID) {
  auto request = [meetingID](EngineEnvironment& e) { return e.outline().cancel(meetingID); };
  (void)runQuietly(m_environment.engine, std::move(request));
}

bool AppModel::saveEditedNotes(const NoteVersionRecord& base, const QString& text) {
  const std::optional<MeetingActionError> error =
      meetingActions(m_environment, m_now).saveEditedNote(base, text);
  if (!error)
    return true;
  switch (error->kind()) {
  case MeetingActionError::Kind::emptyBody:
    setErrorMessage(localized("纪要不能为空"));
    break;
  case MeetingActionError::Kind::failed:
  case MeetingActionError::Kind::recording:
    setErrorMessage(error->description());
    break;
  }
  return false;
}

void AppModel::switchNoteVersion(const NoteVersionRecord& version) {
  const std::optional<MeetingActionError> error =
      meetingActions(m_environment, m_now).switchNoteVersion(version);
  if (!error)
    return;
  switch (error->kind()) {
  case MeetingActionError::Kind::failed:
    setErrorMessage(error->description());
    break;
  case MeetingActionError::Kind::emptyBody:
  case MeetingActionError::Kind::recording:
    break;
  }
}

} // namespace tov
