#pragma once

#include <QString>

namespace tov {

// The sound of a video file, for importing it as a meeting.
namespace AudioExtraction {

// Writes the first audio track of `video` (by stream order, the one the decoder reads) as
// an M4A file at `destination`. An AAC track is
// copied packet by packet; any other codec is decoded and encoded to AAC (at most two
// channels; the track's rate when AAC takes it, else 48 kHz). The video is opened like
// every imported file (MediaInput). Blocks the calling thread for the whole file.
//
// Throws AudioFileImportError unreadable when the file cannot be opened or its audio
// cannot be decoded or encoded at all, noReadPermission or notAFile as MediaInput opens it,
// noAudioTrack when it has no audio, decodeFailed when reading, decoding or encoding stops
// part-way; AudioFileError (diskFull for ENOSPC and EDQUOT, systemError with errno
// otherwise) when the destination cannot be created or written. On failure the destination
// is removed.
void extractToM4A(const QString& video, const QString& destination);

} // namespace AudioExtraction

} // namespace tov
