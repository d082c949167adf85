#pragma once

#include <QSize>

class QWidget;

namespace tov {

// The room a top-level window has for its content on the screen it is shown on (the primary
// one before it is): that screen's available area less the window's frame, and never less
// than an allowance for a title bar and borders, which the window system may draw only after
// the window is shown. Main thread.
[[nodiscard]] QSize roomOnScreen(const QWidget& window);

// Keeps `window` (a top-level) to the room of its screen: neither its minimum size nor its
// size is larger than the room. Where the room allows, it opens at `preferred`. Main thread.
void fitToScreen(QWidget& window, QSize preferred);

} // namespace tov
