#pragma once

// Internal to TovStore: what the meeting, chunk and import operations build alike.

#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Sql/Transaction.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace tov::meetingRows {

// `projectID` when a live project has it, else the system project's id.
[[nodiscard]] QString liveProjectOrUncategorized(Transaction& transaction,
                                                 const QString& projectID);

// A new full-track row from `origin` (one origin per row: it holds the id), no duration,
// not purged.
[[nodiscard]] RecordingRecord newRecording(const RowOrigin& origin, const QString& meetingID,
                                           Track track, const QString& relativePath,
                                           double sampleRate, std::int64_t channelCount);

// The place of a chunk file in its track.
struct ChunkPlace {
  std::int64_t index = 0;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  QString relativePath;
};

// A new chunk row from `origin`, waiting for transcription (pending, no attempts or error).
[[nodiscard]] AudioChunkRecord newPendingChunk(const RowOrigin& origin, const QString& meetingID,
                                               const QString& recordingID, Track track,
                                               const ChunkPlace& place);

} // namespace tov::meetingRows
