#pragma once

#include "ColloquayMac/Shell/ColloquayTheme.h"

class QWidget;

namespace tov {

// Fills `widget` with the theme colour of the current appearance, and again whenever the
// appearance changes: how the settings panes draw their list columns and detail areas. A list
// or scrolling area (or its viewport) takes it as its list background too; the fields and
// drop-downs inside keep the field colour.
void useThemeBackground(QWidget& widget, ColloquayTheme::Color color);

} // namespace tov
