#include "TovAudio/JoinedTrack.h"

#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileImportError.h"

#include <cmath>

namespace tov {

std::chrono::microseconds JoinedTrack::duration() const {
  std::chrono::microseconds total{0};
  for (const Piece& piece : pieces)
    total += piece.duration;
  return total;
}

std::optional<JoinedTrack> JoinedTrack::fromFiles(const QStringList& paths) {
  JoinedTrack track;
  for (const QString& path : paths) {
    try {
      const AudioFileDecoder decoder(path);
      const double seconds = decoder.durationSeconds();
      if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
      track.pieces.append({path, std::chrono::microseconds(std::llround(seconds * 1e6)),
                           decoder.channelCount()});
    } catch (const AudioFileImportError&) {
      return std::nullopt;
    }
  }
  if (track.pieces.isEmpty())
    return std::nullopt;
  return track;
}

} // namespace tov
