#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Values/ImportedMeetingDraft.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/MeetingRows.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

// Whether `path`, joined to the data folder, names something inside it: not empty, not
// absolute, and no ".." step (which could climb out even after a step down).
bool staysInsideDataFolder(QStringView path) {
  if (path.isEmpty() || path.startsWith(u'/'))
    return false;
  for (QStringView step : path.split(u'/'))
    if (step == u"..")
      return false;
  return true;
}

// The id names the meeting's folder ("meetings/<id>") when it is deleted, and every path
// is later joined to the data folder to read or remove the file: checked before any write.
void checkImportedMeeting(const QString& meetingID, const ImportedMeetingDraft& draft) {
  if (!isRecordID(meetingID))
    throw ImportedMeetingError(ImportedMeetingError::Case::invalidMeetingID);
  bool pathsAreSafe = staysInsideDataFolder(draft.recordingRelativePath);
  for (const ImportedChunkDraft& chunk : draft.chunks)
    pathsAreSafe = pathsAreSafe && staysInsideDataFolder(chunk.relativePath);
  if (!pathsAreSafe)
    throw ImportedMeetingError(ImportedMeetingError::Case::unsafePath);
}

} // namespace

// A meeting decoded from a file, stored in one write with its recording (mic) and one
// pending chunk per draft chunk, in draft order: status finishing, source import, title
// source imported, ended `durationMs` after its start; a missing or deleted project gives
// the system project. Throws ImportedMeetingError before any write when `meetingID` is not
// an upper-case UUID or a path is absolute or climbs out of the data folder, and
// DatabaseError (nothing stored) when an insert fails, for example on a taken id.
MeetingRecord AppDatabase::createImportedMeeting(const QString& meetingID,
                                                 const ImportedMeetingDraft& draft,
                                                 const QDateTime& now) const {
  checkImportedMeeting(meetingID, draft);
  MeetingRecord meeting =
      withOrigin({m_deviceID, now, meetingID},
                 MeetingRecord{.title = draft.title,
                               .startedAt = draft.startedAt,
                               .endedAt = draft.startedAt.addMSecs(draft.durationMs),
                               .captureMode = CaptureMode::micOnly,
                               .status = MeetingStatus::finishing,
                               .providerConfigID = draft.providerConfigID,
                               .outlineEnabled = draft.outlineEnabled,
                               .projectID = draft.projectID,
                               .useLibrary = draft.useLibrary,
                               .source = MeetingSource::import,
                               .titleSource = MeetingTitleSource::imported});
  RecordingRecord recording =
      meetingRows::newRecording({m_deviceID, now}, meetingID, Track::mic, draft.recordingRelativePath,
                                draft.sampleRate, draft.channelCount);
  recording.durationMs = draft.durationMs;

  write([&](Transaction& transaction) {
    meeting.projectID = meetingRows::liveProjectOrUncategorized(transaction, draft.projectID);
    insertRecord(transaction, meeting);
    insertRecord(transaction, recording);
    for (const ImportedChunkDraft& chunk : draft.chunks) {
      insertRecord(transaction,
                   meetingRows::newPendingChunk({m_deviceID, now}, meetingID, recording.id, Track::mic,
                                                {.index = chunk.index,
                                                 .startMs = chunk.startMs,
                                                 .endMs = chunk.endMs,
                                                 .relativePath = chunk.relativePath}));
    }
  });
  return meeting;
}

} // namespace tov
