#pragma once

#include "TovCore/Notes/NoteForm.h"

#include <QStringView>

#include <cstdint>

namespace tov {

// Length rules of a notes run: how much source one part carries and how long its written
// text must and should be.
struct FidelityPolicy {
  DetailLevel detail = DetailLevel::balanced;
  std::int64_t sourceTargetChars = 0;  // same values as BriefingPlanner::sourceTargetChars
  double minimumOutputRatio = 0;       // floor as a share of the source
  double targetOutputRatio = 0;        // aim as a share of the source
  std::int64_t absoluteMinimumChars = 0;
  bool enforceLengthFloor = false;  // never for the synthesis form

  [[nodiscard]] static FidelityPolicy make(NoteForm form, DetailLevel detail);

  friend bool operator==(const FidelityPolicy&, const FidelityPolicy&) = default;
};

// The length check of one written part against its source.
struct FidelityAssessment {
  std::int64_t sourceChars = 0;
  std::int64_t outputChars = 0;  // of the output trimmed of white space and line breaks
  double outputRatio = 0;
  std::int64_t minimumOutputChars = 0;
  std::int64_t targetOutputChars = 0;
  bool needsExpansion = false;

  // The floor never exceeds 92 % of the source and the target never 96 % (unless the floor
  // does); a source below one character gives zero figures and no expansion.
  [[nodiscard]] static FidelityAssessment assess(std::int64_t sourceChars, QStringView output,
                                                 const FidelityPolicy& policy);

  friend bool operator==(const FidelityAssessment&, const FidelityAssessment&) = default;
};

} // namespace tov
