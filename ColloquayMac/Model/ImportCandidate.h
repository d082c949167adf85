#pragma once

#include "ColloquayMac/Model/ImportProblem.h"
#include "TovAudio/AudioFileProbe.h"
#include "TovCore/Meeting/ImportNaming.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace tov {

// One file offered for import, as the import service looked at it.
struct ImportCandidate {
  // The file's URL exactly as it was given; the candidate's identity.
  QUrl id;
  // The last path component of `id`.
  QString fileName;
  // None: the extension is not supported.
  std::optional<ImportFileKind> kind;
  // None: not probed, or the probe failed.
  std::optional<AudioFileProbe> probe;
  // None: the file can be imported.
  std::optional<ImportProblem> problem;
  // The new meeting's title and start.
  QString title;
  QDateTime recordedAt;

  friend bool operator==(const ImportCandidate&, const ImportCandidate&) = default;
};

// The text at the end of a candidate's row in the import sheet: its problem's message; else
// nothing without a probe; else the duration (formatDuration), with "（取声音）" for a video
// and a note when the audio ends in damage (only what comes before it is imported).
[[nodiscard]] QString detailText(const ImportCandidate& candidate);

} // namespace tov
