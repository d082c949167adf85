#pragma once

// Meeting snapshots for the tests of the views' pure modes.

#include "TovStore/Values/MeetingSnapshot.h"

#include <QList>

namespace tov::test {

// Meeting "M1" with `segments` transcript segments "s0".. (a second apart), optional
// interruption "i0", and chunks of the given statuses.
inline MeetingSnapshot sampleSnapshot(MeetingStatus status, int segments, bool interrupted = false,
                                      const QList<ChunkStatus>& chunks = {}) {
  MeetingSnapshot snapshot;
  snapshot.meeting.id = QStringLiteral("M1");
  snapshot.meeting.status = status;
  for (int i = 0; i < segments; ++i) {
    SegmentRecord segment;
    segment.id = QStringLiteral("s%1").arg(i);
    segment.startMs = i * 1000;
    segment.endMs = i * 1000 + 900;
    segment.text = QStringLiteral("第 %1 段").arg(i);
    snapshot.segments.append(segment);
  }
  if (interrupted) {
    MeetingInterruptionRecord mark;
    mark.id = QStringLiteral("i0");
    mark.atMs = 500;
    mark.durationSeconds = 30;
    mark.reason = InterruptionReason::manualPause;
    snapshot.interruptions.append(mark);
  }
  for (ChunkStatus chunkStatus : chunks) {
    AudioChunkRecord chunk;
    chunk.status = chunkStatus;
    snapshot.chunks.append(chunk);
  }
  return snapshot;
}

} // namespace tov::test
