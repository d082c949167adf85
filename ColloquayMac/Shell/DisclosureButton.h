#pragma once

#include <QAbstractButton>

class QPainter;

namespace tov {

// The control that shows and hides a row's details: the style's small arrow alone, pointing
// right while closed and down while open, with nothing drawn around it in either state (a
// checkable tool button draws itself pressed in while checked, so the open arrow came framed
// and the closed one bare). A title, when it has one, follows the arrow in the button text
// colour. Checkable: checked is open, and `toggled` says when that changes. Keyboard focus
// shows as the style's focus frame. Main thread.
class DisclosureButton : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int arrowSize = 12;

  explicit DisclosureButton(QWidget* parent = nullptr);

  // Paints the arrow in `rect` (arrowSize square) as this control does, for a row that a
  // delegate draws: `widget` lends the style, palette and state.
  static void paintArrow(QPainter& painter, const QRect& rect, bool open, const QWidget* widget);

  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

} // namespace tov
