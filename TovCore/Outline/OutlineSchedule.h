#pragma once

#include "TovCore/Outline/OutlineModel.h"

#include <QDateTime>

#include <chrono>
#include <optional>

namespace tov {

struct OutlineScheduleInput {
  OutlineRunMode mode = OutlineRunMode::live;
  bool hasOutline = false;         // the current outline has at least one node
  std::int64_t pendingSegments = 0;  // content-bearing transcript segments not yet taken in
  std::int64_t pendingChars = 0;     // their characters
  std::optional<QDateTime> lastSuccessAt;  // the last committed step
  std::optional<QDateTime> nextAllowedAt;  // retry hold: no step before it
  QDateTime now;

  friend bool operator==(const OutlineScheduleInput&, const OutlineScheduleInput&) = default;
};

class OutlineDecision {
public:
  enum class Kind { wait, run, skip };

  // Make no step now and decide again at `until`.
  [[nodiscard]] static OutlineDecision wait(QDateTime until) {
    return OutlineDecision(Kind::wait, std::move(until));
  }
  [[nodiscard]] static OutlineDecision run() { return OutlineDecision(Kind::run, {}); }
  // Nothing to wait for: the next new transcript asks again.
  [[nodiscard]] static OutlineDecision skip() { return OutlineDecision(Kind::skip, {}); }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The instant of a wait; invalid for the other kinds.
  [[nodiscard]] const QDateTime& until() const { return m_until; }

  friend bool operator==(const OutlineDecision&, const OutlineDecision&) = default;

private:
  OutlineDecision(Kind kind, QDateTime until) : m_kind(kind), m_until(std::move(until)) {}

  Kind m_kind;
  QDateTime m_until;
};

// Pacing of live outline steps. Pure: the caller passes the current time in the input.
namespace OutlineSchedule {
inline constexpr std::chrono::seconds minimumInterval{30};
inline constexpr std::int64_t minimumSegments = 2;
inline constexpr std::int64_t minimumCharsWithoutOutline = 120;
inline constexpr std::int64_t minimumCharsWithOutline = 200;
inline constexpr std::chrono::seconds retryBaseDelay{30};
inline constexpr std::chrono::seconds retryMaxDelay{300};

[[nodiscard]] OutlineDecision decide(const OutlineScheduleInput& input);
// Seconds to hold off after `failures` consecutive failed steps: 0, 30, 60, 120, 240, 300.
[[nodiscard]] double retryDelay(std::int64_t failures);
} // namespace OutlineSchedule

} // namespace tov
