#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class NoteVersionStoreErrorCase {
  emptyBody,        // nothing is left once white space and line breaks are trimmed
  versionNotFound,  // not a live version of the meeting named
};
[[nodiscard]] QString describe(NoteVersionStoreErrorCase value);
using NoteVersionStoreError = CaseError<NoteVersionStoreErrorCase>;

} // namespace tov
