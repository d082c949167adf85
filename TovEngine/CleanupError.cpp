/*
 * Builds the refusals of an audio deletion: blocked() takes its text from the blocker, notFound()
 * uses the shared localized text and no blocker.
 */
#include "TovEngine/CleanupError.h"

#include "TovEngine/DisplayTexts.h"

namespace tov {

CleanupError::CleanupError(QString description, std::optional<CleanupBlocker> blocker)
    : Error(std::move(description)), m_blocker(blocker) {
}

CleanupError CleanupError::blocked(CleanupBlocker blocker) {
  return CleanupError(message(blocker), blocker);
}

CleanupError CleanupError::notFound() {
  return CleanupError(meetingNotFoundText(), std::nullopt);
}

} // namespace tov
