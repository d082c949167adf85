/*
 * Keeps the whole text apart from what QLabel holds and shortens it anew when the text, the size
 * or the font changes.
 */
#include "ColloquayMac/Shell/ElidedLabel.h"

#include "ColloquayMac/Shell/PlainText.h"

#include <QEvent>
#include <QFontMetrics>

namespace tov {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::setFullText(const QString& text) {
  m_fullText = shownText(text);
  setToolTip(plainToolTip(text));
  elide();
  // The shortened text may come out the same as before, so the layout is told here that `sizeHint`
  // can differ.
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  // Any width will do: the text shortens to fit.
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  // Measured from the whole text: QLabel's own width would follow the shortened one, and the label
  // would not ask for its room back.
  return {fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right(),
          QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    elide();
}

void ElidedLabel::elide() {
  setText(fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width()));
}

} // namespace tov
