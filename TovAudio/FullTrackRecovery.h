#pragma once

#include <QString>
#include <QStringList>

namespace tov {

// Stateless file work on the AAC segment folders a full track leaves on disk: list, merge,
// seal what a crash left partial, recover a meeting folder, list and discard for deletion.
// Synchronous on the caller's thread; assumes no writer uses the folders meanwhile.
//
// Nothing is ever read, listed or deleted through a link: the segment root and a segment
// folder must be real folders (or missing), segments and the destination real files, or the
// operation throws AudioFileError::invalidFileName before touching anything.
namespace FullTrackRecovery {

// What a merge did. `warnings` name clean-up steps that failed after the full track was
// already complete and in place.
struct MergeOutcome {
  bool merged = false;
  QStringList warnings;
};

// What a meeting's recovery did.
struct MeetingRecovery {
  QStringList mergedTracks;        // full tracks written, microphone first
  QStringList unreadableSegments;  // partial segments that cannot be read back; kept
  QStringList warnings;            // clean-up steps that failed after a complete merge
};

// ".full-track-segments"
[[nodiscard]] QString segmentRootName();
// The segment folder of a full track: its folder, the segment root, its name without
// ".caf".
[[nodiscard]] QString segmentFolder(const QString& fullTrack);

// Throws AudioFileError::invalidFileName unless `folder` is a real folder or missing.
void requireDirectoryIfPresent(const QString& folder);

// The sealed segments of a full track in segment order; empty when there is no folder.
[[nodiscard]] QStringList sealedSegments(const QString& fullTrack);

// Merges the sealed segments of `folder` into `fullTrack`: decoded, encoded again into a
// hidden temporary beside it, flushed to the disk, verified by reading it back, then
// renamed over the destination and the segments removed. Does nothing (merged false) when
// there are no sealed segments or the destination already reads back completely. Throws
// TrackRecorderError::converterUnavailable for segments of differing formats and
// AudioFileError otherwise, in both cases with the temporary removed and the destination
// and segments untouched. A failure after the rename is a warning, not an error.
[[nodiscard]] MergeOutcome mergeSegments(const QString& folder, const QString& fullTrack);

// Renames every partial segment of `folder` that reads back completely to its sealed name.
// Returns the partial segments that cannot be read; they stay as they are. Throws
// AudioFileError (also when the sealed name exists already).
QStringList sealPartialSegments(const QString& folder);

// Seals the partial segments of the "mic" and then the "system" track of a meeting folder
// and merges each track. The first error ends the recovery and is thrown; what was merged
// before it stays merged.
[[nodiscard]] MeetingRecovery recoverMeeting(const QString& meetingFolder);

// Every file of a full track's segment folder, and the merge temporaries beside the full
// track, sorted by path: what a deletion of the meeting's audio removes.
[[nodiscard]] QStringList segmentFiles(const QString& fullTrack);

// Removes a full track's segment folder with its contents, never following a link.
void discardSegments(const QString& fullTrack);

} // namespace FullTrackRecovery

} // namespace tov
