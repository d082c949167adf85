#pragma once

#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace tov {

// The audio a meeting still holds on disk, and what the retention policy judges of it.
struct MeetingAudio {
  QString meetingID;
  MeetingAudioFacts facts;
  QList<RecordingRecord> liveRecordings;   // live, file not purged
  QList<AudioChunkRecord> undeletedChunks;  // live, file not deleted
  // How much the meeting recorded: the latest chunk end or the longest recording duration
  // (purged files and deleted chunk files count too); 0 when there is neither.
  std::int64_t recordedMs = 0;

  friend bool operator==(const MeetingAudio&, const MeetingAudio&) = default;
};

} // namespace tov
