#pragma once

#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Support/Error.h"

#include <optional>

namespace tov {

// Why a deletion of a meeting's audio was refused: the meeting's state forbids it
// (blocker()), or there is no such meeting (no blocker). Equal when case and blocker are.
class CleanupError : public Error {
public:
  [[nodiscard]] static CleanupError blocked(CleanupBlocker blocker);
  [[nodiscard]] static CleanupError notFound();

  [[nodiscard]] std::optional<CleanupBlocker> blocker() const noexcept { return m_blocker; }
  [[nodiscard]] bool isNotFound() const noexcept { return !m_blocker.has_value(); }

  friend bool operator==(const CleanupError& a, const CleanupError& b) {
    return a.m_blocker == b.m_blocker;
  }

private:
  CleanupError(QString description, std::optional<CleanupBlocker> blocker);

  std::optional<CleanupBlocker> m_blocker;
};

} // namespace tov
