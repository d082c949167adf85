#pragma once

#include <QString>

namespace tov {

// A fresh random id for a new row: a version-4 UUID in its 36-character upper-case form,
// "8-4-4-4-12" hexadecimal digits without braces.
[[nodiscard]] QString newRecordID();

} // namespace tov
