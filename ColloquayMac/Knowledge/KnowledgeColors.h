#pragma once

#include <QColor>

namespace tov {

// The orange of warnings in the knowledge views (a failed extraction, a possible match),
// for the current appearance.
[[nodiscard]] QColor warningColor();

} // namespace tov
