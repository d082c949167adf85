/*
 * Decides which layout a meeting's notes tab gets, purely from the values passed in. The tests in
 * make run in order of precedence and the first match wins: a job under way, then a version to
 * show, then a job that ended unfinished, then the reasons why there are no notes yet. Nothing is
 * kept between calls, so the caller must ask again whenever an input changes.
 */
#include "ColloquayMac/Notes/NotesPanelMode.h"

#include "TovCore/Notes/BriefingJobState.h"
#include "TovEngine/DisplayTexts.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QCoreApplication>

#include <algorithm>

namespace tov {

namespace {

QString notesText(const char* text) { return QCoreApplication::translate("NotesPanelMode", text); }

// There is no default label, so compiler warnings can flag a status added later; the final return
// covers a value matching no case.
bool isUnderWay(BriefingJobStatus status) {
  switch (status) {
  case BriefingJobStatus::pending:
  case BriefingJobStatus::running:
    return true;
  case BriefingJobStatus::partial:
  case BriefingJobStatus::cancelled:
  case BriefingJobStatus::failed:
  case BriefingJobStatus::completed:
    return false;
  }
  return false;
}

// A completed job is false here and in isUnderWay, so it yields neither progress nor an issue.
bool endedUnfinished(BriefingJobStatus status) {
  switch (status) {
  case BriefingJobStatus::partial:
  case BriefingJobStatus::cancelled:
  case BriefingJobStatus::failed:
    return true;
  case BriefingJobStatus::pending:
  case BriefingJobStatus::running:
  case BriefingJobStatus::completed:
    return false;
  }
  return false;
}

// The stop reason as the user reads it, or `fallback` when the runner left none.
QString reasonText(const QString& stopReason, const char* fallback) {
  return stopReason.isEmpty() ? notesText(fallback) : CoreMessageText::display(stopReason);
}

} // namespace

std::optional<NoteVersionRecord>
NotesPanelMode::displayedVersion(const QList<NoteVersionRecord>& versions,
                                 const std::optional<QString>& selectedVersionID) {
  // A picked id that is no longer in the list falls through to the current version instead of
  // showing nothing.
  if (selectedVersionID) {
    const auto picked = std::find_if(versions.begin(), versions.end(), [&](const NoteVersionRecord& v) {
      return v.id == *selectedVersionID;
    });
    if (picked != versions.end())
      return *picked;
  }
  const auto current = std::find_if(versions.begin(), versions.end(),
                                    [](const NoteVersionRecord& v) { return v.isCurrent; });
  if (current != versions.end())
    return *current;
  // Nothing sorts here: this is the newest version only if the caller passes the list newest
  // first.
  if (!versions.isEmpty())
    return versions.first();
  return std::nullopt;
}

NotesPanelMode NotesPanelMode::make(const MeetingSnapshot& snapshot,
                                    const std::optional<MeetingNotes>& notes,
                                    const std::optional<BriefingProgress>& progress,
                                    qsizetype languageModelCount,
                                    const std::optional<QString>& selectedVersionID) {
  const std::optional<StoredBriefingJob> job = notes ? notes->latestJob : std::nullopt;
  if (job && isUnderWay(job->state.status)) {
    // The progress is application-wide and may belong to another meeting, so it is shown only when
    // the ids match.
    if (progress && progress->meetingID == job->meetingID)
      return generating(progress);
    return generating(std::nullopt);
  }

  const std::optional<NoteVersionRecord> shown =
      displayedVersion(notes ? notes->versions : QList<NoteVersionRecord>(), selectedVersionID);
  if (shown) {
    std::optional<QString> issue;
    // With a failed job from 10:00, a version from 09:00 carries the issue and one from 11:00 does
    // not; equal times give none.
    if (job && endedUnfinished(job->state.status) && job->createdAt > shown->createdAt)
      issue = reasonText(job->state.stopReason, "最近一次生成未完成");
    return ready(*shown, std::move(issue));
  }
  if (job && endedUnfinished(job->state.status))
    return stopped(reasonText(job->state.stopReason, "纪要生成未完成"));

  const bool transcribing =
      std::any_of(snapshot.chunks.begin(), snapshot.chunks.end(), [](const AudioChunkRecord& chunk) {
        return chunk.status == ChunkStatus::pending || chunk.status == ChunkStatus::transcribing;
      });
  const bool live = snapshot.meeting.status == MeetingStatus::recording ||
                    snapshot.meeting.status == MeetingStatus::finishing;
  // This comes before the empty check, because a meeting still recording may simply have no
  // segments yet.
  if (live || transcribing)
    return of(Kind::waitingTranscription);
  if (snapshot.segments.isEmpty())
    return of(Kind::noContent);
  if (languageModelCount == 0)
    return of(Kind::noLLMConfig);
  return of(Kind::notGenerated);
}

} // namespace tov
