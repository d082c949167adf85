/*
 * Shows a message and an undo button on a painted capsule and keeps the one function the button
 * will run. setToast() replaces both message and function; a press goes through undo(), which
 * takes the function out, runs it and then emits undone(). The view has no timer and does not hide
 * itself.
 */
#include "ColloquayMac/Shell/UndoToastView.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tov {

UndoToastView::UndoToastView(QWidget* parent)
    : QWidget(parent), m_message(plainLabel(QString(), this)),
      m_button(new QPushButton(localized("撤销"), this)) {
  setObjectName(QStringLiteral("undoToast"));
  m_message->setObjectName(QStringLiteral("message"));
  m_button->setObjectName(QStringLiteral("undoButton"));
  m_button->setFlat(true);
  m_button->setCursor(Qt::PointingHandCursor);
  // A link-style button: the link colour of the appearance, no bezel.
  m_button->setStyleSheet(QStringLiteral(
      "QPushButton { border: none; padding: 0; background: transparent; }"));
  ColloquayTheme::showTextAsLink(*m_button);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addWidget(m_message, 0, Qt::AlignVCenter);
  row->addWidget(m_button, 0, Qt::AlignVCenter);

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 0);
  shadow->setColor(QColor(0, 0, 0, 84));
  setGraphicsEffect(shadow);

  connect(m_button, &QPushButton::clicked, this, &UndoToastView::undo);
}

UndoToastView::~UndoToastView() = default;

void UndoToastView::setToast(const QString& message, std::function<void()> undo) {
  m_message->setText(message);
  // The function of the offer before is dropped without being run.
  m_undo = std::move(undo);
  // A press on the offer before left the button disabled.
  m_button->setEnabled(true);
  adjustSize();
}

QString UndoToastView::message() const {
  return m_message->text();
}

void UndoToastView::undo() {
  // Empty before the first setToast(), after an offer was used, or when setToast() was given no
  // function.
  if (!m_undo)
    return;
  // Dropped before it runs: a second press while the owner withdraws the banner does nothing.
  const std::function<void()> action = std::exchange(m_undo, {});
  m_button->setEnabled(false);
  // The function runs from a local, so a setToast() made inside it does not destroy it while it
  // runs. undone() waits until it has returned.
  action();
  Q_EMIT undone();
}

void UndoToastView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ColloquayTheme::current(ColloquayTheme::Color::border), 1));
  QColor fill = ColloquayTheme::current(ColloquayTheme::Color::cardBackground);
  fill.setAlphaF(0.96f);
  painter.setBrush(fill);
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Half the height makes each end a half circle: a view 40 tall has bounds of 39 and a radius of
  // 19.5.
  const qreal radius = bounds.height() / 2;
  painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace tov
