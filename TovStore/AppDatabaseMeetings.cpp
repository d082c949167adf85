/*
 * Checks inside the caller's transaction that a meeting exists and is not deleted, so that the
 * steps after it can rely on both.
 */
#include "TovStore/AppDatabase.h"

#include "TovStore/MeetingStoreError.h"

namespace tov {

void AppDatabase::requireLiveMeeting(Transaction& transaction, const QString& meetingID) {
  Statement count = transaction.query(
      QStringLiteral("SELECT COUNT(*) FROM meeting WHERE id = ? AND deletedAt IS NULL"), meetingID);
  if (!count.step() || count.int64(0) != 1)
    throw MeetingDeletionError(MeetingDeletionError::Case::notFound);
}

} // namespace tov
