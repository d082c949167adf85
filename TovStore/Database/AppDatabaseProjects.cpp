#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Errors/ProjectStoreError.h"
#include "TovStore/Records/RecordOperations.h"

#include <array>
#include <span>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Library tables whose every row belongs to one project.
constexpr std::array projectTables{"person"_L1, "todo"_L1, "learningCard"_L1};
// Library tables whose global rows belong to every project and never move.
constexpr std::array sharedTables{"hotword"_L1, "correctionRule"_L1};
// Library tables whose rows name the meeting they came from, in the order they move.
constexpr std::array meetingItemTables{"todo"_L1, "learningCard"_L1};

QString trimmedName(const QString& name) {
  QString trimmed = text::trimmed(name);
  if (trimmed.isEmpty())
    throw ProjectStoreError(ProjectStoreError::Case::emptyName);
  return trimmed;
}

// The live user project `id`, loaded for a change.
ProjectRecord changeableProject(Transaction& tx, const QString& id) {
  auto project = fetchRecord<ProjectRecord>(tx, id);
  if (!project || project->deletedAt)
    throw ProjectStoreError(ProjectStoreError::Case::notFound);
  if (project->isSystem)
    throw ProjectStoreError(ProjectStoreError::Case::systemProject);
  return std::move(*project);
}

template <class... Arguments>
qint64 count(Transaction& tx, const QString& sql, const Arguments&... arguments) {
  Statement statement = tx.query(sql, arguments...);
  return statement.step() ? statement.int64(0) : 0;
}

// Hands the meeting's people of `from` on to `to`: a person mentioned in no other meeting
// moves; anyone else stays and a copy in `to` takes over this meeting's mentions and the
// todos of `to` that the person owned.
void movePeopleOfMeeting(Transaction& tx, const QString& deviceID, const QString& meetingID,
                         const QString& from, const QString& to, const QDateTime& now) {
  const QList<PersonRecord> people = fetchRecords<PersonRecord>(
      tx,
      u"SELECT p.* FROM person p JOIN personMention m ON m.personID = p.id\n"
      "WHERE m.meetingID = ? AND p.projectID = ? AND p.deletedAt IS NULL"_s,
      meetingID, from);
  for (PersonRecord person : people) {
    const bool mentionedElsewhere =
        count(tx, u"SELECT COUNT(*) FROM personMention WHERE personID = ? AND meetingID != ?"_s,
              person.id, meetingID) > 0;
    if (!mentionedElsewhere) {
      person.projectID = to;
      person.updatedAt = now;
      updateRecord(tx, person);
      continue;
    }
    PersonRecord copy = withOrigin({deviceID, now}, person);
    copy.projectID = to;
    insertRecord(tx, copy);
    tx.execute(u"UPDATE personMention SET personID = ?, updatedAt = ? WHERE personID = ? AND "
               "meetingID = ?"_s,
               copy.id, now, person.id, meetingID);
    tx.execute(u"UPDATE todo SET ownerPersonID = ?, updatedAt = ? WHERE ownerPersonID = ? AND "
               "projectID = ?"_s,
               copy.id, now, person.id, to);
  }
}

} // namespace

QList<ProjectRecord> store::loadProjects(Transaction& transaction) {
  return fetchRecordsWhere<ProjectRecord>(
      transaction, u"deletedAt IS NULL ORDER BY isSystem, createdAt, id"_s);
}

QList<ProjectRecord> AppDatabase::fetchProjects() const { return read(store::loadProjects); }

// loadProjects() now and after each commit that changes the project table.
ChangeStream<QList<ProjectRecord>> AppDatabase::observeProjects() const {
  return observe(store::loadProjects);
}

// The name is stored trimmed of white space and line breaks (emptyName when nothing is
// left, before any database work), the note as given.
ProjectRecord AppDatabase::createProject(const QString& name, const QString& note,
                                         const QDateTime& now) const {
  const ProjectRecord project = withOrigin(
      {deviceID(), now}, ProjectRecord{.name = trimmedName(name), .note = note, .isSystem = false});
  write([&](Transaction& tx) { insertRecord(tx, project); });
  return project;
}

// Renames a live user project and replaces its note: emptyName, notFound, systemProject.
void AppDatabase::updateProject(const QString& id, const QString& name, const QString& note,
                                const QDateTime& now) const {
  const QString trimmed = trimmedName(name);
  write([&](Transaction& tx) {
    ProjectRecord project = changeableProject(tx, id);
    project.name = trimmed;
    project.note = note;
    project.updatedAt = now;
    updateRecord(tx, project);
  });
}

