#pragma once

class QLabel;
class QWidget;

namespace tov {

// The empty state of both outline views: the list symbol above a title, centred. `title`
// receives the title's label.
[[nodiscard]] QWidget* makeOutlinePlaceholder(QWidget* parent, QLabel** title);

} // namespace tov
