#pragma once

#include <QList>

#include <optional>

namespace tov {

enum class OnboardingStep { welcome = 0, privacy = 1, services = 2 };

// None for a raw value that names no step.
[[nodiscard]] std::optional<OnboardingStep> onboardingStep(int rawValue);

// Where a run of the onboarding stands: the step shown, whether the user agreed to the
// privacy notice in this run, and whether the services step is left out.
struct OnboardingState {
  OnboardingStep step = OnboardingStep::welcome;
  bool consented = false;
  bool skipsServices = false;

  [[nodiscard]] QList<OnboardingStep> steps() const;
  [[nodiscard]] bool isLastStep() const;
  [[nodiscard]] bool isFirstStep() const { return step == OnboardingStep::welcome; }
  // The next step; past the privacy step only once consented, nothing on the last.
  void advance();
  // The step before; nothing on the first. Keeps the consent.
  void back();

  friend bool operator==(const OnboardingState&, const OnboardingState&) = default;
};

} // namespace tov
