/*
 * Sets the length rules for written notes and measures a text against them. make picks a row of
 * limits by form and detail level; assess turns that row's ratios into character counts for one
 * source and flags text below the floor. Only the detailed form enforces a floor, so synthesis
 * text is measured but never flagged for expansion.
 */
#include "TovCore/Notes/FidelityPolicy.h"

#include "TovCore/Support/Numeric.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov {

FidelityPolicy FidelityPolicy::make(NoteForm form, DetailLevel detail) {
  switch (form) {
  case NoteForm::synthesis:
    switch (detail) {
    case DetailLevel::concise:
      return {detail, 28000, 0, 0.18, 0, false};
    case DetailLevel::balanced:
      return {detail, 22000, 0, 0.30, 0, false};
    case DetailLevel::detailed:
      return {detail, 16000, 0, 0.42, 0, false};
    }
    break;
  case NoteForm::detailed:
    switch (detail) {
    case DetailLevel::concise:
      return {detail, 28000, 0.15, 0.22, 700, true};
    case DetailLevel::balanced:
      return {detail, 20000, 0.30, 0.42, 1000, true};
    case DetailLevel::detailed:
      return {detail, 14000, 0.48, 0.62, 1600, true};
    }
    break;
  }
  return {detail, 0, 0, 0, 0, false};
}

FidelityAssessment FidelityAssessment::assess(std::int64_t sourceChars, QStringView output,
                                              const FidelityPolicy& policy) {
  const std::int64_t outputChars = text::graphemeCount(text::trimmed(output));
  if (sourceChars < 1)
    return {0, outputChars, 0, 0, 0, false};

  const auto share = [sourceChars](double ratio) {
    return numeric::ceilingInt64(ratio * static_cast<double>(sourceChars));
  };
  // The absolute minimum can outgrow a short source, so 92 % of the source caps it. With the
  // concise detailed row, 1000 characters give max(150, 700) = 700, while 500 characters give
  // about 460 instead of 700.
  const std::int64_t floor =
      policy.enforceLengthFloor
          ? std::min(std::max(share(policy.minimumOutputRatio), policy.absoluteMinimumChars),
                     std::max<std::int64_t>(share(0.92), 1))
          : 0;
  const std::int64_t target = std::min(std::max(share(0.96), floor),
                                       std::max(share(policy.targetOutputRatio), floor));
  return {sourceChars,
          outputChars,
          static_cast<double>(outputChars) / static_cast<double>(sourceChars),
          floor,
          target,
          policy.enforceLengthFloor && outputChars < floor};
}

} // namespace tov
