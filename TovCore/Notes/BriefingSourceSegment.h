#pragma once

#include "TovCore/Notes/BriefingInterruption.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// One block of a meeting's notes source. Exactly one of three kinds:
// - speech: text not empty, isMissing false, no interruption;
// - missing: a span whose audio failed to transcribe: isMissing true, empty text, no speaker;
// - interruption: a recording gap at startMs == endMs, empty text, no speaker.
struct BriefingSourceSegment {
  std::int64_t index = 0;  // position in its list from 0; headers show index + 1
  std::int64_t startMs = 0;  // from the meeting start
  std::int64_t endMs = 0;
  std::optional<QString> speaker;
  QString text;  // trimmed of white space and line breaks
  bool isMissing = false;
  std::optional<BriefingInterruption> interruption;

  [[nodiscard]] bool isSpeech() const { return !isMissing && !interruption; }

  friend bool operator==(const BriefingSourceSegment&, const BriefingSourceSegment&) = default;
};

} // namespace tov
