#pragma once

#include "TovEngine/MeetingActionError.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class BriefingRunner;
class OutlineRunner;
class TitleRegenerateResult;
struct NoteVersionRecord;
enum class DetailLevel;
enum class NoteForm;
enum class OutputLanguage;

// The commands the interface runs on one meeting that need the store and the runners:
// save an edited note, switch the current version, regenerate the notes, complete the
// outline, delete the meeting. Built whenever a command runs; no state of its own.
//
// Main thread. saveEditedNote(), switchNoteVersion() and deleteMeeting() block on the
// store; regenerateNotes() and completeOutline() suspend while the runner works and resume
// on the calling thread. Nothing throws: failures come back as values.
class MeetingActions {
public:
  struct Services {
    std::shared_ptr<AppDatabase> database;
    QString rootDirectory;
    // Borrowed from the engine, which outlives every command; may be null where a caller
    // never regenerates, completes or cancels.
    BriefingRunner* briefing = nullptr;
    OutlineRunner* outline = nullptr;
    // Removes a meeting's folder (an absolute path); throws tov::Error when it cannot.
    // removeItemIfExists() in production.
    std::function<void(const QString& folder)> removeDirectory;
    std::function<QDateTime()> now;
  };

  explicit MeetingActions(Services services);

  // The edit as a new current version based on `base` (its form, detail level and model;
  // no template name). emptyBody for a blank body; failed "保存失败：…" otherwise.
  [[nodiscard]] std::optional<MeetingActionError> saveEditedNote(const NoteVersionRecord& base,
                                                                 const QString& body) const;
  // failed "切换版本失败：…" when the version or its meeting is gone.
  [[nodiscard]] std::optional<MeetingActionError> switchNoteVersion(const NoteVersionRecord& version) const;
  // Queues a manual notes job; a refusal text, or none when queued. A template id that no
  // longer names a live template refuses at once, without the runner; the runner's own
  // refusal comes back in its display form (CoreMessageText).
  [[nodiscard]] QCoro::Task<std::optional<QString>> regenerateNotes(
      QString meetingID, NoteForm form, DetailLevel detail, QString providerConfigID,
      std::optional<QString> promptTemplateID, std::optional<OutputLanguage> outputLanguage) const;
  // The user's outline completion; the runner's refusal in its display form, or none when
  // queued.
  [[nodiscard]] QCoro::Task<std::optional<QString>> completeOutline(QString meetingID, bool reset) const;
  // Marks the meeting deleted, then removes its folder (after the store's write has
  // ended), then starts cancelling its notes and outline work without waiting for it.
  // recording for a meeting being recorded (nothing removed); failed "❌ 删除失败：…" for a
  // missing meeting, a store error, or a folder that could not be removed (the meeting is
  // deleted then, what is left of the folder stays).
  [[nodiscard]] std::optional<MeetingActionError> deleteMeeting(const QString& meetingID) const;

  // The message after a title run; none for a rename or a busy runner.
  [[nodiscard]] static std::optional<QString> titleRegenerateMessage(const TitleRegenerateResult& result);

  // Removes the item at `path` when there is one, a folder with everything in it; a link
  // is removed itself, never what it points at. Missing is success. Throws tov::Error.
  static void removeItemIfExists(const QString& path);

private:
  Services m_services;
};

} // namespace tov
