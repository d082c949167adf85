#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/MeetingRows.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

bool store::isLiveMeeting(Transaction& transaction, const QString& meetingID) {
  return transaction
      .query(QStringLiteral("SELECT 1 FROM meeting WHERE id = ? AND deletedAt IS NULL"), meetingID)
      .step();
}

void store::requireLiveMeeting(Transaction& transaction, const QString& meetingID) {
  if (!store::isLiveMeeting(transaction, meetingID))
    throw MeetingDeletionError(MeetingDeletionError::Case::notFound);
}

// A meeting that starts recording at `now`: status recording, source recording, title
// source default. A draft naming a missing or deleted project puts the meeting into the
// system project, and the record returned says so.
MeetingRecord AppDatabase::createMeeting(const MeetingDraft& draft, const QDateTime& now) const {
  MeetingRecord meeting =
      withOrigin({m_deviceID, now}, MeetingRecord{.title = draft.title,
                                                  .startedAt = now,
                                                  .endedAt = std::nullopt,
                                                  .captureMode = draft.captureMode,
                                                  .status = MeetingStatus::recording,
                                                  .providerConfigID = draft.providerConfigID,
                                                  .outlineEnabled = draft.outlineEnabled,
                                                  .projectID = draft.projectID,
                                                  .useLibrary = draft.useLibrary,
                                                  .source = MeetingSource::recording,
                                                  .titleSource = MeetingTitleSource::byDefault});
  write([&](Transaction& transaction) {
    meeting.projectID = meetingRows::liveProjectOrUncategorized(transaction, draft.projectID);
    insertRecord(transaction, meeting);
  });
  return meeting;
}

// The row of one full-track file of a live meeting, with the file's sample rate and
// channel count (its bits per sample are not stored). Throws MeetingDeletionError
// (notFound) for a missing or deleted meeting.
RecordingRecord AppDatabase::createRecording(const QString& meetingID, Track track,
                                             const QString& relativePath,
                                             const AudioFormatSpec& format,
                                             const QDateTime& now) const {
  const RecordingRecord recording = meetingRows::newRecording(
      {m_deviceID, now}, meetingID, track, relativePath, format.sampleRate, format.channelCount);
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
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

// The recording stopped: a recording or interrupted meeting becomes finishing, ended at
// `now`. A meeting already finishing or completed keeps its status and end (a late or
// repeated stop must not reopen it), and a missing or deleted one is left alone. True when
// the meeting changed.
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

// Every live finishing meeting none of whose live chunks is pending or transcribing
// becomes completed. Returns their ids, in no defined order.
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

// After an unclean exit, before any worker starts: live meetings still recording become
// interrupted, and live chunks of live meetings still transcribing become pending (their
// attempts and last error kept). Finishing meetings stay finishing.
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

// The user's (or, asked by the user, the model's) title, trimmed of white space and line
// breaks. Throws MeetingTitleError (empty) when nothing is left, before any write; a
// missing or deleted meeting is left alone.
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

// A generated title, trimmed, stored only while the live meeting still has its default
// title (never over a manual, imported or earlier generated one). True when stored; false
// for an empty title, without a write.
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

// Marks the meeting deleted, then calls `removeFolder` with its audio folder relative to
// the data folder ("meetings/<id>") and returns that path. Throws MeetingDeletionError
// (notFound for a missing or deleted meeting, recording for one still recording) without
// calling `removeFolder`. The mark is committed first, so a folder is removed only for a
// meeting that is gone from every list: when the mark fails the meeting keeps all its
// audio, and when `removeFolder` throws the meeting stays deleted, what is left of its
// folder stays on disk, and the error passes on. `removeFolder` runs on the calling
// thread after the write has ended.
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
