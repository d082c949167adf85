#pragma once

#include <QString>

namespace tov {

// What an errno value says, in words for the user (Chinese, without a full stop): the
// common refusals of the file system by name, anything else by its number. For a text
// that already names the file or folder, so the words name neither.
[[nodiscard]] QString systemErrorText(int code);

} // namespace tov
