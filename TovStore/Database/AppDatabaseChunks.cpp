#include "TovStore/Database/AppDatabase.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/MeetingRows.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

// The chunk the transcription queue is working on, or nothing when `chunkID` names no row
// or a chunk that is not transcribing: a late, repeated or stray result must not touch a
// chunk that was already settled, put back or retried meanwhile. A deleted chunk, or one of
// a missing or deleted meeting, throws MeetingDeletionError (notFound).
std::optional<AudioChunkRecord> claimedChunk(Transaction& transaction, const QString& chunkID) {
  std::optional<AudioChunkRecord> chunk = fetchRecord<AudioChunkRecord>(transaction, chunkID);
  if (!chunk)
    return std::nullopt;
  if (chunk->deletedAt)
    throw MeetingDeletionError(MeetingDeletionError::Case::notFound);
  store::requireLiveMeeting(transaction, chunk->meetingID);
  if (chunk->status != ChunkStatus::transcribing)
    return std::nullopt;
  return chunk;
}

// A failed transcription of a claimed chunk: `status` is where it goes next.
bool settleWithError(const AppDatabase& database, const QString& chunkID, ChunkStatus status,
                     const ProviderError& error, const QDateTime& now) {
  return database.write([&](Transaction& transaction) {
    std::optional<AudioChunkRecord> chunk = claimedChunk(transaction, chunkID);
    if (!chunk)
      return false;
    chunk->status = status;
    chunk->attempts += 1;
    chunk->lastErrorCategory = error.category();
    chunk->lastErrorMessage = error.message();
    chunk->updatedAt = now;
    updateRecord(transaction, *chunk);
    return true;
  });
}

} // namespace

// A chunk file of a live meeting, closed and waiting for transcription (pending, no
// attempts). Throws MeetingDeletionError (notFound) for a missing or deleted meeting.
AudioChunkRecord AppDatabase::createAudioChunk(const QString& meetingID, const QString& recordingID,
                                               Track track, std::int64_t index,
                                               std::int64_t startMs, std::int64_t endMs,
                                               const QString& relativePath,
                                               const QDateTime& now) const {
  const AudioChunkRecord chunk = meetingRows::newPendingChunk(
      {m_deviceID, now}, meetingID, recordingID, track,
      {.index = index, .startMs = startMs, .endMs = endMs, .relativePath = relativePath});
  write([&](Transaction& transaction) {
    store::requireLiveMeeting(transaction, meetingID);
    insertRecord(transaction, chunk);
  });
  return chunk;
}

// Up to `limit` pending live chunks of live meetings, now transcribing and returned in the
// order they are to be worked on: chunks of meetings still recording first, then meetings
// by start, chunks by start, mic before system. Selected and marked in one write, so two
// claims never return the same chunk. Counts no attempt.
QList<AudioChunkRecord> AppDatabase::claimPendingChunks(int limit, const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    QList<AudioChunkRecord> chunks = fetchRecords<AudioChunkRecord>(
        transaction,
        QStringLiteral("SELECT c.* FROM audioChunk c JOIN meeting m ON m.id = c.meetingID\n"
                       "WHERE c.status = ? AND c.deletedAt IS NULL AND m.deletedAt IS NULL\n"
                       "ORDER BY (m.status = ?) DESC, m.startedAt, c.startMs, c.track LIMIT ?"),
        toStored(ChunkStatus::pending), toStored(MeetingStatus::recording), limit);
    for (AudioChunkRecord& chunk : chunks) {
      chunk.status = ChunkStatus::transcribing;
      chunk.updatedAt = now;
      transaction.execute(
          QStringLiteral("UPDATE audioChunk SET status = ?, updatedAt = ? WHERE id = ?"),
          toStored(chunk.status), now, chunk.id);
    }
    return chunks;
  });
}

// A claimed chunk was transcribed: it becomes done with its last error cleared, and the
// segment, when given, is stored with it in the same write. Only a chunk that is
// transcribing changes; for any other status, or an unknown id, nothing is written (a
// repeated completion adds no second segment) and the result is false. Throws
// MeetingDeletionError (notFound) for a deleted chunk or a missing or deleted meeting.
bool AppDatabase::completeChunk(const QString& chunkID, const std::optional<SegmentDraft>& segment,
                                const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    std::optional<AudioChunkRecord> chunk = claimedChunk(transaction, chunkID);
    if (!chunk)
      return false;
    chunk->status = ChunkStatus::done;
    chunk->lastErrorCategory = std::nullopt;
    chunk->lastErrorMessage = std::nullopt;
    chunk->updatedAt = now;
    updateRecord(transaction, *chunk);
    if (segment) {
      insertRecord(transaction, withOrigin({m_deviceID, now},
                                           SegmentRecord{.meetingID = chunk->meetingID,
                                                         .chunkID = chunk->id,
                                                         .track = segment->track,
                                                         .speakerLabel = segment->speakerLabel,
                                                         .startMs = segment->startMs,
                                                         .endMs = segment->endMs,
                                                         .text = segment->text,
                                                         .rawText = segment->rawText}));
    }
    return true;
  });
}

// A transcribing chunk goes back to pending (requeue) or becomes failed (fail), counting
// one attempt and keeping the error's category and message (not a retry delay). Other
// statuses and unknown ids: nothing is written, false. Errors as completeChunk().
bool AppDatabase::requeueChunk(const QString& chunkID, const ProviderError& error,
                               const QDateTime& now) const {
  return settleWithError(*this, chunkID, ChunkStatus::pending, error, now);
}

bool AppDatabase::failChunk(const QString& chunkID, const ProviderError& error,
                            const QDateTime& now) const {
  return settleWithError(*this, chunkID, ChunkStatus::failed, error, now);
}

// The user's retry: a failed live chunk of a live meeting goes back to pending, its
// attempts and last error kept. True when it did; anything else is left alone.
bool AppDatabase::retryFailedChunk(const QString& chunkID, const QDateTime& now) const {
  return write([&](Transaction& transaction) {
    return transaction.execute(
               QStringLiteral("UPDATE audioChunk SET status = ?, updatedAt = ? "
                              "WHERE id = ? AND status = ?\n"
                              "AND deletedAt IS NULL AND EXISTS (SELECT 1 FROM meeting m "
                              "WHERE m.id = audioChunk.meetingID AND m.deletedAt IS NULL)"),
               toStored(ChunkStatus::pending), now, chunkID, toStored(ChunkStatus::failed)) > 0;
  });
}

// Seconds of audio in live chunks of live meetings that are pending or transcribing.
double AppDatabase::pendingTranscriptionSeconds() const {
  const std::int64_t milliseconds = read([](Transaction& transaction) -> std::int64_t {
    Statement sum = transaction.query(
        QStringLiteral("SELECT COALESCE(SUM(c.endMs - c.startMs), 0) FROM audioChunk c "
                       "JOIN meeting m ON m.id = c.meetingID\n"
                       "WHERE c.status IN (?, ?) AND c.deletedAt IS NULL AND m.deletedAt IS NULL"),
        toStored(ChunkStatus::pending), toStored(ChunkStatus::transcribing));
    return sum.step() && !sum.isNull(0) ? sum.int64(0) : 0;
  });
  return static_cast<double>(milliseconds) / 1000.0;
}

} // namespace tov
