#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class ReplacementStoreErrorCase {
  notFound,     // a segment the plan rewrites has no row
  invalidPlan,  // the same meeting is named twice
  takeBackPending,  // a failed run's changes could not be taken back yet (the next start does)
};
[[nodiscard]] QString describe(ReplacementStoreErrorCase value);
// The refusal of a replacement across meetings; the caller words it.
using ReplacementStoreError = CaseError<ReplacementStoreErrorCase>;

} // namespace tov
