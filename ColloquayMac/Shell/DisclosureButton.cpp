/*
 * Sizes and paints the control from style primitives: `sizeHint` reserves the arrow's box, plus
 * the title's width when there is one, and `paintEvent` fills that same space, drawing its arrow
 * through the static `paintArrow`.
 */
#include "ColloquayMac/Shell/DisclosureButton.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace tov {
namespace {

// The arrow's square with room of two pixels a side for the focus frame.
constexpr int arrowBox = DisclosureButton::arrowSize + 4;

} // namespace

DisclosureButton::DisclosureButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  // Tab reaches the control, while a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DisclosureButton::paintArrow(QPainter& painter, const QRect& rect, bool open,
                                  const QWidget* widget) {
  QStyleOption option;
  if (widget)
    option.initFrom(widget);
  option.rect = rect;
  // Without a widget the application's style draws, and the option keeps its default palette and
  // state.
  const QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                       &option, &painter, widget);
}

QSize DisclosureButton::sizeHint() const {
  if (text().isEmpty())
    return {arrowBox, arrowBox};
  const QFontMetrics metrics = fontMetrics();
  // The arrow's box is 16 wide, so a title 40 wide asks for 16 + 40 + 2 = 58.
  return {arrowBox + metrics.horizontalAdvance(text()) + 2,
          std::max(arrowBox, metrics.height() + 4)};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect arrow(0, 0, arrowSize, arrowSize);
  arrow.moveCenter(QRect(0, 0, arrowBox, height()).center());
  paintArrow(painter, arrow, isChecked(), this);
  if (!text().isEmpty())
    style()->drawItemText(&painter, rect().adjusted(arrowBox, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text(),
                          QPalette::ButtonText);
  // The window has this attribute once the focus was moved by keyboard; focus gained otherwise
  // draws no frame.
  if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
    return;
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

} // namespace tov
