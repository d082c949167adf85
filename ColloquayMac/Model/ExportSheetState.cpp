/*
 * Builds the export sheet's state from the store, then answers from that state alone which
 * requests it stands for and how its scopes are labelled. `make` picks the meetings an entry
 * refers to and lets `projectState` fill the fields common to the entry kinds, overriding the few
 * that differ. `requests` and `scopeTitle` read no store, so they work on the meeting lists as
 * they were when `make` ran. A meeting deleted after that stays in the requests, and the loader
 * then throws meetingNotFound for it.
 */
#include "ColloquayMac/Model/ExportSheetState.h"

#include "ColloquayMac/Model/ExportError.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"
#include "TovCore/Support/Localized.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tov {
namespace {

// Oldest first, with the id deciding between equal times, so that sorting and `min_element` give
// one result whatever order the store returns.
bool createdBefore(const MeetingRecord& a, const MeetingRecord& b) {
  if (a.createdAt != b.createdAt)
    return a.createdAt < b.createdAt;
  return QString::compare(a.id, b.id) < 0;
}

// Takes the list by value because it sorts it; callers that are done with theirs move it in.
QStringList idsOf(QList<MeetingRecord> meetings) {
  std::sort(meetings.begin(), meetings.end(), createdBefore);
  QStringList ids;
  for (const MeetingRecord& meeting : meetings)
    ids << meeting.id;
  return ids;
}

// Reads the meetings of all projects; callers narrow the list down. Records are moved out of the
// temporary list the call returns.
QList<MeetingRecord> aliveMeetings(const AppDatabase& database) {
  QList<MeetingRecord> alive;
  for (MeetingRecord& meeting : database.fetchMeetings())
    if (!meeting.deletedAt)
      alive.append(std::move(meeting));
  return alive;
}

// The state of a project before the entry's own fields are set.
ExportSheetState projectState(const std::shared_ptr<AppDatabase>& database,
                              const QString& projectID, ExportContent content,
                              QList<ExportScope> scopes, const QString& folderName) {
  ExportSheetState state;
  // Comes first so that a missing project throws before the meetings are read.
  state.projectName = ExportSourceLoader(database).projectName(projectID);
  QList<MeetingRecord> meetings = aliveMeetings(*database);
  meetings.removeIf([&](const MeetingRecord& meeting) { return meeting.projectID != projectID; });
  state.projectMeetingIDs = idsOf(std::move(meetings));
  state.projectID = projectID;
  // Must stand before the move on the next line, which empties `scopes`. Callers pass at least one
  // scope, since `first()` requires a non-empty list.
  state.scope = scopes.first();
  state.scopes = std::move(scopes);
  state.content = content;
  state.folderName = folderName;
  return state;
}

// Meetings count only together with some content, while sediment is enough alone: a project
// without meetings still yields a request when `includeSediment` is set.
bool writesSomething(const ExportRequest& request) {
  return (!request.meetingIDs.isEmpty() && !request.content.isEmpty()) || request.includeSediment;
}

} // namespace

ExportSheetState ExportSheetState::make(const ExportEntry& entry, const QString& folderName,
                                        const std::shared_ptr<AppDatabase>& database) {
  switch (entry.kind) {
  case ExportEntry::Kind::meeting: {
    const QString meetingID = entry.ids.value(0);
    const std::optional<MeetingRecord> meeting = database->fetchMeeting(meetingID);
    if (!meeting || meeting->deletedAt)
      throw ExportError(ExportErrorCase::meetingNotFound);
    ExportSheetState state =
        projectState(database, meeting->projectID, ExportContent::standard(),
                     {ExportScope::meeting, ExportScope::project}, folderName);
    state.scope = ExportScope::meeting;
    state.meetingID = meetingID;
    return state;
  }
  // Unknown, deleted and repeated ids are dropped silently, and the call fails only when nothing
  // is left. For ids b, x, b, a with x deleted, `found` is b, a.
  case ExportEntry::Kind::meetings: {
    QHash<QString, MeetingRecord> byID;
    for (MeetingRecord& meeting : aliveMeetings(*database))
      byID.insert(meeting.id, std::move(meeting));
    QList<MeetingRecord> found;
    QSet<QString> seen;
    for (const QString& id : entry.ids) {
      const auto meeting = byID.constFind(id);
      if (meeting == byID.constEnd() || seen.contains(id))
        continue;
      seen.insert(id);
      found.append(*meeting);
    }
    if (found.isEmpty())
      throw ExportError(ExportErrorCase::meetingNotFound);
    // A selection may span projects, but the state has one `projectID` and name: those of the
    // earliest created meeting selected. Only that project is checked for existence here.
    const MeetingRecord earliest = *std::min_element(found.begin(), found.end(), createdBefore);
    ExportSheetState state = projectState(database, earliest.projectID, ExportContent::standard(),
                                          {ExportScope::selection}, folderName);
    QHash<QString, QList<MeetingRecord>> groups;
    for (const MeetingRecord& meeting : found)
      groups[meeting.projectID].append(meeting);
    for (auto group = groups.begin(); group != groups.end(); ++group)
      state.selection.insert(group.key(), idsOf(group.value()));
    state.selectionCount = static_cast<int>(found.size());
    return state;
  }
  case ExportEntry::Kind::projectMeetings:
    return projectState(database, entry.ids.value(0), ExportContent::standard(),
                        {ExportScope::project}, folderName);
  // Differs from projectMeetings in starting with `ExportContent{}` instead of the standard
  // content and with sediment switched on.
  case ExportEntry::Kind::projectSediment: {
    ExportSheetState state = projectState(database, entry.ids.value(0), ExportContent{},
                                          {ExportScope::project}, folderName);
    state.includeSediment = true;
    return state;
  }
  }
  return {};
}

// `includeSediment` is passed on for the project scope only; the other two send false whatever the
// flag holds.
QList<ExportRequest> ExportSheetState::requests() const {
  QList<ExportRequest> all;
  switch (scope) {
  case ExportScope::meeting:
    all << ExportRequest{projectID, meetingID ? QStringList{*meetingID} : QStringList(), false,
                         content};
    break;
  case ExportScope::selection: {
    // One request per project, in ascending project id order, so the order in which meetings were
    // selected has no effect.
    QStringList projects = selection.keys();
    std::sort(projects.begin(), projects.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    for (const QString& project : projects)
      all << ExportRequest{project, selection.value(project), false, content};
    break;
  }
  case ExportScope::project:
    all << ExportRequest{projectID, projectMeetingIDs, includeSediment, content};
    break;
  }
  // May leave the list empty, for example for a project with no meetings and sediment off, so
  // callers must expect no requests.
  all.removeIf([](const ExportRequest& request) { return !writesSomething(request); });
  return all;
}

QString ExportSheetState::scopeTitle(ExportScope which) const {
  switch (which) {
  case ExportScope::meeting:
    return localized("这一场");
  case ExportScope::project: {
    // The count first, so that a "%lld" in the project's name stays as it is.
    QString title = localized("整个项目「%@」（%lld 场）", projectMeetingIDs.size());
    // Replaces the first mark only, and leaves a translation without the mark as it is. Project
    // "A" with 3 meetings gives 整个项目「A」（3 场）.
    const qsizetype at = title.indexOf(QLatin1StringView("%@"));
    if (at >= 0)
      title.replace(at, 2, projectName);
    return title;
  }
  case ExportScope::selection:
    return localized("选中的 %lld 场", selectionCount);
  }
  return {};
}

} // namespace tov
