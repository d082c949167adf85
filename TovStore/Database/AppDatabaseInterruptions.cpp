/*
 * Stores a meeting's interruptions as rows and reads them back in time order; the public read only
 * wraps the store loader, which code already inside a transaction can call directly.
 */
#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

MeetingInterruptionRecord
AppDatabase::addMeetingInterruption(const QString& meetingID, std::chrono::milliseconds at,
                                    std::chrono::duration<double> duration,
                                    InterruptionReason reason, const QDateTime& now) const {
  // Units differ: 90 s into the meeting is stored as atMs 90000, a gap of 1500 ms as
  // durationSeconds 1.5.
  const MeetingInterruptionRecord mark =
      withOrigin({m_deviceID, now}, MeetingInterruptionRecord{.meetingID = meetingID,
                                                              .atMs = at.count(),
                                                              .durationSeconds = duration.count(),
                                                              .reason = reason});
  write([&](Transaction& transaction) {
    // Checked in the insert's own write, so no deletion can come between; a missing or deleted
    // meeting throws and nothing is stored.
    store::requireLiveMeeting(transaction, meetingID);
    insertRecord(transaction, mark);
  });
  return mark;
}

QList<MeetingInterruptionRecord> store::loadMeetingInterruptions(Transaction& transaction,
                                                                 const QString& meetingID) {
  // The id settles the order of marks with equal atMs. The meeting is not checked: an unknown id
  // gives an empty list.
  return fetchRecordsWhere<MeetingInterruptionRecord>(
      transaction, QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY atMs, id"),
      meetingID);
}

QList<MeetingInterruptionRecord>
AppDatabase::fetchMeetingInterruptions(const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    return store::loadMeetingInterruptions(transaction, meetingID);
  });
}

} // namespace tov
