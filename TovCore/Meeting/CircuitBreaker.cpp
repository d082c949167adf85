/*
 * Counts consecutive transient failures and, from the third on, sets a time until which the
 * breaker is open; a success clears both.
 */
#include "TovCore/Meeting/CircuitBreaker.h"

#include <algorithm>
#include <cmath>

namespace tov {

std::chrono::duration<double> CircuitBreaker::cooldown(std::int64_t forFailures) {
  if (forFailures < failureThreshold)
    return std::chrono::duration<double>{0.0};
  // The cooldown doubles with each failure past the threshold: the fifth gives 300 * 2^2 = 1200 s,
  // the sixth 2400 s, cut to 1800 s.
  return std::min(baseCooldown * std::exp2(static_cast<double>(forFailures - failureThreshold)),
                  maxCooldown);
}

void CircuitBreaker::recordTransientFailure(const QDateTime& now) {
  ++consecutiveFailures;
  if (consecutiveFailures < failureThreshold)
    return;
  const QDateTime candidate =
      now.addMSecs(static_cast<qint64>(std::llround(cooldown(consecutiveFailures).count() * 1000.0)));
  if (!openUntil || candidate > *openUntil)
    openUntil = candidate;
}

void CircuitBreaker::recordSuccess() {
  consecutiveFailures = 0;
  openUntil.reset();
}

bool CircuitBreaker::isOpen(const QDateTime& now) const {
  return openUntil && *openUntil > now;
}

} // namespace tov
