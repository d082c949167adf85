#pragma once

#include "TovCore/Support/StoredText.h"

namespace tov {

enum class BacklogLevel { normal, warning, critical };

template <>
struct StoredCases<BacklogLevel> {
  static constexpr std::array cases{StoredCase{BacklogLevel::normal, u"normal"},
                                    StoredCase{BacklogLevel::warning, u"warning"},
                                    StoredCase{BacklogLevel::critical, u"critical"}};
};

// Grades the audio still waiting for transcription; the queue publishes the grade.
struct BacklogPolicy {
  static constexpr double warningSeconds = 600.0;
  static constexpr double criticalSeconds = 1800.0;

  // Both thresholds include equality; a value that is not a number is normal.
  [[nodiscard]] static BacklogLevel level(double pendingAudioSeconds);
};

} // namespace tov
