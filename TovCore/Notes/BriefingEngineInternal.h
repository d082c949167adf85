#pragma once

// Helpers shared by the BriefingEngine*.cpp files; not for other modules.

#include "TovCore/Notes/BriefingContext.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Meeting/ClockText.h"

#include <algorithm>
#include <cstdint>

namespace tov::briefing_engine {

// Indexes come from the state or from a caller; both lists are checked before any access.
[[nodiscard]] inline const BriefingPartPlan* planAt(const BriefingContext& context,
                                                    std::int64_t index) {
  return index >= 0 && index < context.plans.size() ? &context.plans[index] : nullptr;
}

[[nodiscard]] inline bool isPartIndex(const BriefingJobState& state, std::int64_t index) {
  return index >= 0 && index < state.parts.size();
}

// The parts in `index` order (a stored list may come in any order).
[[nodiscard]] inline QList<BriefingPartState> partsByIndex(const BriefingJobState& state) {
  QList<BriefingPartState> parts = state.parts;
  std::stable_sort(parts.begin(), parts.end(),
                   [](const BriefingPartState& a, const BriefingPartState& b) {
                     return a.index < b.index;
                   });
  return parts;
}

// "03:00–12:45", with an en dash.
[[nodiscard]] inline QString timeRange(std::int64_t startMs, std::int64_t endMs) {
  return clockText(startMs) + QChar(0x2013) + clockText(endMs);
}

} // namespace tov::briefing_engine
