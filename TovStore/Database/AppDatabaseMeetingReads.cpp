#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

QList<MeetingRecord> loadMeetings(Transaction& transaction) {
  return fetchRecordsWhere<MeetingRecord>(
      transaction, QStringLiteral("deletedAt IS NULL ORDER BY startedAt DESC"));
}

std::optional<MeetingSnapshot> loadMeetingSnapshot(Transaction& transaction,
                                                   const QString& meetingID) {
  std::optional<MeetingRecord> meeting = fetchRecord<MeetingRecord>(transaction, meetingID);
  if (!meeting || meeting->deletedAt)
    return std::nullopt;
  MeetingSnapshot snapshot{.meeting = std::move(*meeting)};
  snapshot.segments = fetchRecordsWhere<SegmentRecord>(
      transaction,
      QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY startMs, track, id"), meetingID);
  // Only live chunks, like the segments and marks: a deleted chunk is never transcribed, so
  // it must not show as missing transcript or hold the meeting's notes back as unfinished.
  snapshot.chunks = fetchRecordsWhere<AudioChunkRecord>(
      transaction, QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY startMs, track"),
      meetingID);
  snapshot.interruptions = store::loadMeetingInterruptions(transaction, meetingID);
  return snapshot;
}

} // namespace

// Live meetings, latest start first (equal starts in no defined order).
QList<MeetingRecord> AppDatabase::fetchMeetings() const { return read(loadMeetings); }

// The row, deleted or not: callers that must not act on a deleted meeting look at
// deletedAt.
std::optional<MeetingRecord> AppDatabase::fetchMeeting(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return fetchRecord<MeetingRecord>(transaction, meetingID); });
}

std::optional<MeetingSnapshot> AppDatabase::fetchMeetingSnapshot(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return loadMeetingSnapshot(transaction, meetingID); });
}

// fetchMeetings() now and after each commit that changed a meeting.
ChangeStream<QList<MeetingRecord>> AppDatabase::observeMeetings() const {
  return observe(loadMeetings);
}

ChangeStream<std::optional<MeetingSnapshot>>
AppDatabase::observeMeetingSnapshot(const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    return loadMeetingSnapshot(transaction, meetingID);
  });
}

} // namespace tov
