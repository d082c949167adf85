/*
 * Builds meeting rows in memory and settles which project a meeting may point to. The lookup reads
 * the database through the caller's transaction; the two builders touch no database and leave the
 * insert to their caller. A chunk row names its recording by id, so the recording's id must be
 * known before its chunks are built.
 */
#include "TovStore/Records/MeetingRows.h"

#include "TovStore/Records/ProjectRecord.h"

namespace tov::meetingRows {

QString liveProjectOrUncategorized(Transaction& transaction, const QString& projectID) {
  Statement count = transaction.query(
      QStringLiteral("SELECT COUNT(*) FROM project WHERE id = ? AND deletedAt IS NULL"), projectID);
  // The count is 0 for an unknown id and for a project marked deleted, so both end at
  // "project-uncategorized", whose own row is not checked here.
  if (count.step() && count.int64(0) > 0)
    return projectID;
  return ProjectRecord::uncategorizedID();
}

RecordingRecord newRecording(const RowOrigin& origin, const QString& meetingID, Track track,
                             const QString& relativePath, double sampleRate,
                             std::int64_t channelCount) {
  // The initializer names only the recording's own columns, in declaration order as C++ requires;
  // the common ones, the id among them, are left to withOrigin.
  return withOrigin(origin, RecordingRecord{.meetingID = meetingID,
                                                                   .track = track,
                                                                   .relativePath = relativePath,
                                                                   .sampleRate = sampleRate,
                                                                   .channelCount = channelCount,
                                                                   .durationMs = std::nullopt,
                                                                   .purgedAt = std::nullopt});
}

AudioChunkRecord newPendingChunk(const RowOrigin& origin, const QString& meetingID,
                                 const QString& recordingID, Track track, const ChunkPlace& place) {
  // The place is copied unchecked: startMs 30000 and endMs 45000 make durationSeconds() 15, and a
  // reversed pair would make it negative.
  return withOrigin(origin,
                    AudioChunkRecord{.meetingID = meetingID,
                                     .recordingID = recordingID,
                                     .track = track,
                                     .index = place.index,
                                     .startMs = place.startMs,
                                     .endMs = place.endMs,
                                     .relativePath = place.relativePath,
                                     .status = ChunkStatus::pending,
                                     .attempts = 0,
                                     .lastErrorCategory = std::nullopt,
                                     .lastErrorMessage = std::nullopt,
                                     .audioDeletedAt = std::nullopt});
}

} // namespace tov::meetingRows
