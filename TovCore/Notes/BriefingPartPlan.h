#pragma once

#include "TovCore/Notes/BriefingSourceSegment.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace tov {

// One part of a meeting's notes source as the planner cut it; one model call writes it.
struct BriefingPartPlan {
  std::int64_t index = 0;  // position of the part from 0
  QList<BriefingSourceSegment> segments;  // in source order, never empty
  std::int64_t segmentStart = 0;  // `index` of the first segment
  std::int64_t segmentEnd = 0;    // `index` of the last segment, inclusive
  std::int64_t startMs = 0;       // of the first segment
  std::int64_t endMs = 0;         // the later of the first start and the last end
  std::int64_t chars = 0;  // characters of speech text; missing spans and gaps count 0
  QString sourceHash;      // BriefingSource::sourceHash of `segments`

  friend bool operator==(const BriefingPartPlan&, const BriefingPartPlan&) = default;
};

} // namespace tov
