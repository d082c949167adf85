#pragma once

#include "ColloquayMac/Shell/ColloquayTheme.h"

class QWidget;

namespace tov {

// Fills `widget` (window and list backgrounds alike) with the theme colour of the current
// appearance, and again whenever the appearance changes: how the settings panes draw their
// list columns and detail areas.
void useThemeBackground(QWidget& widget, ColloquayTheme::Color color);

} // namespace tov
