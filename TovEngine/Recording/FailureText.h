#pragma once

#include <QString>

#include <exception>

namespace tov {

// The text a user may be shown for a failure: our errors' description, a standard
// exception's message, or a generic text for anything else. Never throws.
[[nodiscard]] QString failureText(const std::exception_ptr& error);

} // namespace tov
