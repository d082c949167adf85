#pragma once

#include "ColloquayMac/Model/LibraryKind.h"

#include <QString>

namespace tov {

// Asks the library page of `kind` in `projectID` to reveal one person, todo or learning
// card. The page of that kind and project takes it and clears it.
struct LibraryFocus {
  LibraryKind kind = LibraryKind::people;
  QString projectID;
  QString itemID;

  friend bool operator==(const LibraryFocus&, const LibraryFocus&) = default;
};

} // namespace tov
