/*
 * A repeating timer moves the leading spoke on by one and asks for a repaint; painting derives
 * each spoke's angle and strength from that index. The show and hide events start and stop the
 * timer, so a hidden indicator causes no wakeups.
 */
#include "ColloquayMac/Shell/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace tov {
namespace {

constexpr int spokes = 8;
constexpr int turnInterval = 100;  // milliseconds per spoke: a turn in 0.8 s

} // namespace

BusyIndicator::BusyIndicator(QWidget* parent, int diameter)
    : QWidget(parent), m_turn(new QTimer(this)), m_diameter(diameter) {
  setObjectName(QStringLiteral("busyIndicator"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  m_turn->setInterval(turnInterval);
  connect(m_turn, &QTimer::timeout, this, [this] {
    m_leading = (m_leading + 1) % spokes;
    update();
  });
}

BusyIndicator::~BusyIndicator() = default;

QSize BusyIndicator::sizeHint() const {
  return {m_diameter, m_diameter};
}

QSize BusyIndicator::minimumSizeHint() const {
  return sizeHint();
}

bool BusyIndicator::isSpinning() const {
  return m_turn->isActive();
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_turn->start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_turn->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const qreal side = std::min(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  const qreal outer = side / 2.0;
  const qreal inner = outer * 0.45;
  QPen pen(palette().color(QPalette::WindowText));
  pen.setWidthF(std::max(1.5, side / 9.0));
  pen.setCapStyle(Qt::RoundCap);
  // Spokes fade behind the leading one, clockwise, so even a still picture reads as turning.
  for (int step = 0; step < spokes; ++step) {
    // Adding spokes keeps the remainder from going negative: leading 2 at step 5 gives 5, not -3.
    const int spoke = (m_leading - step + spokes) % spokes;
    QColor colour = pen.color();
    // Runs from 1.0 at step 0 to 0.25 at step 7; the alpha is replaced each time, so the fading
    // does not compound.
    colour.setAlphaF(1.0f - 0.75f * static_cast<float>(step) / (spokes - 1));
    pen.setColor(colour);
    painter.setPen(pen);
    painter.save();
    painter.rotate(360.0 * spoke / spokes);
    // The round cap reaches half the pen's width past the line's end, so the line stops that much
    // short of the edge.
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
    painter.restore();
  }
}

} // namespace tov
