#pragma once

#include <QString>

#include <exception>

namespace tov {

// The words for a failure of the store while the application runs, for a sentence that
// says what could not be done ("无法创建会议记录：…"): a DatabaseError in Chinese by what
// it says of the store; where SQLite could not read or write its files, what the data
// folder `dataFolder` refuses (read-only, full, no permission), found by writing a page
// into a file of its own there, which it removes. Anything else as failureText() says it.
// Never throws; blocks on the file system for a moment.
[[nodiscard]] QString storeFailureText(const std::exception_ptr& error, const QString& dataFolder);

} // namespace tov
