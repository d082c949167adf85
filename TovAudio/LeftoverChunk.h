#pragma once

#include "TovCore/Meeting/MeetingTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// The chunk files a track recorder writes, and what a killed one left of its open chunk.

// "mic-0003.wav": the file name of a track's chunk with that index.
[[nodiscard]] QString chunkFileName(Track track, int index);

// The track and index a chunk file name stands for; none for any other name.
struct ChunkFileNameParts {
  Track track = Track::mic;
  int index = 0;
};
[[nodiscard]] std::optional<ChunkFileNameParts> parseChunkFileName(const QString& fileName);

// The comment a recorder writes into a chunk file's header before its samples: where the
// chunk starts on its track, in the chunk's frames, the gaps of failed writes included.
[[nodiscard]] QString chunkStartNote(std::int64_t startFrame);

// What a sealed leftover chunk holds.
struct SealedChunk {
  std::int64_t frames = 0;
  double sampleRateHz = 0;
  // Its start by its chunkStartNote(); none in a file without one.
  std::optional<std::int64_t> startFrame;
};

// Seals the WAV chunk file at `path` that a recorder killed mid-chunk left open: the sizes in
// its header are brought up to the whole frames that reached the disk, and a torn last
// frame is cut off. A chunk that was closed properly stays as it is. Throws AudioFileError
// (corrupt when the file is no PCM WAV file; systemError when it cannot be read or written).
[[nodiscard]] SealedChunk sealLeftoverChunk(const QString& path);

} // namespace tov
