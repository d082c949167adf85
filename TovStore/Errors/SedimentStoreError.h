#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class SedimentStoreErrorCase {
  notFound,        // no such meeting or candidate, or no live person of the project to merge into
  wrongGroup,      // a candidate, or its edit, of a kind the operation does not take
  alreadyDecided,  // a person candidate that is no longer pending
};
[[nodiscard]] QString describe(SedimentStoreErrorCase value);
// The refusal of a knowledge write; the knowledge tab words each case.
using SedimentStoreError = CaseError<SedimentStoreErrorCase>;

} // namespace tov
