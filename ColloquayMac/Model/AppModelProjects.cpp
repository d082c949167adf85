// Projects, moves and the undo banner of the application model.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Knowledge/TextReplacer.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"
#include "TovEngine/SyncRequest.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/ProjectStoreError.h"
#include "TovStore/Errors/ReplacementStoreError.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QPointer>
#include <QUuid>

#include <chrono>

namespace tov {

namespace {

using namespace std::chrono_literals;

// Writes project and meeting changes to the store and offers some of them back through a single
// undo banner. Deleting a project and moving a meeting run on the calling thread and turn
// exceptions into error text, while a name replacement and its undo run on a worker thread and
// check that the model still exists before they touch it again. An undo travels as a closure that
// holds the store and the undo record. m_replacementsBeingUndone tells a later offer which runs
// are still being taken back.
constexpr auto undoToastLifetime = 8s;

// Clears the banner `id` after its lifetime unless a newer one replaced it meanwhile.
QCoro::Task<void> expireUndoToast(QPointer<AppModel> model, QUuid id, const MonotonicClock* clock,
                                  CancelToken lifetime) {
  try {
    co_await sleepFor(undoToastLifetime, lifetime, *clock);
  } catch (const CancelledError&) {
    co_return; // the model is going
  }
  // If banner A appears at 0 s and B replaces it at 5 s, A's wait ends at 8 s, finds B's id and
  // leaves B alone; B goes at 13 s.
  if (model && model->undoToast() && model->undoToast()->id == id)
    model->setUndoToast(std::nullopt);
}

} // namespace

void AppModel::deleteProject(const QString& projectID) {
  try {
    m_environment.engine->database()->deleteProject(projectID, now());
  } catch (const std::exception& error) {
    setErrorMessage(projectErrorText(error));
    // A failed delete leaves the selection as it was.
    return;
  }
  // Only a selection of a single item is cleared; one of several items stays, even with this
  // project among them.
  if (m_sidebarSelections.size() == 1 && m_sidebarSelections.begin()->projectID() == projectID)
    setSidebarSelections({});
}

void AppModel::moveMeeting(const QString& meetingID, const QString& targetProjectID,
                           bool moveKnowledge) {
  try {
    m_environment.engine->database()->moveMeetingToProject(meetingID, targetProjectID,
                                                           moveKnowledge, now());
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "moving meeting" << meetingID << "failed:" << error.what();
    setErrorMessage(localized("移动会议失败"));
  }
}

// notFound leaves the switch and shares the general text with exceptions of other types.
QString AppModel::projectErrorText(const std::exception& error) {
  if (const auto* projectError = dynamic_cast<const ProjectStoreError*>(&error)) {
    switch (projectError->errorCase()) {
    case ProjectStoreErrorCase::emptyName:
      return localized("项目名称不能为空");
    case ProjectStoreErrorCase::systemProject:
      return localized("「未分类」不能改名或删除");
    case ProjectStoreErrorCase::notFound:
      break;
    }
  }
  return localized("保存项目失败");
}

// Each call makes a new id, so showing the same message twice still gives two distinct banners,
// and the first one's timer cannot clear the second.
void AppModel::showUndoToast(const QString& message, std::function<void()> undo) {
  const QUuid id = QUuid::createUuid();
  setUndoToast(UndoToast{.id = id, .message = message, .undo = std::move(undo)});
  const QPointer<AppModel> self(this); // named: see the loops on coroutine arguments
  (void)expireUndoToast(self, id, m_clock, m_lifetime);
}

// The closure holds the model weakly and may outlive it: it then stamps the undo with the current
// UTC time, and a failure is only logged. Standard exceptions from `takeBack` stop here and do not
// reach whoever runs the undo.
std::function<void()> AppModel::undoAction(std::function<void(const QDateTime& now)> takeBack) {
  return [model = QPointer<AppModel>(this), takeBack = std::move(takeBack)] {
    const QDateTime when = model ? model->now() : QDateTime::currentDateTimeUtc();
    try {
      takeBack(when);
    } catch (const std::exception& error) {
      qCWarning(modelLog) << "an undo failed:" << error.what();
      if (model)
        model->setErrorMessage(localized("撤销失败"));
    }
  };
}

// The closure owns a share of the store, so it needs neither the model nor the engine to run.
std::function<void()> AppModel::undoSedimentStatusChange(SedimentUndo undo) {
  return undoAction([database = m_environment.engine->database(), undo = std::move(undo)](
                        const QDateTime& now) { database->undoSediment(undo, now); });
}

// Not a coroutine itself: the references are copied into the parameters of replaceInBackground()
// before this returns, so the caller's objects need not outlive the call.
QCoro::Task<void> AppModel::applyNameReplacement(const SyncRequest& request,
                                                 const QList<ReplacementRule>& rules,
                                                 const QList<MeetingSyncPreview>& previews) {
  const QPointer<AppModel> self(this);
  return replaceInBackground(self, request, rules, previews);
}

QCoro::Task<void> AppModel::replaceInBackground(QPointer<AppModel> model, SyncRequest request,
                                                QList<ReplacementRule> rules,
                                                QList<MeetingSyncPreview> previews) {
  // A rename may rewrite hundreds of meetings: the write runs on a worker thread. This
  // frame keeps the engine alive until the result is back, so that the engine never ends
  // on the worker (its actors must be stopped from a thread that runs events).
  const std::shared_ptr<EngineEnvironment> engine = model->m_environment.engine;
  // `service` is a bare pointer into the engine that this frame holds. The time is read here
  // because the worker gets nothing of the model, which must exist when this coroutine starts.
  auto apply = [service = &engine->replacements(), request = std::move(request),
                rules = std::move(rules), previews = std::move(previews), when = model->now()] {
    return service->apply(request, rules, previews, when);
  };
  // Stays empty when the worker throws, which is how the end of the function tells failure from
  // success.
  std::optional<ReplacementUndo> applied;
  // The store takes a failed replacement back before it reports; only when that failed too
  // is something left, which the next start takes back.
  const char* failure = QT_TRANSLATE_NOOP("Colloquay", "替换失败，未做任何修改");
  try {
    applied = co_await onWorkerThread(std::move(apply));
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "applying a replacement failed:" << error.what();
    if (const auto* refused = dynamic_cast<const ReplacementStoreError*>(&error);
        refused && refused->errorCase() == ReplacementStoreError::Case::takeBackPending)
      failure = QT_TRANSLATE_NOOP("Colloquay", "替换失败，已做的修改将在下次启动时撤回");
  }
  if (!model)
    co_return;
  if (applied)
    model->offerReplacementUndo(std::move(*applied));
  else
    model->setErrorMessage(localized(failure));
}

void AppModel::offerReplacementUndo(ReplacementUndo undo) {
  if (undo.isEmpty())
    return;
  // An undo can be non-empty without a changed meeting and then gets the general text; with 3
  // changed meetings the second text shows 3.
  const QString message = undo.changedMeetings.isEmpty()
                              ? localized("已更新待办负责人 / 观点持有人")
                              : localized("已更新 %lld 场会议", undo.changedMeetings.size());
  const std::shared_ptr<AppDatabase> database = m_environment.engine->database();
  const QString runID = undo.runID;
  // A copy taken on the model's side, since the set may change while the worker runs.
  const QStringList undoing(m_replacementsBeingUndone.cbegin(), m_replacementsBeingUndone.cend());
  const QDateTime offeredAt = now();
  // Named: see the loops on coroutine arguments.
  (void)noteReplacementOffered(database, runID, undoing, offeredAt);
  showUndoToast(message, [model = QPointer<AppModel>(this), database, undo = std::move(undo)] {
    const QDateTime when = model ? model->now() : QDateTime::currentDateTimeUtc();
    // Entered before the undo starts, so a replacement offered while it runs passes this run's id
    // to the store as well.
    if (model)
      model->m_replacementsBeingUndone.insert(undo.runID);
    (void)undoReplacementInBackground(model, database, undo, when);
  });
}

QCoro::Task<void> AppModel::noteReplacementOffered(std::shared_ptr<AppDatabase> database,
                                                   QString runID, QStringList undoing,
                                                   QDateTime when) {
  // The frame keeps the store; the worker only borrows it, so that it never ends there.
  const AppDatabase* store = database.get();
  auto note = [store, runID, undoing, when] {
    store->noteReplacementOffered(runID, undoing, when);
  };
  // A failure here is only logged: the banner does not wait for the note and is shown either way.
  try {
    co_await onWorkerThread(std::move(note));
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "the offer of a replacement's undo could not be noted:" << error.what();
  }
}

QCoro::Task<void> AppModel::undoReplacementInBackground(QPointer<AppModel> model,
                                                        std::shared_ptr<AppDatabase> database,
                                                        ReplacementUndo undo, QDateTime when) {
  const AppDatabase* store = database.get();
  // `undo` is borrowed from this coroutine's own parameter, which lives in the frame across the
  // await, so the record is not copied again.
  auto takeBack = [store, &undo, when] { store->undoReplacements(undo, when); };
  try {
    co_await onWorkerThread(std::move(takeBack));
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "an undo failed:" << error.what();
    if (model)
      model->setErrorMessage(localized("撤销失败"));
  }
  // Reached after success and failure alike, so a failed undo does not leave its run marked as
  // being undone.
  if (model)
    model->m_replacementsBeingUndone.remove(undo.runID);
}

} // namespace tov
