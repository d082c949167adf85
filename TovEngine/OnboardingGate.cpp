/*
 * Reduces the stored consent to its version, so an absent consent and version 0 both ask for
 * onboarding, while version 1 counts as consent.
 */
#include "TovEngine/OnboardingGate.h"

#include "TovEngine/ConsentStore.h"

namespace tov::OnboardingGate {

bool needsOnboarding(std::optional<std::int64_t> consentVersion) {
  return !consentVersion || *consentVersion <= 0;
}

bool hasConsent(const QSettings& defaults) {
  const std::optional<ConsentStore::Consent> consent = ConsentStore::load(defaults);
  return !needsOnboarding(consent ? std::optional(consent->version) : std::nullopt);
}

} // namespace tov::OnboardingGate
