#pragma once

#include "TovCore/Support/CancelToken.h"

#include <QString>
#include <QStringList>

namespace tov {

// Writes a meeting's audio as one AAC file in an M4A container.
namespace AudioExporter {

// Builds a strict composition of `paths` (one track per path, MeetingAudioAsset), mixes
// its tracks as playback does (TrackMixer: each track's files end to end, the tracks
// summed and kept below full scale) and encodes the mix into a temporary file beside `destination`, which is then
// renamed over it. Blocks the calling thread for the
// whole encoding: call it off the main thread. Throws PlayerError::unreadable when the
// files cannot be joined or decoded or the audio cannot be encoded, std::system_error
// (generic category) when the file cannot be written or put in place, and CancelledError
// when `token` fires. On every failure the temporary file is gone and the destination
// still holds what it held before.
void exportM4A(const QStringList& paths, const QString& destination, CancelToken token = {});

} // namespace AudioExporter

} // namespace tov
