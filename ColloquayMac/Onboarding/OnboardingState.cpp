/*
 * Decides which onboarding steps a run has and moves between them. advance() and back() find the
 * current step in the list steps() builds afresh, so a change of skipsServices counts from the
 * next call.
 */
#include "ColloquayMac/Onboarding/OnboardingState.h"

namespace tov {

std::optional<OnboardingStep> onboardingStep(int rawValue) {
  switch (rawValue) {
  case 0:
    return OnboardingStep::welcome;
  case 1:
    return OnboardingStep::privacy;
  case 2:
    return OnboardingStep::services;
  default:
    return std::nullopt;
  }
}

QList<OnboardingStep> OnboardingState::steps() const {
  QList<OnboardingStep> steps{OnboardingStep::welcome, OnboardingStep::privacy};
  if (!skipsServices)
    steps.append(OnboardingStep::services);
  return steps;
}

bool OnboardingState::isLastStep() const {
  const QList<OnboardingStep> all = steps();
  return !all.isEmpty() && all.last() == step;
}

void OnboardingState::advance() {
  if (step == OnboardingStep::privacy && !consented)
    return;
  const QList<OnboardingStep> all = steps();
  // With services skipped, privacy has index 1 of 2, so the step stays; a step not in the list
  // gives -1 and stays too.
  const qsizetype index = all.indexOf(step);
  if (index >= 0 && index + 1 < all.size())
    step = all.at(index + 1);
}

void OnboardingState::back() {
  const QList<OnboardingStep> all = steps();
  const qsizetype index = all.indexOf(step);
  if (index > 0)
    step = all.at(index - 1);
}

} // namespace tov
