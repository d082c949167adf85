#pragma once

#include "TovStore/Records/PersonRecord.h"

namespace tov {

// A copy of `person` bearing `newName` trimmed of white space and line breaks (the old name
// when nothing is left). When the new name is another name, not just another spelling (its
// normalised key differs), the old name is appended to the aliases unless an alias of the
// same key is there already.
[[nodiscard]] PersonRecord renamed(const PersonRecord& person, const QString& newName);

// Whether two names normalise to one key.
[[nodiscard]] bool isSameName(const QString& a, const QString& b);

} // namespace tov
