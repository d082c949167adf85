#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace tov {

// Holds the transcription queue back after repeated transient failures. Owned and changed
// by the queue alone; the current time is always passed in.
struct CircuitBreaker {
  static constexpr std::int64_t failureThreshold = 3;
  static constexpr double baseCooldown = 300.0;  // seconds, at the threshold
  static constexpr double maxCooldown = 1800.0;  // seconds

  std::int64_t consecutiveFailures = 0;
  // While later than now, the queue starts no work.
  std::optional<QDateTime> openUntil;

  // From the threshold on, opens (or keeps open) the breaker for the cooldown of the new
  // failure count; never moves openUntil earlier, even when `now` went back.
  void recordTransientFailure(const QDateTime& now);
  void recordSuccess();
  [[nodiscard]] bool isOpen(const QDateTime& now) const;

  // Seconds of cooldown after `forFailures` consecutive failures: 0 below the threshold,
  // then 300, 600, 1200 and at most 1800.
  [[nodiscard]] static double cooldown(std::int64_t forFailures);

  friend bool operator==(const CircuitBreaker&, const CircuitBreaker&) = default;
};

} // namespace tov
