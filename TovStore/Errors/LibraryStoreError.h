#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class LibraryStoreErrorCase {
  emptyText,        // a name, task, card title or term is blank; a project hotword lacks a project
  invalidRule,      // a correction rule with a blank or unchanged side, or with no scope
  notFound,         // no row with the id, or (merging people) a party that cannot take part
  invalidCategory,  // a hotword in the people category: people belong in the people list
};
[[nodiscard]] QString describe(LibraryStoreErrorCase value);
// The refusal of a write to a project's library; the library pages word each case.
using LibraryStoreError = CaseError<LibraryStoreErrorCase>;

} // namespace tov
