#pragma once

#include <QString>

#include <optional>

namespace tov {

// One planned file. A text file has a key and no audio meeting; an audio copy has empty
// content, an empty key and the meeting whose recordings go to `path`.
struct ExportFile {
  QString path;     // relative to the export folder, "/"-separated, project folder first
  QString content;  // the complete text; empty for an audio copy
  QString key;      // the stable identity in the folder's manifest, e.g. "meeting:<id>"
  std::optional<QString> audioMeetingID;

  friend bool operator==(const ExportFile&, const ExportFile&);
};

} // namespace tov
