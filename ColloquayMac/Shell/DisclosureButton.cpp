#include "ColloquayMac/Shell/DisclosureButton.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace tov {

DisclosureButton::DisclosureButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DisclosureButton::paintArrow(QPainter& painter, const QRect& rect, bool open,
                                  const QWidget* widget) {
  QStyleOption option;
  if (widget)
    option.initFrom(widget);
  option.rect = rect;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                       &option, &painter, widget);
}

QSize DisclosureButton::sizeHint() const {
  // Room of two pixels a side for the focus frame.
  return {arrowSize + 4, arrowSize + 4};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect arrow(0, 0, arrowSize, arrowSize);
  arrow.moveCenter(rect().center());
  paintArrow(painter, arrow, isChecked(), this);
  if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
    return;
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

} // namespace tov