// Soft-deletes a live user project and hands its people, todos, cards, own hotwords and
// correction rules, ignore marks and meetings to the system project (deleted rows too);
// an ignore mark whose key the system project already holds is removed. notFound,
// systemProject.
void AppDatabase::deleteProject(const QString& id, const QDateTime& now) const {
  const QString system = ProjectRecord::uncategorizedID();
  write([&](Transaction& tx) {
    ProjectRecord project = changeableProject(tx, id);
    for (QLatin1StringView table : projectTables)
      tx.execute(u"UPDATE "_s + table + u" SET projectID = ?, updatedAt = ? WHERE projectID = ?"_s,
                 system, now, id);
    for (QLatin1StringView table : sharedTables)
      tx.execute(u"UPDATE "_s + table +
                     u" SET projectID = ?, updatedAt = ? WHERE projectID = ? AND isGlobal = 0"_s,
                 system, now, id);
    // A mark whose key the system project already holds stays behind, and goes.
    tx.execute(u"UPDATE OR IGNORE personIgnore SET projectID = ?, updatedAt = ? WHERE projectID = ?"_s,
               system, now, id);
    tx.execute(u"DELETE FROM personIgnore WHERE projectID = ?"_s, id);
    tx.execute(u"UPDATE meeting SET projectID = ?, updatedAt = ? WHERE projectID = ?"_s, system,
               now, id);
    project.deletedAt = now;
    project.updatedAt = now;
    updateRecord(tx, project);
  });
}

// The live library items a deletion would hand on: people, todos, cards and the
// project's own (not global) hotwords and correction rules.
qint64 AppDatabase::countProjectContent(const QString& projectID) const {
  return read([&](Transaction& tx) {
    qint64 total = 0;
    for (QLatin1StringView table : projectTables)
      total += count(tx,
                     u"SELECT COUNT(*) FROM "_s + table +
                         u" WHERE projectID = ? AND deletedAt IS NULL"_s,
                     projectID);
    for (QLatin1StringView table : sharedTables)
      total += count(tx,
                     u"SELECT COUNT(*) FROM "_s + table +
                         u" WHERE projectID = ? AND isGlobal = 0 AND deletedAt IS NULL"_s,
                     projectID);
    return total;
  });
}

// The live library items of the meeting's project that came from the meeting (todos,
// cards, hotwords and rules, global ones included) plus its people mentioned in it; 0 for
// an unknown meeting.
qint64 AppDatabase::countMeetingContent(const QString& meetingID) const {
  return read([&](Transaction& tx) -> qint64 {
    const auto meeting = fetchRecord<MeetingRecord>(tx, meetingID);
    if (!meeting)
      return 0;
    qint64 total = 0;
    for (const auto tables : {std::span<const QLatin1StringView>(meetingItemTables),
                              std::span<const QLatin1StringView>(sharedTables)})
      for (QLatin1StringView table : tables)
        total += count(tx,
                       u"SELECT COUNT(*) FROM "_s + table +
                           u" WHERE sourceMeetingID = ? AND projectID = ? AND deletedAt IS NULL"_s,
                       meetingID, meeting->projectID);
    total += count(tx,
                   u"SELECT COUNT(*) FROM personMention m JOIN person p ON p.id = m.personID\n"
                   "WHERE m.meetingID = ? AND p.projectID = ? AND p.deletedAt IS NULL"_s,
                   meetingID, meeting->projectID);
    return total;
  });
}

// Moves a meeting into a live project; nothing happens when it is there already. With
// `moveLibraryContent`, the todos, cards and own hotwords and rules that came from the
// meeting follow it, and so do the people mentioned in it: a person mentioned in no other
// meeting moves, anyone else is copied into the target, which takes over this meeting's
// mentions and the moved todos that person owned. Todos then owned by someone outside
// their project lose their owner. notFound for a missing meeting or a missing or deleted
// target.
void AppDatabase::moveMeetingToProject(const QString& meetingID, const QString& targetProjectID,
                                       bool moveLibraryContent, const QDateTime& now) const {
  write([&](Transaction& tx) {
    auto meeting = fetchRecord<MeetingRecord>(tx, meetingID);
    if (!meeting)
      throw ProjectStoreError(ProjectStoreError::Case::notFound);
    const auto target = fetchRecord<ProjectRecord>(tx, targetProjectID);
    if (!target || target->deletedAt)
      throw ProjectStoreError(ProjectStoreError::Case::notFound);
    if (meeting->projectID == targetProjectID)
      return;

    const QString oldProjectID = meeting->projectID;
    meeting->projectID = targetProjectID;
    meeting->updatedAt = now;
    updateRecord(tx, *meeting);
    if (!moveLibraryContent)
      return;

    for (QLatin1StringView table : meetingItemTables)
      tx.execute(u"UPDATE "_s + table +
                     u" SET projectID = ?, updatedAt = ? WHERE sourceMeetingID = ? AND projectID = ?"_s,
                 targetProjectID, now, meetingID, oldProjectID);
    for (QLatin1StringView table : sharedTables)
      tx.execute(u"UPDATE "_s + table +
                     u" SET projectID = ?, updatedAt = ?\n"
                     "WHERE sourceMeetingID = ? AND projectID = ? AND isGlobal = 0"_s,
                 targetProjectID, now, meetingID, oldProjectID);
    movePeopleOfMeeting(tx, deviceID(), meetingID, oldProjectID, targetProjectID, now);
    tx.execute(u"UPDATE todo SET ownerPersonID = NULL, updatedAt = ?\n"
               "WHERE projectID IN (?, ?) AND ownerPersonID IS NOT NULL\n"
               "  AND ownerPersonID NOT IN (SELECT id FROM person WHERE projectID = todo.projectID)"_s,
               now, oldProjectID, targetProjectID);
  });
}

} // namespace tov
