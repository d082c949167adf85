#pragma once

#include <QIcon>

class QLabel;

namespace tov {

// The symbols of the onboarding and the privacy pane: single-colour pictures bundled with
// the application (no icon theme has them), drawn as template shapes to be tinted.
namespace OnboardingSymbols {

enum class Symbol { welcome, microphone, transcript, notes, library, shield, services, ready };

[[nodiscard]] QIcon icon(Symbol symbol);
// Shows `symbol` in `label` tinted with the accent colour, again whenever the appearance
// changes.
void showInAccent(QLabel& label, const QIcon& symbol, int side);

} // namespace OnboardingSymbols

} // namespace tov
