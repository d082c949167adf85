#pragma once

#include "TovCore/Meeting/RetentionPolicy.h"

#include <cstdint>

namespace tov {

// A retention policy change awaiting the user's confirmation.
struct PendingRetentionChange {
  RetentionPolicy policy = RetentionPolicy::forever;
  // Meetings whose audio the new policy would delete now.
  std::int64_t count = 0;

  friend bool operator==(const PendingRetentionChange&, const PendingRetentionChange&) = default;
};

} // namespace tov
