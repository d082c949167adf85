#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Errors/NoteVersionStoreError.h"
#include "TovStore/Records/RecordOperations.h"

#include <algorithm>

namespace tov {

namespace {

// The index noteVersion_one_current allows one current row per meeting, deleted rows
// included, so the old holder is cleared before another row is set.
void clearCurrentNoteVersion(Transaction& transaction, const QString& meetingID,
                             const QDateTime& now) {
  transaction.execute(QStringLiteral("UPDATE noteVersion SET isCurrent = 0, updatedAt = ? "
                                     "WHERE meetingID = ? AND isCurrent = 1"),
                      now, meetingID);
}

bool isUnderWay(QStringView storedStatus) {
  const auto status = fromStored<BriefingJobStatus>(storedStatus);
  return status == BriefingJobStatus::pending || status == BriefingJobStatus::running;
}

// Two walks over covering indexes (noteVersion_live, briefingJob_live), both in the byte
// order of the meeting id, merged here: one statement with both sides would sort them.
QMap<QString, NoteBadge> readNoteBadges(Transaction& transaction) {
  // Every live version, not one per meeting: skipping a meeting's further versions here costs
  // far less than the copy and comparison DISTINCT makes of every row.
  Statement versions = transaction.query(QStringLiteral(
      "SELECT meetingID FROM noteVersion WHERE deletedAt IS NULL ORDER BY meetingID"));
  // A meeting's newest live job comes first among its jobs.
  Statement jobs = transaction.query(
      QStringLiteral("SELECT meetingID, status FROM briefingJob WHERE deletedAt IS NULL "
                     "ORDER BY meetingID, createdAt DESC, id DESC"));
  QByteArray versionMeeting; // the meeting whose versions the walk stands on, once it does
  bool onVersions = false;
  const auto nextVersionMeeting = [&] {
    while (versions.step()) {
      const QByteArrayView id = versions.utf8(0);
      if (!onVersions || id != QByteArrayView(versionMeeting)) {
        onVersions = true;
        versionMeeting.resize(id.size());
        std::copy(id.begin(), id.end(), versionMeeting.begin());
        return true;
      }
    }
    return false;
  };
  QMap<QString, NoteBadge> badges;
  bool hasVersion = nextVersionMeeting();
  bool hasJob = jobs.step();
  while (hasVersion || hasJob) {
    const int order = !hasJob       ? -1
                      : !hasVersion ? 1
                                    : QByteArrayView(versionMeeting).compare(jobs.utf8(0));
    if (order < 0) {
      // Versions and no live job.
      badges.insert(badges.cend(), QString::fromUtf8(versionMeeting), NoteBadge::ready);
      hasVersion = nextVersionMeeting();
      continue;
    }
    const QByteArray meetingID = jobs.utf8(0).toByteArray();
    // A status that is no job status at all counts as a finished job.
    const NoteBadge badge = isUnderWay(jobs.text(1)) ? NoteBadge::generating
                            : order == 0             ? NoteBadge::ready
                                                     : NoteBadge::partial;
    // The ids come in the map's order but for rare characters: the end is the place to
    // look first, and any other place is still found.
    badges.insert(badges.cend(), QString::fromUtf8(meetingID), badge);
    if (order == 0)
      hasVersion = nextVersionMeeting();
    do
      hasJob = jobs.step();
    while (hasJob && jobs.utf8(0) == meetingID);
  }
  return badges;
}

} // namespace

NoteVersionRecord store::insertCurrentNoteVersion(Transaction& transaction, const QString& deviceID,
                                                  const NoteVersionDraft& draft,
                                                  const QDateTime& now) {
  const NoteVersionRecord version = withOrigin(
      {deviceID, now}, NoteVersionRecord{.meetingID = draft.meetingID,
                                         .source = draft.source,
                                         .jobID = draft.jobID,
                                         .basedOnVersionID = draft.basedOnVersionID,
                                         .form = draft.form,
                                         .detailLevel = draft.detailLevel,
                                         .modelName = draft.modelName,
                                         .body = draft.body,
                                         .isCurrent = true,
                                         .promptTemplateName = draft.promptTemplateName});
  clearCurrentNoteVersion(transaction, draft.meetingID, now);
  insertRecord(transaction, version);
  return version;
}

// Stores a new version of a meeting's notes, created at `now` and current from then on:
// the meeting's previous current version stops being current. With a job id, that job
// (when its row exists) becomes completed with this version as its result, in the same
// write. Throws NoteVersionStoreError (emptyBody) for a body that is blank once trimmed,
// before the database is touched, and MeetingDeletionError (notFound) when the meeting is
// missing or deleted; nothing is written then.
NoteVersionRecord AppDatabase::saveNoteVersion(const NoteVersionDraft& draft,
                                               const QDateTime& now) const {
  if (text::trimmed(draft.body).isEmpty())
    throw NoteVersionStoreError(NoteVersionStoreError::Case::emptyBody);
  return write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, draft.meetingID);
    const NoteVersionRecord version =
        store::insertCurrentNoteVersion(transaction, m_deviceID, draft, now);
    // The job that wrote the note is over, whatever a late save of its state says
    // (saveBriefingJob() keeps a job with a result completed).
    if (draft.jobID)
      transaction.execute(QStringLiteral("UPDATE briefingJob SET status = ?, stopReason = '', "
                                         "resultNoteVersionID = ?, updatedAt = ? WHERE id = ?"),
                          toStored(BriefingJobStatus::completed), version.id, now, *draft.jobID);
    return version;
  });
}

