/*
 * Builds a track from a list of audio files by reading each one's length and channel count, and
 * adds those lengths up on request. Each path is tried with the AAC reader first and, when that
 * reader refuses it, with the general decoder. One unusable file makes the whole result empty.
 */
#include "TovAudio/JoinedTrack.h"

#include "TovAudio/AacCafReader.h"
#include "TovAudio/AudioFileDecoder.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileImportError.h"

#include <cmath>

namespace tov {

std::chrono::microseconds JoinedTrack::duration() const {
  std::chrono::microseconds total{0};
  for (const Piece& piece : pieces)
    total += piece.duration;
  return total;
}

namespace {

// Our own AAC file's length without the encoder's priming, as the mix plays it; none for
// any other file.
std::optional<JoinedTrack::Piece> aacPiece(const QString& path) {
  try {
    const AacCafReader reader(path);
    const AudioFormat& format = reader.processingFormat();
    // Rounded to the nearest microsecond: 1,024 frames at 48,000 Hz give 21,333.
    return JoinedTrack::Piece{
        path,
        std::chrono::microseconds(
            std::llround(static_cast<double>(reader.length()) * 1e6 / format.sampleRateHz)),
        format.channelCount};
  } catch (const AudioFileError&) {
    return std::nullopt;
  }
}

} // namespace

std::optional<JoinedTrack> JoinedTrack::fromFiles(const QStringList& paths) {
  JoinedTrack track;
  for (const QString& path : paths) {
    if (std::optional<Piece> piece = aacPiece(path)) {
      // A file the AAC reader opens gets no second try with the decoder.
      if (piece->duration <= std::chrono::microseconds::zero())
        return std::nullopt;
      track.pieces.append(*piece);
      continue;
    }
    try {
      const AudioFileDecoder decoder(path);
      const double seconds = decoder.durationSeconds();
      // Tested before the rounding, as llround() has no defined result for NaN or infinity.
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
