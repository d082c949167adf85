/*
 * Carries out the commands on one meeting by passing each to the database or a runner held in
 * m_services and turning the outcome into a value the interface can show. The store commands catch
 * what the database throws and return an empty optional for success. The two coroutines await a
 * runner and send its refusal through shownRefusal(). Deletion uses both sides: first the store
 * with its folder callback, then the cancellation of both runners, which is reached only when the
 * meeting is really marked deleted.
 */
#include "TovEngine/MeetingActions.h"

#include "TovCore/Support/Localized.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/TitleRunner.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Errors/NoteVersionStoreError.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/PromptTemplateRecord.h"
#include "TovStore/Records/RecordID.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tov {

namespace {

// Prefers the description() of the program's own errors, found by a dynamic cast, and falls back
// to what() read as UTF-8 for any other exception.
QString descriptionOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Error*>(&error))
    return ours->description();
  return QString::fromUtf8(error.what());
}

// The deleted meeting's work stops one runner after the other; nobody waits for it.
QCoro::Task<void> cancelMeetingWork(BriefingRunner* briefing, OutlineRunner* outline,
                                    QString meetingID) {
  // The id is taken by value because the coroutine can outlive the call that started it; the
  // runners are plain pointers and must stay alive until both cancellations have ended. A null
  // runner is skipped.
  if (briefing)
    co_await briefing->cancel(meetingID);
  if (outline)
    co_await outline->cancel(meetingID);
}

// A runner may refuse with a stored run message; the user reads its display form.
std::optional<QString> shownRefusal(const std::optional<QString>& refusal) {
  // An empty refusal means the job was queued, so it has to stay empty and not become an empty
  // text.
  if (!refusal)
    return std::nullopt;
  return CoreMessageText::display(*refusal);
}

} // namespace

// The clock is the one service given a default, in UTC; the others are used as they are passed in.
MeetingActions::MeetingActions(Services services) : m_services(std::move(services)) {
  if (!m_services.now)
    m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
}

std::optional<MeetingActionError> MeetingActions::saveEditedNote(const NoteVersionRecord& base,
                                                                 const QString& body) const {
  // The body goes to the store unchecked. A blank one comes back as the store's emptyBody case,
  // which gets its own kind so that the interface can word it; other store errors become
  // ready-made text.
  try {
    (void)m_services.database->saveNoteVersion(
        NoteVersionDraft{.meetingID = base.meetingID,
                         .source = NoteSource::manualEdit,
                         .jobID = std::nullopt,
                         .basedOnVersionID = base.id,
                         .form = base.form,
                         .detailLevel = base.detailLevel,
                         .modelName = base.modelName,
                         .body = body,
                         .promptTemplateName = std::nullopt},
        m_services.now());
    return std::nullopt;
  } catch (const NoteVersionStoreError& error) {
    if (error.errorCase() == NoteVersionStoreError::Case::emptyBody)
      return MeetingActionError::emptyBody();
    return MeetingActionError::failed(localized("保存失败：%@", error.description()));
  } catch (const std::exception& error) {
    return MeetingActionError::failed(localized("保存失败：%@", descriptionOf(error)));
  }
}

std::optional<MeetingActionError>
MeetingActions::switchNoteVersion(const NoteVersionRecord& version) const {
  try {
    m_services.database->setCurrentNoteVersion(version.id, version.meetingID, m_services.now());
    return std::nullopt;
  } catch (const std::exception& error) {
    return MeetingActionError::failed(localized("切换版本失败：%@", descriptionOf(error)));
  }
}

