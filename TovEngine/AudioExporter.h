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
  // The data folder; the file is encoded in its private temporary folder, so the chosen
  // folder never shows a half-written file.
  QString rootDirectory;
};

// The folder below `rootDirectory` that holds exports while they are encoded (mode 0700).
[[nodiscard]] QString temporaryFolder(const QString& rootDirectory);
// Removes what an export cut short by the end of the process left in temporaryFolder();
// errors are ignored. At start, before any export can run.
void removeTemporaries(const QString& rootDirectory);

// Builds a strict composition of `paths` (one track per path, MeetingAudioAsset), mixes
// its tracks as playback does (TrackMixer: each track's files end to end, the tracks
// summed and kept below full scale), encodes the mix into a new file in
// temporaryFolder() and renames it over the destination. Where the destination lies on
// another file system, the file is first copied beside it under a hidden name, so that
// the destination is still replaced in one step. Blocks the calling thread for the whole
// encoding: call it off the main thread. Throws PlayerError::unreadable when the files
// cannot be joined or decoded or the audio cannot be encoded, std::system_error (generic
// category) when a file cannot be written or put in place, and CancelledError when `token`
// fires. On every failure the temporary files are gone and the destination still holds
// what it held before.
void exportM4A(const QStringList& paths, const Destination& destination, CancelToken token = {});

} // namespace AudioExporter

} // namespace tov
