#pragma once

#include "TovCore/Meeting/MeetingTypes.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// One live meeting with what is live of its transcript and audio, read in one transaction.
// The lists come in the order of the snapshot read (segments by startMs, track, id; chunks
// by startMs, track; interruptions by atMs, id); the type itself neither sorts nor filters.
struct MeetingSnapshot {
  MeetingRecord meeting;
  QList<SegmentRecord> segments;
  QList<AudioChunkRecord> chunks;
  QList<MeetingInterruptionRecord> interruptions;

  friend bool operator==(const MeetingSnapshot&, const MeetingSnapshot&) = default;
};

// A transcript segment about to be stored for one transcribed chunk.
struct SegmentDraft {
  Track track;
  std::optional<QString> speakerLabel;
  std::int64_t startMs;  // the chunk's start, from the meeting's start
  std::int64_t endMs;    // the chunk's end
  QString text;          // trimmed, with the meeting's correction rules applied
  QString rawText;       // exactly as the speech-to-text service returned it

  friend bool operator==(const SegmentDraft&, const SegmentDraft&) = default;
};

} // namespace tov
