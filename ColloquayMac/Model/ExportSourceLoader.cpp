/*
 * Turns an export request into a bundle of plain values, so that later steps need no store access.
 * `load` checks the project and every requested meeting first, then gathers meeting content, the
 * project's library and the naming context. `countFiles` repeats the same checks but only adds up
 * numbers, which makes it the cheaper call. The two share `projectMeetings`, `distinctSorted` and
 * `holdsLiveRecording`; a change to what `load` selects has to be matched in `countFiles`, or the
 * count drifts from the files planned.
 */
#include "ColloquayMac/Model/ExportSourceLoader.h"

#include "ColloquayMac/Model/ExportError.h"
#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovCore/Support/StoredText.h"
#include "TovExport/ExportDateFormatter.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/TodoRecord.h"
#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Values/StoredOutline.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace tov {
namespace {

// The labels are fixed text and do not pass through `localized`. The switch has no default, so
// compilers can warn when a new source is added without a label.
QString sourceLabel(NoteSource source) {
  switch (source) {
  case NoteSource::automatic:
    return QStringLiteral("自动生成");
  case NoteSource::regenerated:
    return QStringLiteral("重新生成");
  case NoteSource::manualEdit:
    return QStringLiteral("手动编辑");
  case NoteSource::nameUpdate:
    return QStringLiteral("人名更新");
  case NoteSource::correction:
    return QStringLiteral("纠错");
  }
  return {};
}

// The alive meetings of the project, newest start first.
QList<MeetingRecord> projectMeetings(const AppDatabase& database, const QString& projectID) {
  // Filters without sorting: the order is the one `fetchMeetings` returns.
  QList<MeetingRecord> meetings;
  for (MeetingRecord& meeting : database.fetchMeetings()) {
    if (meeting.projectID == projectID && !meeting.deletedAt)
      meetings.append(std::move(meeting));
  }
  return meetings;
}

// Without repeats, ascending by plain UTF-16 comparison.
QStringList distinctSorted(const QStringList& ids) {
  // `std::unique` drops only neighbouring repeats, so the sort has to come first: b, a, b becomes
  // a, b, b and then a, b.
  QStringList sorted = ids;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

// A meeting whose audio entry lists no live recordings counts as having no audio.
bool holdsLiveRecording(const AppDatabase& database, const QString& meetingID) {
  const std::optional<MeetingAudio> audio = database.fetchMeetingAudio(meetingID);
  return audio && !audio->liveRecordings.isEmpty();
}

// A meeting without a note, outline or snapshot is still exported; the matching fields just keep
// their defaults.
ExportMeeting exportMeeting(const AppDatabase& database, const MeetingRecord& meeting,
                            const QHash<QString, QStringList>& personMeetings, bool withAudio) {
  ExportMeeting result{.id = meeting.id, .title = meeting.title, .startedAt = meeting.startedAt,
                       .endedAt = meeting.endedAt, .createdAt = meeting.createdAt};
  if (const auto note = database.fetchCurrentNoteVersion(meeting.id)) {
    // Built for each note, so the label follows the system time zone at the time of the call. The
    // result reads like 手动编辑 · followed by date and minute.
    const ExportDateFormatter stamp(QStringLiteral("yyyy-MM-dd HH:mm"),
                                    QTimeZone::systemTimeZone());
    result.noteBody = note->body;
    result.noteLabel = sourceLabel(note->source) + QStringLiteral(" · ") +
                       stamp.format(note->createdAt);
  }
  if (const auto outline = database.fetchStoredOutline(meeting.id)) {
    for (const OutlineNode& node : outline->state.nodes) {
      // Stays empty for a node without an anchor, which keeps it distinct from an anchor at 0 ms.
      std::optional<std::chrono::milliseconds> anchor;
      if (node.anchorMs)
        anchor = std::chrono::milliseconds(*node.anchorMs);
      result.outline.append({.title = node.title, .anchorMs = anchor, .points = node.children});
    }
  }
  if (const auto snapshot = database.fetchMeetingSnapshot(meeting.id)) {
    for (const SegmentRecord& segment : snapshot->segments)
      result.segments.append({.startMs = std::chrono::milliseconds(segment.startMs),
                              .speaker = segment.speakerLabel,
                              .text = segment.text});
  }
  // The map leads from person to meetings, so finding the people of one meeting means scanning
  // every entry.
  for (auto it = personMeetings.begin(); it != personMeetings.end(); ++it) {
    if (it.value().contains(meeting.id))
      result.personIDs.append(it.key());
  }
  // QHash iterates in no fixed order; without the sort, the same meeting could list its people
  // differently from run to run.
  std::sort(result.personIDs.begin(), result.personIDs.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  // With audio not requested the recordings are not read at all, so false can mean either "none"
  // or "not asked for".
  result.hasAudio = withAudio && holdsLiveRecording(database, meeting.id);
  return result;
}

// Gives no title both when there is no source meeting and when its title was not found.
std::optional<QString> titleOf(const QHash<QString, QString>& titles,
                               const std::optional<QString>& meetingID) {
  if (!meetingID)
    return std::nullopt;
  const auto found = titles.constFind(*meetingID);
  if (found == titles.constEnd())
    return std::nullopt;
  return *found;
}

} // namespace

ExportSourceLoader::ExportSourceLoader(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

QString ExportSourceLoader::projectName(const QString& projectID) const {
  for (const ProjectRecord& project : m_database->fetchProjects()) {
    if (project.id == projectID)
      return project.name;
  }
  throw ExportError(ExportErrorCase::projectNotFound);
}

ExportBundle ExportSourceLoader::load(const ExportRequest& request) const {
  const AppDatabase& database = *m_database;
  // Initialising the bundle calls `projectName`, so an unknown project throws before any other
  // read.
  ExportBundle bundle{.projectName = projectName(request.projectID), .content = request.content};
  const ProjectLibrary library = database.fetchProjectLibrary(request.projectID);
  const QHash<QString, QStringList> personMeetings =
      database.fetchPersonMeetingMap(request.projectID);
  const QList<MeetingRecord> meetings = projectMeetings(database, request.projectID);
  // The pointers here and in `selected` point into `meetings`, which therefore must stay unchanged
  // until the bundle is filled.
  QHash<QString, const MeetingRecord*> byID;
  for (const MeetingRecord& meeting : meetings)
    byID.insert(meeting.id, &meeting);

  // Every id is checked before any note or transcript is read, even when the content is empty and
  // no meeting will be added. `value` returns a null pointer for an id outside the project's alive
  // meetings.
  QList<const MeetingRecord*> selected;
  for (const QString& id : distinctSorted(request.meetingIDs)) {
    const MeetingRecord* meeting = byID.value(id);
    if (meeting == nullptr)
      throw ExportError(ExportErrorCase::meetingNotFound);
    selected.append(meeting);
  }

  QHash<QString, QString> sourceTitles;
  if (request.includeSediment) {
    QSet<QString> sources;
    for (const TodoRecord& todo : library.todos) {
      if (todo.sourceMeetingID)
        sources.insert(*todo.sourceMeetingID);
    }
    for (const LearningCardRecord& card : library.cards) {
      if (card.sourceMeetingID)
        sources.insert(*card.sourceMeetingID);
    }
    for (const QString& id : sources) {
      if (const auto meeting = database.fetchMeeting(id))
        sourceTitles.insert(id, meeting->title);
    }
  }

  // With empty content the bundle carries no meetings, although their ids were checked above.
  if (!request.content.isEmpty()) {
    for (const MeetingRecord* meeting : selected)
      bundle.meetings.append(
          exportMeeting(database, *meeting, personMeetings, request.content.audio));
  }

  // Takes in the whole library, including items whose source meeting was not requested.
  if (request.includeSediment) {
    for (const PersonRecord& person : library.people)
      bundle.people.append({.id = person.id, .name = person.name, .aliases = person.aliases,
                            .role = person.role, .organization = person.organization,
                            .note = person.note, .createdAt = person.createdAt,
                            .meetingIDs = personMeetings.value(person.id)});
    for (const TodoRecord& todo : library.todos) {
      ExportTodo item{.id = todo.id, .task = todo.task, .owner = todo.ownerText,
                      .due = todo.dueText, .isDone = todo.status == TodoStatus::done,
                      .note = todo.note, .sourceMeetingID = todo.sourceMeetingID,
                      .sourceTitle = titleOf(sourceTitles, todo.sourceMeetingID),
                      .sourceTime = todo.sourceTimeText, .createdAt = todo.createdAt};
      for (const TodoSubtask& subtask : todo.subtasks)
        item.subtasks.append({.text = subtask.text, .done = subtask.done});
      bundle.todos.append(std::move(item));
    }
    for (const LearningCardRecord& card : library.cards)
      // A card type is stored as its display label.
      bundle.cards.append({.id = card.id, .type = toStored(card.type), .title = card.title,
                           .summary = card.summary, .holder = card.holder,
                           .reusableLine = card.reusableLine, .tags = card.tags,
                           .sourceMeetingID = card.sourceMeetingID,
                           .sourceTitle = titleOf(sourceTitles, card.sourceMeetingID),
                           .sourceTime = card.sourceTimeText, .createdAt = card.createdAt});
  }

  // From everything the project holds, so that a name does not depend on the selection.
  ExportNamingContext naming;
  // Filled even when sediment or meeting content is left out: with 2 of 10 meetings requested, all
  // 10 are listed here.
  for (const MeetingRecord& meeting : meetings)
    naming.meetings.append({.id = meeting.id, .title = meeting.title,
                            .createdAt = meeting.createdAt, .startedAt = meeting.startedAt});
  for (const PersonRecord& person : library.people)
    naming.people.append({.id = person.id, .title = person.name, .createdAt = person.createdAt});
  for (const TodoRecord& todo : library.todos)
    naming.todos.append({.id = todo.id, .title = todo.task, .createdAt = todo.createdAt});
  for (const LearningCardRecord& card : library.cards)
    naming.cards.append({.id = card.id, .title = card.title, .createdAt = card.createdAt});
  bundle.naming = std::move(naming);
  return bundle;
}

int ExportSourceLoader::countFiles(const ExportRequest& request) const {
  // Called only for its exception, so that a missing project is reported before a missing meeting,
  // as in `load`.
  const AppDatabase& database = *m_database;
  (void)projectName(request.projectID);
  QSet<QString> projectIDs;
  for (const MeetingRecord& meeting : projectMeetings(database, request.projectID))
    projectIDs.insert(meeting.id);
  // Repeats are removed before counting, since `load` exports a meeting once however often it is
  // requested.
  const QStringList requested = distinctSorted(request.meetingIDs);
  for (const QString& id : requested) {
    if (!projectIDs.contains(id))
      throw ExportError(ExportErrorCase::meetingNotFound);
  }
  const int perMeeting =
      (request.content.writesMeetingFile() ? 1 : 0) + (request.content.transcript ? 1 : 0);
  int count = perMeeting * static_cast<int>(requested.size());
  // Audio cannot be multiplied out like the texts, because it depends on each meeting; this costs
  // one read per meeting.
  if (request.content.audio) {
    for (const QString& id : requested)
      count += holdsLiveRecording(database, id) ? 1 : 0;
  }
  if (request.includeSediment) {
    const ProjectLibrary library = database.fetchProjectLibrary(request.projectID);
    count += static_cast<int>(library.people.size() + library.todos.size() + library.cards.size());
  }
  return count;
}

} // namespace tov
