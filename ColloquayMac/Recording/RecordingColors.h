#pragma once

#include <QColor>

class QWidget;

namespace tov::RecordingColors {

// The warning orange of the recording views (hints, capture warnings, the queue's pause and
// retry lines) under the current appearance.
[[nodiscard]] QColor orange();
[[nodiscard]] QColor red();
// The accent as a text colour (a flat button that reads as a link).
[[nodiscard]] QColor accent();

// Draws the text of `widget` (a label's or a button's) in `colour()`, and again whenever
// the appearance changes.
void useTextColor(QWidget& widget, QColor (*colour)());

} // namespace tov::RecordingColors
