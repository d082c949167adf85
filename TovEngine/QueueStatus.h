#pragma once

#include "TovCore/Meeting/BacklogPolicy.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// What the transcription queue tells the application after each pass: shown as a banner.
struct QueueStatus {
  // Set when the queue paused itself after an authentication or quota failure: the
  // failure's message. Only the user's resume clears it.
  std::optional<QString> pausedReason;
  BacklogLevel backlog = BacklogLevel::normal;
  // Audio length of the live chunks of live meetings that are pending or transcribing.
  double pendingSeconds = 0;
  // The latest future time before which the queue claims no chunk (open breaker or a
  // service's requested hold).
  std::optional<QDateTime> retryNotBefore;

  friend bool operator==(const QueueStatus&, const QueueStatus&) = default;
};

} // namespace tov
