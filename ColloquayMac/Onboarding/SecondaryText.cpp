#include "ColloquayMac/Onboarding/SecondaryText.h"

#include <QPalette>
#include <QWidget>

namespace tov {

void useSecondaryText(QWidget& widget) {
  // The theme's palettes carry the secondary colour as the placeholder role, so the text
  // follows the appearance with the application's palette (as the shared secondary labels do).
  widget.setForegroundRole(QPalette::PlaceholderText);
}

} // namespace tov
