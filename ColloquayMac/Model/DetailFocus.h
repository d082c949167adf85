#pragma once

#include "ColloquayMac/Model/DetailTab.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// Asks the meeting detail to show a tab and, for a transcript hit, a playback position.
struct DetailFocus {
  QString meetingID;
  DetailTab tab = DetailTab::notes;
  // Milliseconds from the meeting's start; only for transcript hits.
  std::optional<std::int64_t> jumpMs;

  friend bool operator==(const DetailFocus&, const DetailFocus&) = default;
};

} // namespace tov
