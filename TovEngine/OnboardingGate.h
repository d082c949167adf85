#pragma once

#include <cstdint>
#include <optional>

class QSettings;

namespace tov {

// Whether the first-run onboarding must run: background work starts only after a stored
// consent of a positive version, whichever version that is.
namespace OnboardingGate {

// What finishing the onboarding records.
inline constexpr std::int64_t currentConsentVersion = 1;

[[nodiscard]] bool needsOnboarding(std::optional<std::int64_t> consentVersion);
// Reads the consent from `defaults`; the negation of needsOnboarding of its version.
[[nodiscard]] bool hasConsent(const QSettings& defaults);

} // namespace OnboardingGate

} // namespace tov
