#pragma once

class QWidget;

namespace tov {

// Gives `widget` the secondary text colour of the current appearance, and again whenever
// the appearance changes.
void useSecondaryText(QWidget& widget);

} // namespace tov
