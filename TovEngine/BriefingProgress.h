#pragma once

#include <QString>

#include <cstdint>

namespace tov {

// Where a running notes job stands, as the notes panel shows it.
struct BriefingProgress {
  QString meetingID;
  QString jobID;
  QString stepText;  // localized, such as "正在整理第 2/5 部分"
  std::int64_t completedParts = 0;
  std::int64_t totalParts = 0;
  std::int64_t receivedChars = 0;  // reply characters of the call in flight so far

  friend bool operator==(const BriefingProgress&, const BriefingProgress&) = default;
};

} // namespace tov
