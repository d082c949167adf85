#pragma once

#include <cstddef>

namespace tov {

// The switches choosing what an export writes for each meeting.
struct ExportContent {
  bool notes = false;       // the notes section of the meeting file
  bool outline = false;     // the outline section of the meeting file
  bool transcript = false;  // the transcript file, linked from the meeting file
  bool audio = false;       // an ".m4a" copy of the meeting's audio

  // The preset of a new export: notes, outline and transcript, no audio.
  [[nodiscard]] static constexpr ExportContent standard() { return {true, true, true, false}; }

  // The meeting file is written exactly when notes or outline are asked for.
  [[nodiscard]] constexpr bool writesMeetingFile() const { return notes || outline; }
  [[nodiscard]] constexpr bool isEmpty() const {
    return !notes && !outline && !transcript && !audio;
  }

  friend bool operator==(const ExportContent&, const ExportContent&) = default;
};

// Feeds the four switches in declaration order.
[[nodiscard]] size_t qHash(const ExportContent& content, size_t seed = 0);

} // namespace tov
