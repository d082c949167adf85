#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/LibraryRows.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/RecordID.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Errors/SedimentStoreError.h"

namespace tov {

namespace {

std::optional<SedimentJobRecord> readJob(Transaction& transaction, const QString& meetingID) {
  auto jobs =
      fetchRecordsWhere<SedimentJobRecord>(transaction, QStringLiteral("meetingID = ?"), meetingID);
  if (jobs.isEmpty())
    return std::nullopt;
  return std::move(jobs.front());
}

int pendingCount(Transaction& transaction, const QString& meetingID) {
  Statement count = transaction.query(
      QStringLiteral("SELECT COUNT(*) FROM sedimentCandidate WHERE meetingID = ? AND status = ?"),
      meetingID, toStored(CandidateStatus::pending));
  return count.step() ? static_cast<int>(count.int64(0)) : 0;
}

MeetingSediment readMeetingSediment(Transaction& transaction, const QString& meetingID) {
  MeetingSediment sediment;
  sediment.projectID =
      library::meetingProjectID(transaction, meetingID).value_or(ProjectRecord::uncategorizedID());
  sediment.job = readJob(transaction, meetingID);
  sediment.candidates = fetchRecordsWhere<SedimentCandidateRecord>(
      transaction, QStringLiteral("meetingID = ? ORDER BY createdAt, id"), meetingID);
  sediment.people = store::loadProjectPeople(transaction, sediment.projectID);
  return sediment;
}

QHash<QString, int> readPendingCounts(Transaction& transaction) {
  Statement rows = transaction.query(
      QStringLiteral("SELECT meetingID, COUNT(*) AS n FROM sedimentCandidate WHERE status = ? "
                     "GROUP BY meetingID"),
      toStored(CandidateStatus::pending));
  QHash<QString, int> counts;
  while (rows.step())
    counts.insert(rows.text(0), static_cast<int>(rows.int64(1)));
  return counts;
}

} // namespace

// The meeting's job row, whether or not the meeting is live.
std::optional<SedimentJobRecord> AppDatabase::fetchSedimentJob(const QString& meetingID) const {
  return read([&](Transaction& transaction) { return readJob(transaction, meetingID); });
}

// Writes the meeting's one job row with these values, making it on the first save (its
// id, creation time and device stay from then on); an absent id clears a stored one. The
// meeting is not checked.
void AppDatabase::saveSedimentJob(const QString& meetingID, SedimentJobStatus status,
                                  const std::optional<QString>& noteVersionID,
                                  const std::optional<QString>& providerConfigID,
                                  const QString& modelName, const QString& lastError,
                                  const QDateTime& now) const {
  write([&](Transaction& transaction) {
    SedimentJobRecord job =
        readJob(transaction, meetingID)
            .value_or(
                withOrigin({m_deviceID, now}, SedimentJobRecord{.meetingID = meetingID,
                                                                .status = status,
                                                                .noteVersionID = std::nullopt,
                                                                .providerConfigID = std::nullopt,
                                                                .modelName = QString(),
                                                                .lastError = QString()}));
    job.status = status;
    job.noteVersionID = noteVersionID;
    job.providerConfigID = providerConfigID;
    job.modelName = modelName;
    job.lastError = lastError;
    job.updatedAt = now;
    saveRecord(transaction, job);
  });
}

QStringList AppDatabase::fetchRunningSedimentMeetingIDs() const {
  return read([](Transaction& transaction) {
    return transaction.queryTexts(
        QStringLiteral("SELECT meetingID FROM sedimentJob WHERE status = ? ORDER BY updatedAt"),
        toStored(SedimentJobStatus::running));
  });
}

// The meeting's current note version unless it is deleted; none without one. Extraction
// starts from it.
std::optional<NoteVersionRecord> AppDatabase::fetchCurrentNoteVersion(
    const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    return store::loadCurrentNoteVersion(transaction, meetingID);
  });
}

std::optional<NoteVersionRecord> store::loadCurrentNoteVersion(Transaction& transaction,
                                                               const QString& meetingID) {
  auto versions = fetchRecordsWhere<NoteVersionRecord>(
      transaction,
      QStringLiteral("meetingID = ? AND isCurrent = 1 AND deletedAt IS NULL LIMIT 1"), meetingID);
  if (versions.isEmpty())
    return std::nullopt;
  return std::move(versions.front());
}

// Replaces the meeting's pending candidates with the extracted ones that its project's
// library and the meeting's earlier decisions leave over; returns how many candidates are
// pending now. notFound when no meeting row has the id (a deleted meeting has one).
int AppDatabase::saveSedimentCandidates(const QString& meetingID,
                                        const SedimentExtraction& extraction,
                                        const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    const std::optional<QString> projectID = library::meetingProjectID(transaction, meetingID);
    if (!projectID)
      throw SedimentStoreError(SedimentStoreError::Case::notFound);

    // Decisions are read here, inside the write: one committed before it is honoured.
    QSet<QString> decided;
    for (const SedimentCandidateRecord& candidate : fetchRecordsWhere<SedimentCandidateRecord>(
             transaction, QStringLiteral("meetingID = ?"), meetingID))
      if (candidate.status != CandidateStatus::pending)
        decided.insert(SedimentMatcher::decisionKey(candidate.kind, candidate.stableKey));
    const QList<PreparedCandidate> prepared = SedimentMatcher::prepare(
        extraction, store::loadLibraryIndex(transaction, *projectID), decided);

    deleteRecords<SedimentCandidateRecord>(transaction,
                                           QStringLiteral("meetingID = ? AND status = ?"),
                                           meetingID, toStored(CandidateStatus::pending));
    // The rows of one save share their creation time, so their ids alone order them on
    // reading: fresh random ids, handed out in ascending order, keep the extraction's order
    // instead of a new shuffle on every extraction.
    QStringList ids;
    ids.reserve(prepared.size());
    for (qsizetype i = 0; i < prepared.size(); ++i)
      ids << newRecordID();
    ids.sort();
    for (qsizetype i = 0; i < prepared.size(); ++i) {
      const PreparedCandidate& candidate = prepared.at(i);
      // A repeat of a kind and key already stored is passed over by the unique key.
      (void)insertRecordOrIgnore(
          transaction,
          withOrigin({m_deviceID, now, ids.at(i)},
                     SedimentCandidateRecord{.meetingID = meetingID,
                                             .kind = candidate.group,
                                             .stableKey = candidate.stableKey,
                                             .payload = candidate.payload,
                                             .status = CandidateStatus::pending,
                                             .decidedAt = std::nullopt,
                                             .matchedPersonIDs = candidate.matchedPersonIDs}));
    }
    return pendingCount(transaction, meetingID);
  });
}

// The meeting's job, candidates and project people now, and after each commit to them.
ChangeStream<MeetingSediment> AppDatabase::observeMeetingSediment(const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    return readMeetingSediment(transaction, meetingID);
  });
}

// Meeting id -> number of pending candidates (meetings with none have no entry), now and
// after each commit to the candidates.
ChangeStream<QHash<QString, int>> AppDatabase::observePendingCandidateCounts() const {
  return observe(readPendingCounts);
}

} // namespace tov
