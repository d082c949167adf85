#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tov {

// One track of audio made of files played end to end, each with its length as the file's
// headers state it (for our own AAC files, without the encoder's priming).
struct JoinedTrack {
  struct Piece {
    QString path;
    std::chrono::microseconds duration{0};
    int channelCount = 0;
  };

  QList<Piece> pieces;

  [[nodiscard]] std::chrono::microseconds duration() const;

  // Reads the headers of `paths` (no decoding), one after the other; blocks on the files.
  // None when the list is empty or a file does not open, has no audio track or no finite
  // duration above zero: a track is never half filled.
  [[nodiscard]] static std::optional<JoinedTrack> fromFiles(const QStringList& paths);
};

} // namespace tov
