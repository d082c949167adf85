/*
 * Paints a rounded background over the whole label, padding included, then lets QLabel draw its
 * text on top.
 */
#include "ColloquayMac/Shell/CapsuleLabel.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QPainter>

namespace tov {

CapsuleLabel::CapsuleLabel(const QString& text, QMargins padding, QWidget* parent)
    : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setContentsMargins(padding);
}

CapsuleLabel::~CapsuleLabel() = default;

void CapsuleLabel::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own; two painters cannot be active
    // on one widget.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
    const QRectF bounds = QRectF(rect());
    const qreal radius = bounds.height() / 2;
    painter.drawRoundedRect(bounds, radius, radius);
  }
  QLabel::paintEvent(event);
}

} // namespace tov
