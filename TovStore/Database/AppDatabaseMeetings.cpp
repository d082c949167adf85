#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/MeetingRows.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

bool AppDatabase::isLiveMeeting(Transaction& transaction, const QString& meetingID) {
  return transaction
      .query(QStringLiteral("SELECT 1 FROM meeting WHERE id = ? AND deletedAt IS NULL"), meetingID)
      .step();
}

void AppDatabase::requireLiveMeeting(Transaction& transaction, const QString& meetingID) {
  if (!isLiveMeeting(transaction, meetingID))
    throw MeetingDeletionError(MeetingDeletionError::Case::notFound);
}

MeetingRecord AppDatabase::createMeeting(const MeetingDraft& draft, const QDateTime& now) const {
  MeetingRecord meeting{.id = newRecordID(),
                        .createdAt = now,
                        .updatedAt = now,
                        .deletedAt = std::nullopt,
                        .deviceID = m_deviceID,
                        .title = draft.title,
                        .startedAt = now,
                        .endedAt = std::nullopt,
                        .captureMode = draft.captureMode,
                        .status = MeetingStatus::recording,
                        .providerConfigID = draft.providerConfigID,
                        .outlineEnabled = draft.outlineEnabled,
                        .projectID = draft.projectID,
                        .useLibrary = draft.useLibrary,
                        .source = MeetingSource::recording,
                        .titleSource = MeetingTitleSource::byDefault};
  write([&](Transaction& transaction) {
    meeting.projectID = meetingRows::liveProjectOrUncategorized(transaction, draft.projectID);
    insertRecord(transaction, meeting);
  });
  return meeting;
}

RecordingRecord AppDatabase::createRecording(const QString& meetingID, Track track,
                                             const QString& relativePath,
                                             const AudioFormatSpec& format,
                                             const QDateTime& now) const {
  const RecordingRecord recording = meetingRows::newRecording(
      {now, m_deviceID}, meetingID, track, relativePath, format.sampleRate, format.channelCount);
  write([&](Transaction& transaction) {
    requireLiveMeeting(transaction, meetingID);
    insertRecord(transaction, recording);
  });
  return recording;
}

void AppDatabase::setMeetingUseLibrary(const QString& meetingID, bool useLibrary,
                                       const QDateTime& now) const {
  write([&](Transaction& transaction) {
    transaction.execute(QStringLiteral("UPDATE meeting SET useLibrary = ?, updatedAt = ? "
                                       "WHERE id = ? AND deletedAt IS NULL"),
                        useLibrary, now, meetingID);
  });
}

bool AppDatabase::markMeetingFinishing(const QString& meetingID, const QDateTime& now) const {
  // Only a meeting whose capture may still be open moves: a completed meeting must not go
  // back to waiting for transcription, and a repeated stop must not move the end.
  return write([&](Transaction& transaction) {
    return transaction.execute(
               QStringLiteral("UPDATE meeting SET status = ?, endedAt = ?, updatedAt = ? "
                              "WHERE id = ? AND deletedAt IS NULL AND status IN (?, ?)"),
               toStored(MeetingStatus::finishing), now, now, meetingID,
               toStored(MeetingStatus::recording), toStored(MeetingStatus::interrupted)) > 0;
  });
}

QStringList AppDatabase::completeFinishedMeetings(const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    const QStringList completed = transaction.queryTexts(
        QStringLiteral("SELECT m.id FROM meeting m\n"
                       "WHERE m.status = ? AND m.deletedAt IS NULL AND NOT EXISTS (\n"
                       "    SELECT 1 FROM audioChunk c WHERE c.meetingID = m.id "
                       "AND c.deletedAt IS NULL AND c.status IN (?, ?))"),
        toStored(MeetingStatus::finishing), toStored(ChunkStatus::pending),
        toStored(ChunkStatus::transcribing));
    for (const QString& meetingID : completed)
      transaction.execute(
          QStringLiteral("UPDATE meeting SET status = ?, updatedAt = ? WHERE id = ?"),
          toStored(MeetingStatus::completed), now, meetingID);
    return completed;
  });
}

AppDatabase::RecoveredWork AppDatabase::recoverInterruptedWork(const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    RecoveredWork recovered;
    recovered.interruptedMeetings = transaction.execute(
        QStringLiteral("UPDATE meeting SET status = ?, updatedAt = ? "
                       "WHERE status = ? AND deletedAt IS NULL"),
        toStored(MeetingStatus::interrupted), now, toStored(MeetingStatus::recording));
    recovered.requeuedChunks = transaction.execute(
        QStringLiteral("UPDATE audioChunk SET status = ?, updatedAt = ? "
                       "WHERE status = ? AND deletedAt IS NULL\n"
                       "AND EXISTS (SELECT 1 FROM meeting m WHERE m.id = audioChunk.meetingID "
                       "AND m.deletedAt IS NULL)"),
        toStored(ChunkStatus::pending), now, toStored(ChunkStatus::transcribing));
    return recovered;
  });
}

void AppDatabase::renameMeeting(const QString& meetingID, const QString& title,
                                MeetingTitleSource source, const QDateTime& now) const {
  const QString trimmedTitle = text::trimmed(title);
  if (trimmedTitle.isEmpty())
    throw MeetingTitleError(MeetingTitleError::Case::empty);
  write([&](Transaction& transaction) {
    transaction.execute(QStringLiteral("UPDATE meeting SET title = ?, titleSource = ?, "
                                       "updatedAt = ? WHERE id = ? AND deletedAt IS NULL"),
                        trimmedTitle, toStored(source), now, meetingID);
  });
}

bool AppDatabase::setGeneratedMeetingTitle(const QString& meetingID, const QString& title,
                                           const QDateTime& now) const {
  const QString trimmedTitle = text::trimmed(title);
  if (trimmedTitle.isEmpty())
    return false;
  return write([&](Transaction& transaction) {
    return transaction.execute(
               QStringLiteral("UPDATE meeting SET title = ?, titleSource = ?, updatedAt = ?\n"
                              "WHERE id = ? AND deletedAt IS NULL AND titleSource = ?"),
               trimmedTitle, toStored(MeetingTitleSource::generated), now, meetingID,
               toStored(MeetingTitleSource::byDefault)) > 0;
  });
}

QString AppDatabase::deleteMeeting(
    const QString& meetingID, const QDateTime& now,
    const std::function<void(const QString& relativePath)>& removeFolder) const {
  // The mark is committed before any file goes: were the folder removed first, a failing
  // mark or commit would leave a listed meeting without its audio. The other way round, a
  // failing removal leaves at worst files of a meeting nobody sees any more.
  write([&](Transaction& transaction) {
    std::optional<MeetingRecord> meeting = fetchRecord<MeetingRecord>(transaction, meetingID);
    if (!meeting || meeting->deletedAt)
      throw MeetingDeletionError(MeetingDeletionError::Case::notFound);
    if (meeting->status == MeetingStatus::recording)
      throw MeetingDeletionError(MeetingDeletionError::Case::recording);
    meeting->deletedAt = now;
    meeting->updatedAt = now;
    updateRecord(transaction, *meeting);
  });
  const QString folder = QStringLiteral("meetings/") + meetingID;
  removeFolder(folder);
  return folder;
}

} // namespace tov