// Makes version `versionID` of meeting `meetingID` the current one at `now` (also when it
// already is). Throws NoteVersionStoreError (versionNotFound) unless it is a live
// version of that meeting, and MeetingDeletionError (notFound) when the meeting is missing
// or deleted; no flag changes then.
void AppDatabase::setCurrentNoteVersion(const QString& versionID, const QString& meetingID,
                                        const QDateTime& now) const {
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
    Statement count = transaction.query(
        QStringLiteral("SELECT COUNT(*) FROM noteVersion "
                       "WHERE id = ? AND meetingID = ? AND deletedAt IS NULL"),
        versionID, meetingID);
    if (!count.step() || count.int64(0) != 1)
      throw NoteVersionStoreError(NoteVersionStoreError::Case::versionNotFound);
    clearCurrentNoteVersion(transaction, meetingID, now);
    transaction.execute(
        QStringLiteral("UPDATE noteVersion SET isCurrent = 1, updatedAt = ? WHERE id = ?"), now,
        versionID);
  });
}

// The meeting's live versions, newest first (createdAt, then id, descending); the meeting
// itself is not consulted, so a deleted meeting still lists its versions.
QList<NoteVersionRecord> AppDatabase::fetchNoteVersions(const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    return store::fetchMeetingNoteVersions(transaction, meetingID);
  });
}

QList<NoteVersionRecord> store::fetchMeetingNoteVersions(Transaction& transaction,
                                                         const QString& meetingID) {
  return fetchRecordsWhere<NoteVersionRecord>(
      transaction,
      QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY createdAt DESC, id DESC"),
      meetingID);
}

// Stores `state` as job `state.id` of the meeting, saved at `now`: its row (the first save
// inserts it and fixes its creation time and trigger; later saves update it, meeting and
// configuration included) and exactly the state's parts, all in one write. A job whose
// note was stored keeps status completed and its stop reason. Throws MeetingDeletionError
// (notFound) when the meeting is missing or deleted, and DatabaseError when two parts share
// an index; the stored job stays as it was then.
void AppDatabase::saveBriefingJob(const QString& meetingID, const BriefingJobState& state,
                                  const QString& providerConfigID, BriefingTrigger trigger,
                                  const QDateTime& now) const {
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
    const std::optional<BriefingJobRecord> stored =
        fetchRecord<BriefingJobRecord>(transaction, state.id);

    BriefingJobRecord job = stored.value_or(BriefingJobRecord{});
    if (!stored) {
      job.createdAt = now;
      job.trigger = trigger;
    }
    job.updatedAt = now;
    job.deletedAt.reset();
    job.deviceID = m_deviceID;
    job.meetingID = meetingID;
    job.providerConfigID = providerConfigID;
    job.assignState(state);
    // The runner may save a step it took before the job's note was stored; the note wins.
    if (stored && stored->status == BriefingJobStatus::completed && stored->resultNoteVersionID) {
      job.status = BriefingJobStatus::completed;
      job.stopReason = stored->stopReason;
    }
    saveRecord(transaction, job);

    deleteRecords<BriefingPartRecord>(transaction, QStringLiteral("jobID = ?"), state.id);
    for (const BriefingPartState& part : state.parts)
      insertRecord(transaction, BriefingPartRecord::fromState(part, state.id, now, m_deviceID));
  });
}

