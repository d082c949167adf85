#pragma once

#include <QList>
#include <QString>

#include <chrono>

namespace tov {

// A meeting's audio as files laid out in time: each track starts at zero and plays its
// files end to end; the tracks play side by side, mixed. Made by MeetingAudioAsset.
struct MeetingAudioComposition {
  struct Piece {
    QString path;
    std::chrono::microseconds duration{0};
    int channelCount = 0;
  };
  struct Track {
    QList<Piece> pieces;
    [[nodiscard]] std::chrono::microseconds duration() const {
      std::chrono::microseconds total{0};
      for (const Piece& piece : pieces)
        total += piece.duration;
      return total;
    }
  };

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
