#pragma once

#include "TovCore/Support/CancelToken.h"

#include <QString>
#include <QStringList>

namespace tov {

// Writes a meeting's audio as one AAC file in an M4A container.
namespace AudioExporter {

// Where an export goes.
struct Destination {
  // The file the user chose: replaced in one step once the export is complete.
  QString path;
  // The data folder; its private temporary folder keeps a note of the file being encoded,
  // so that the next start removes it when the process ends first.
  QString rootDirectory;
};

// The folder below `rootDirectory` that holds the notes of exports being encoded (mode 0700).
[[nodiscard]] QString temporaryFolder(const QString& rootDirectory);
// Removes what an export cut short by the end of the process left: the hidden file each note
// in temporaryFolder() names, and the notes (and any file an earlier version encoded there);
// errors are ignored. At start, before any export can run.
void removeTemporaries(const QString& rootDirectory);

// Builds a strict composition of `paths` (one track per path, MeetingAudioAsset), mixes
// its tracks as playback does (TrackMixer: each track's files end to end, the tracks
// summed and kept below full scale), encodes the mix into a new hidden file beside the
// destination, so that only the destination's disk needs the room, and renames it over the
// destination in one step. Blocks the calling thread for the whole
// encoding: call it off the main thread. Throws PlayerError::unreadable when the files
// cannot be joined or decoded or the audio cannot be encoded, std::system_error (generic
// category) when a file cannot be written or put in place, and CancelledError when `token`
// fires. On every failure the temporary files are gone and the destination still holds
// what it held before.
void exportM4A(const QStringList& paths, const Destination& destination, CancelToken token = {});

} // namespace AudioExporter

} // namespace tov
