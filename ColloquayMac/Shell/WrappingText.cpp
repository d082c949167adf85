#include "ColloquayMac/Shell/WrappingText.h"

#include "ColloquayMac/Shell/PlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tov {

WrappingText::WrappingText(QWidget* parent) : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // Like a selectable label: focus on a click, for copying, never on the tab key.
  setFocusPolicy(Qt::ClickFocus);
  document()->setDocumentMargin(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::transparent);
  setPalette(colours);
  connect(this, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { Q_EMIT linkActivated(link.toString(QUrl::FullyEncoded)); });
}

WrappingText::~WrappingText() = default;

void WrappingText::setPlainContent(const QString& text) {
  // Enough of the text to tell whether it fits on one line of any width a window has.
  const qsizetype lineEnd = text.indexOf(u'\n');
  m_lineSample = text.first(std::min<qsizetype>(lineEnd < 0 ? text.size() : lineEnd, 1024));
  contentChanged(text);
  setPlainText(text);
}

void WrappingText::setRichContent(const QString& html, QStringView source) {
  m_lineSample.clear();
  contentChanged(source);
  setHtml(html);
}

int WrappingText::heightForWidth(int width) const {
  if (width == m_measuredWidth)
    return m_measuredHeight;
  const QMargins margins = contentsMargins();
  const int textWidth = std::max(1, width - margins.left() - margins.right());
  QTextDocument* text = document();
  // Laid out at this width already when the widget has it; otherwise it soon will be.
  if (text->textWidth() != textWidth)
    text->setTextWidth(textWidth);
  m_measuredWidth = width;
  m_measuredHeight = int(std::ceil(text->size().height())) + margins.top() + margins.bottom();
  return m_measuredHeight;
}

QSize WrappingText::sizeHint() const {
  const QMargins margins = contentsMargins();
  // Plain text wants its first line's width, up to a measure; rich text the width it has, or
  // a measure.
  const int measure = fontMetrics().averageCharWidth() * 60;
  const int width = !m_lineSample.isEmpty()
                        ? std::min(fontMetrics().horizontalAdvance(m_lineSample), measure) +
                              margins.left() + margins.right() + 1
                    : m_measuredWidth > 0 ? m_measuredWidth
                                          : measure;
  return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().averageCharWidth() + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappingText::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  if (event->size().width() != event->oldSize().width())
    updateGeometry();
  // The text is never taller than the widget wants: nothing to scroll to.
  verticalScrollBar()->setValue(0);
}

void WrappingText::changeEvent(QEvent* event) {
  QTextBrowser::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
    m_measuredWidth = -1;
    updateGeometry();
  }
}

void WrappingText::wheelEvent(QWheelEvent* event) {
  event->ignore();
}

void WrappingText::contentChanged(QStringView source) {
  setWordWrapMode(hasRunLongerThan(source, longestWholeRun)
                      ? QTextOption::WrapAnywhere
                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_measuredWidth = -1;
  updateGeometry();
}

bool hasRunLongerThan(QStringView text, qsizetype length) {
  if (text.size() <= length)
    return false;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.data(), text.size());
  qsizetype previous = 0;
  while (breaks.toNextBoundary() >= 0) {
    if (breaks.position() - previous > length)
      return true;
    previous = breaks.position();
  }
  return false;
}

QString boundedRowText(const QString& text) {
  if (text.size() <= longestRowText)
    return text;
  const qsizetype cut = text[longestRowText - 1].isHighSurrogate() ? longestRowText - 1 : longestRowText;
  return text.first(cut) + QStringLiteral("…");
}

QWidget* wrappedPlainText(const QString& text, QWidget* parent) {
  if (hasRunLongerThan(text, longestLabelRun)) {
    auto* wrapping = new WrappingText(parent);
    wrapping->setPlainContent(text);
    return wrapping;
  }
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

} // namespace tov
