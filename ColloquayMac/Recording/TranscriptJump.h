#pragma once

#include "TovCore/Meeting/Timeline.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace tov {

// A request to show a time of the meeting at the top of its transcript list. Every request
// carries a fresh token, so asking for the same time twice is still a change and honoured.
struct TranscriptJump {
  std::int64_t ms = 0;  // from the meeting start
  QUuid token;

  [[nodiscard]] static TranscriptJump to(std::int64_t ms);

  friend bool operator==(const TranscriptJump&, const TranscriptJump&) = default;
};

// The id of the segment a jump to `ms` lands on: the last entry (in timeline order) that
// starts at or before `ms`, else the first entry; none for an empty list. `entries` must
// be in timeline order.
[[nodiscard]] std::optional<QString> jumpTargetID(const QList<TimelineEntry>& entries,
                                                  std::int64_t ms);
// The start of the entry jumpTargetID() picks; none for an empty list.
[[nodiscard]] std::optional<std::int64_t> jumpTargetStartMs(const QList<TimelineEntry>& entries,
                                                            std::int64_t ms);

} // namespace tov
