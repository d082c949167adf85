#pragma once

#include "TovEngine/MeetingAudioComposition.h"

#include <QStringList>

namespace tov {

// How a composition treats a file that has content but no readable audio.
enum class CompositionMode {
  tolerant,  // passed over (the player)
  strict,    // the build fails (exports)
};

// Joins the track files of one meeting into a composition. Stateless; every call runs on
// the caller's thread and blocks while it opens the files one after the other (headers
// only, no decoding).
namespace MeetingAudioAsset {

// Adds one track holding `paths` end to end. False, with the composition unchanged, when
// the list is empty, or any file cannot be opened, has no audio track or no duration above
// zero: a track is never half filled.
[[nodiscard]] bool appendTrack(const QStringList& paths, MeetingAudioComposition& composition);

// One track per path, in order; a file that does not open is replaced by its sealed AAC
// segments when the capture layer lists any. Absent and empty files are passed over.
// Throws PlayerError::unreadable for an empty list or when no file is added; in strict
// mode also for a file with content but no audio and no usable segments, and for a
// segment folder that cannot be listed.
[[nodiscard]] MeetingAudioComposition makeComposition(const QStringList& paths,
                                                      CompositionMode mode);

} // namespace MeetingAudioAsset

} // namespace tov
