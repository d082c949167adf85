#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

#include <exception>

namespace tov {

// The text to show for a caught exception: the description of one of our errors, else what
// the library said.
[[nodiscard]] inline QString describeError(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Error*>(&error))
    return ours->description();
  return QString::fromUtf8(error.what());
}

} // namespace tov
