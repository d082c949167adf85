#pragma once

#include <QDateTime>

#include <optional>

namespace tov {

// What probing an audio or video file found.
struct AudioFileProbe {
  // The first audio track's duration, or the file's when the track gives none; at least 1.
  double durationSeconds = 0;
  double sampleRate = 0;  // Hz, of the first audio track
  int channelCount = 0;
  // The file has a video track; cover art does not count.
  bool hasVideo = false;
  // The file's creation-date metadata, when it has one that reads as a date.
  std::optional<QDateTime> recordedAt;
  // The audio ends in damage (a file cut off part-way, or followed by what is not sound);
  // the duration is that of what comes before it.
  bool endIsDamaged = false;

  friend bool operator==(const AudioFileProbe&, const AudioFileProbe&) = default;
};

} // namespace tov
