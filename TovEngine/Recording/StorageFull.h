#pragma once

#include <exception>

namespace tov {

// Whether the failure, or any failure nested inside it (std::nested_exception, outermost
// first), means the disk or the user's quota is full: an audio file error of kind diskFull,
// a std::system_error (std::filesystem errors included) with ENOSPC or EDQUOT, or a database
// error with SQLite's SQLITE_FULL. Any thread; never throws.
[[nodiscard]] bool isStorageFullError(const std::exception_ptr& error);

} // namespace tov