// The job with this id, deleted or not; none without a row.
std::optional<StoredBriefingJob> AppDatabase::fetchStoredBriefingJob(const QString& jobID) const {
  return read(
      [&](Transaction& transaction) { return store::loadStoredBriefingJob(transaction, jobID); });
}

// The meeting's newest live job (createdAt, then id, descending) whatever its status;
// also for a deleted meeting.
std::optional<StoredBriefingJob> AppDatabase::fetchLatestBriefingJob(
    const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    return store::loadLatestBriefingJob(transaction, meetingID);
  });
}

QList<StoredBriefingJob> AppDatabase::fetchUnfinishedBriefingJobs() const {
  return read([](Transaction& transaction) {
    QStringList ids;
    Statement unfinished = transaction.query(
        QStringLiteral("SELECT j.id FROM briefingJob j JOIN meeting m ON m.id = j.meetingID\n"
                       "WHERE j.deletedAt IS NULL AND m.deletedAt IS NULL "
                       "AND j.status IN (?, ?) ORDER BY j.createdAt, j.id"),
        toStored(BriefingJobStatus::pending), toStored(BriefingJobStatus::running));
    while (unfinished.step())
      ids << unfinished.text(0);

    QList<StoredBriefingJob> jobs;
    for (const QString& id : std::as_const(ids))
      if (auto job = store::loadStoredBriefingJob(transaction, id))
        jobs.append(std::move(*job));
    return jobs;
  });
}

// Whether the meeting has a live job, whatever its status.
bool AppDatabase::hasBriefingJobs(const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    Statement count = transaction.query(
        QStringLiteral("SELECT COUNT(*) FROM briefingJob WHERE meetingID = ? AND deletedAt IS NULL"),
        meetingID);
    return count.step() && count.int64(0) > 0;
  });
}

std::optional<StoredBriefingJob> store::loadStoredBriefingJob(Transaction& transaction,
                                                              const QString& jobID) {
  const std::optional<BriefingJobRecord> job = fetchRecord<BriefingJobRecord>(transaction, jobID);
  if (!job)
    return std::nullopt;
  QList<BriefingPartRecord> parts = fetchRecordsWhere<BriefingPartRecord>(
      transaction, QStringLiteral("jobID = ? ORDER BY \"index\""), jobID);
  return StoredBriefingJob{.meetingID = job->meetingID,
                           .providerConfigID = job->providerConfigID,
                           .trigger = job->trigger,
                           .createdAt = job->createdAt,
                           .updatedAt = job->updatedAt,
                           .state = job->jobState(std::move(parts))};
}

std::optional<StoredBriefingJob> store::loadLatestBriefingJob(Transaction& transaction,
                                                              const QString& meetingID) {
  Statement latest = transaction.query(
      QStringLiteral("SELECT id FROM briefingJob WHERE meetingID = ? AND deletedAt IS NULL "
                     "ORDER BY createdAt DESC, id DESC LIMIT 1"),
      meetingID);
  if (!latest.step())
    return std::nullopt;
  const QString jobID = latest.text(0);
  return store::loadStoredBriefingJob(transaction, jobID);
}

// The meeting's latest job and versions now, and again after each commit that changes
// jobs, parts or versions; a deleted meeting still yields its notes.
ChangeStream<MeetingNotes> AppDatabase::observeMeetingNotes(const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    // Parts are read only while the meeting has a job; follow them from the first value on.
    transaction.declareObservedTables(
        {QStringLiteral("briefingJob"), QStringLiteral("briefingPart"),
         QStringLiteral("noteVersion")});
    return MeetingNotes{.latestJob = store::loadLatestBriefingJob(transaction, meetingID),
                        .versions = store::fetchMeetingNoteVersions(transaction, meetingID)};
  });
}

// The badge of every meeting that has one, now and after each commit that changes jobs or
// versions. Two statements per value, however many meetings there are.
ChangeStream<QMap<QString, NoteBadge>> AppDatabase::observeNoteBadges() const {
  return observe(readNoteBadges);
}

} // namespace tov
