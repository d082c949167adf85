/*
 * Pins one side to a single pixel, lets the other expand with the layout, and fills whatever
 * rectangle results.
 */
#include "ColloquayMac/Shell/Divider.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QPainter>

namespace tov {

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
  setObjectName(QStringLiteral("divider"));
  // The orientation names the way the line runs, so a horizontal one fixes its height.
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ColloquayTheme::current(ColloquayTheme::Color::border));
}

} // namespace tov
