#pragma once

#include "TovAudio/JoinedTrack.h"

#include <QList>

#include <chrono>

namespace tov {

// A meeting's audio as files laid out in time: each track starts at zero and plays its
// files end to end; the tracks play side by side, mixed. Made by MeetingAudioAsset.
struct MeetingAudioComposition {
  using Track = JoinedTrack;
  using Piece = JoinedTrack::Piece;

  QList<Track> tracks;

  // The longest track's duration.
  [[nodiscard]] std::chrono::microseconds duration() const {
    std::chrono::microseconds longest{0};
    for (const Track& track : tracks)
      longest = std::max(longest, track.duration());
    return longest;
  }
};

} // namespace tov