QCoro::Task<std::optional<QString>> MeetingActions::regenerateNotes(
    QString meetingID, NoteForm form, DetailLevel detail, QString providerConfigID,
    std::optional<QString> promptTemplateID, std::optional<OutputLanguage> outputLanguage) const {
  // Stays empty when no template id is given, and the runner is then called without a
  // customization.
  std::optional<PromptCustomization> prompt;
  if (promptTemplateID) {
    std::optional<PromptTemplateRecord> stored;
    try {
      stored = m_services.database->fetchPromptCustomization(*promptTemplateID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "cannot read prompt template" << *promptTemplateID << ":" << error.what();
    }
    // Leaves before the runner is touched, so no job is queued without the template that was asked
    // for.
    if (!stored)
      co_return localized("这个提示词模板已被删除");
    prompt = stored->customization();
  }
  Q_ASSERT_X(m_services.briefing, "MeetingActions::regenerateNotes", "no notes runner");
  // The runner checks the meeting and queues the job in one step of its own.
  QCoro::Task<std::optional<QString>> queued =
      m_services.briefing->generate(std::move(meetingID), form, detail, std::move(providerConfigID),
                                    std::move(prompt), outputLanguage);
  co_return shownRefusal(co_await std::move(queued));
}

QCoro::Task<std::optional<QString>> MeetingActions::completeOutline(QString meetingID,
                                                                    bool reset) const {
  Q_ASSERT_X(m_services.outline, "MeetingActions::completeOutline", "no outline runner");
  QCoro::Task<std::optional<QString>> queued =
      m_services.outline->requestDrain(std::move(meetingID), reset);
  co_return shownRefusal(co_await std::move(queued));
}

std::optional<MeetingActionError> MeetingActions::deleteMeeting(const QString& meetingID) const {
  // Holds meetingID by reference, so it may be called only while deleteMeeting() is still running.
  // The id is checked before the path is joined to the data folder and handed to removeDirectory.
  const auto removeFolder = [this, &meetingID](const QString& relativePath) {
    // Only an upper-case UUID names a folder of its own; anything else could name a path.
    if (!isRecordID(meetingID))
      throw Error(localized("会议编号无效"));
    m_services.removeDirectory(QDir(m_services.rootDirectory).filePath(relativePath));
  };
  // Empty means success. A failure set below can still travel past the cancellation to the final
  // return, so one call can both stop the work and report an error.
  std::optional<MeetingActionError> outcome;
  try {
    // The store marks the meeting first and calls removeFolder only once its write has
    // ended, so the folder never goes for a meeting that is still listed.
    (void)m_services.database->deleteMeeting(meetingID, m_services.now(), removeFolder);
  } catch (const MeetingDeletionError& error) {
    // Both returns in this handler leave before the cancellation, so the meeting's notes and
    // outline work goes on.
    if (error.errorCase() == MeetingDeletionError::Case::recording)
      return MeetingActionError::recording();
    return MeetingActionError::failed(localized("❌ 删除失败：%@", error.description()));
  } catch (const std::exception& error) {
    outcome = MeetingActionError::failed(localized("❌ 删除失败：%@", descriptionOf(error)));
    // A failed folder removal comes after the mark: the meeting is gone all the same.
    const std::optional<MeetingRecord> row = [&]() -> std::optional<MeetingRecord> {
      try {
        return m_services.database->fetchMeeting(meetingID);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }();
    // Example: the folder cannot be removed after the mark, so deletedAt is set, the work is
    // cancelled below and the failure text is still returned. With a store error before the mark,
    // deletedAt is empty and the call ends here.
    if (!row || !row->deletedAt)
      return outcome;
  }
  (void)cancelMeetingWork(m_services.briefing, m_services.outline, meetingID);
  return outcome;
}

std::optional<QString> MeetingActions::titleRegenerateMessage(const TitleRegenerateResult& result) {
  // The switch has no default, so a compiler can warn when a new kind is not handled; the return
  // after it covers a value outside the enumerators.
  switch (result.kind()) {
  case TitleRegenerateResult::Kind::renamed:
  case TitleRegenerateResult::Kind::busy:
    return std::nullopt;
  case TitleRegenerateResult::Kind::failed:
    return localized("重新提炼标题失败：%@", result.text());
  case TitleRegenerateResult::Kind::noLLM:
    return localized("需要大模型服务");
  }
  return std::nullopt;
}

void MeetingActions::removeItemIfExists(const QString& path) {
  // exists() follows links and is false for one whose target is gone, so isSymLink() is asked as
  // well; otherwise such a link would be taken for a missing item and stay behind.
  const QFileInfo item(path);
  if (!item.exists() && !item.isSymLink())
    return;
  // A link is an item of its own: removing it must never walk into what it points at.
  const bool removed = item.isDir() && !item.isSymLink() ? QDir(path).removeRecursively()
                                                          : QFile::remove(path);
  // removeRecursively() goes on past an item it cannot delete, so a folder may already be partly
  // emptied when this throws.
  if (!removed)
    throw Error(localized("无法删除“%@”", path));
}

} // namespace tov
