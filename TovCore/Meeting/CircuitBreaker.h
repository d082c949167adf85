#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tov {

// Holds the transcription queue back after repeated transient failures. Owned and changed
// by the queue alone; the current time is always passed in.
struct CircuitBreaker {
  static constexpr std::int64_t failureThreshold = 3;
  static constexpr std::chrono::duration<double> baseCooldown{300.0};  // at the threshold
  static constexpr std::chrono::duration<double> maxCooldown{1800.0};

  std::int64_t consecutiveFailures = 0;
  // While later than now, the queue starts no work.
  std::optional<QDateTime> openUntil;

  // From the threshold on, opens (or keeps open) the breaker for the cooldown of the new
  // failure count; never moves openUntil earlier, even when `now` went back.
  void recordTransientFailure(const QDateTime& now);
  void recordSuccess();
  [[nodiscard]] bool isOpen(const QDateTime& now) const;

  // The cooldown after `forFailures` consecutive failures: 0 below the threshold, then
  // 300 s, 600 s, 1200 s and at most 1800 s.
  [[nodiscard]] static std::chrono::duration<double> cooldown(std::int64_t forFailures);

  friend bool operator==(const CircuitBreaker&, const CircuitBreaker&) = default;
};

} // namespace tov
