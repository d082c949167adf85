#pragma once

#include <QColor>

namespace tov::RecordingColors {

// The warning orange of the recording views (hints, capture warnings, the queue's pause and
// retry lines) under the current appearance.
[[nodiscard]] QColor orange();

} // namespace tov::RecordingColors
