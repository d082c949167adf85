/*
 * Finds the current note by scanning the versions already loaded, without a query.
 */
#include "TovStore/Values/MeetingNotes.h"

#include <algorithm>

namespace tov {

std::optional<NoteVersionRecord> MeetingNotes::currentVersion() const {
  const auto current = std::find_if(versions.cbegin(), versions.cend(),
                                    [](const NoteVersionRecord& v) { return v.isCurrent; });
  if (current == versions.cend())
    return std::nullopt;
  // A copy, so it stays valid when versions changes.
  return *current;
}

} // namespace tov
