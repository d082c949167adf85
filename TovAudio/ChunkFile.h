#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QString>

#include <cstdint>

namespace tov {

// One finished chunk WAV file of a track, as the recorder announces it. Times count from
// the track's first frame and derive from frame counts, never from clocks.
struct ChunkFile {
  Track track = Track::mic;
  int index = 0;             // from 0, one more per announced chunk
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;    // the next chunk's startMs, unless frames were lost between
  QString path;              // absolute
  QString relativePath;      // below the data root: the chunk folder, "/", the file name

  friend bool operator==(const ChunkFile&, const ChunkFile&) = default;
};

// What finishing a track recorder returns.
struct TrackSummary {
  std::int64_t durationMs = 0;  // input frames accepted at the input rate
  int chunkCount = 0;           // chunks announced

  friend bool operator==(const TrackSummary&, const TrackSummary&) = default;
};

} // namespace tov
