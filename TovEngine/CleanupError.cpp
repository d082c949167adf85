#include "TovEngine/CleanupError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

CleanupError::CleanupError(QString description, std::optional<CleanupBlocker> blocker)
    : Error(std::move(description)), m_blocker(blocker) {
}

CleanupError CleanupError::blocked(CleanupBlocker blocker) {
  return CleanupError(message(blocker), blocker);
}

CleanupError CleanupError::notFound() {
  return CleanupError(localized("找不到这场会议"), std::nullopt);
}

} // namespace tov
