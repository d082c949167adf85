#pragma once

#include <QIcon>

namespace tov {

// The symbols of the onboarding and the privacy pane, from the desktop's icon theme; the
// application's own picture where the theme lacks one.
namespace OnboardingSymbols {

enum class Symbol { welcome, microphone, transcript, notes, library, shield, services, ready };

[[nodiscard]] QIcon icon(Symbol symbol);

} // namespace OnboardingSymbols

} // namespace tov
