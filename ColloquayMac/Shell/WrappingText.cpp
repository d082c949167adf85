#include "ColloquayMac/Shell/WrappingText.h"

#include "ColloquayMac/Shell/PlainText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tov {

// The texts waiting to be laid out again at their width, and how much text the current turn
// of the event loop has laid out. Made with the application, main thread.
class WrappingText::Turns final : public QObject {
public:
  static Turns& instance() {
    static QPointer<Turns> turns;
    if (!turns)
      turns = new Turns(QCoreApplication::instance());
    return *turns;
  }

  // Whether `characters` more may be laid out in this turn, counting them when so; the first
  // text of a turn always may.
  bool take(qsizetype characters) {
    if (m_spent > 0 && m_spent + characters > textLaidOutPerTurn)
      return false;
    m_spent += characters;
    // The turn ends when the event loop comes round again.
    if (!m_next.isActive())
      m_next.start();
    return true;
  }

  // Puts `text` in line for a later turn: at the end, or, on screen, first.
  void wait(WrappingText* text, bool onScreen) {
    const qsizetype at = m_waiting.indexOf(text);
    if (at >= 0 && (!onScreen || at == 0))
      return;
    if (at >= 0)
      m_waiting.removeAt(at);
    if (onScreen)
      m_waiting.prepend(text);
    else
      m_waiting.append(text);
    text->m_waiting = true;
    if (!m_next.isActive())
      m_next.start();
  }

private:
  explicit Turns(QObject* parent) : QObject(parent) {
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &Turns::turn);
  }

  void turn() {
    m_spent = 0;
    while (!m_waiting.isEmpty()) {
      WrappingText* text = m_waiting.first();
      if (text && !text->isLaidOut() && !take(text->document()->characterCount()))
        return;
      m_waiting.removeFirst();
      if (text)
        text->settle();
    }
  }

  QList<QPointer<WrappingText>> m_waiting;
  qsizetype m_spent = 0;
  QTimer m_next;
};

WrappingText::WrappingText(QWidget* parent) : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The text is laid out at the widths this class chooses, not at each resize.
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setLineWrapColumnOrWidth(lineMeasure(fontMetrics()));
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

void WrappingText::setPlainContent(const QString& content) {
  const QString text = shownText(content);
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

void WrappingText::setPadding(const QMargins& padding) {
  if (padding == viewportMargins())
    return;
  setViewportMargins(padding);
  forgetMeasures();
  updateGeometry();
}

QMargins WrappingText::margins() const { return contentsMargins() + viewportMargins(); }

int WrappingText::heightForWidth(int width) const {
  const QMargins margins = this->margins();
  const int vertical = margins.top() + margins.bottom();
  const int textWidth = std::max(1, width - margins.left() - margins.right());
  if (const std::optional<int> known = measured(textWidth))
    return *known + vertical;
  auto* self = const_cast<WrappingText*>(this);
  if (!m_measures.isEmpty() && !Turns::instance().take(document()->characterCount())) {
    // As many lines as the same area of text takes at the width last measured.
    if (!m_guessed.contains(textWidth))
      m_guessed.append(textWidth);
    Turns::instance().wait(self, false);
    const Measure& last = m_measures.back();
    return int(std::ceil(double(last.height) * last.textWidth / textWidth)) + vertical;
  }
  const int height = measure(textWidth);
  // Measured at a width the view does not have: laid out at its own again.
  if (testAttribute(Qt::WA_Resized) && textWidth != viewport()->width())
    Turns::instance().wait(self, false);
  return height + vertical;
}

QSize WrappingText::sizeHint() const {
  const QMargins margins = this->margins();
  // Plain text wants its first line's width, up to a measure; rich text the width it has, or
  // a measure.
  const int measure = lineMeasure(fontMetrics());
  const int width = !m_lineSample.isEmpty()
                        ? std::min(fontMetrics().horizontalAdvance(m_lineSample), measure) +
                              margins.left() + margins.right() + 1
                    : testAttribute(Qt::WA_Resized) ? this->width()
                                                    : measure;
  return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
  const QMargins margins = this->margins();
  return {fontMetrics().averageCharWidth() + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

bool WrappingText::isLaidOut() const {
  return m_guessed.isEmpty() &&
         (!testAttribute(Qt::WA_Resized) || lineWrapColumnOrWidth() == viewport()->width());
}

void WrappingText::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) {
    const int textWidth = viewport()->width();
    if (lineWrapColumnOrWidth() != textWidth) {
      if (m_measures.isEmpty() || Turns::instance().take(document()->characterCount()))
        measure(textWidth);
      else
        Turns::instance().wait(this, false);
    }
    updateGeometry();
  }
  // The text is never taller than the widget wants: nothing to scroll to.
  verticalScrollBar()->setValue(0);
}

void WrappingText::changeEvent(QEvent* event) {
  QTextBrowser::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) {
    forgetMeasures();
    updateGeometry();
  }
}

void WrappingText::paintEvent(QPaintEvent* event) {
  // On screen before its turn: first in the next one.
  if (m_waiting)
    Turns::instance().wait(this, true);
  QTextBrowser::paintEvent(event);
}

void WrappingText::wheelEvent(QWheelEvent* event) {
  event->ignore();
}

void WrappingText::contentChanged(QStringView source) {
  setWordWrapMode(wrappingTextMode(source));
  forgetMeasures();
  updateGeometry();
}

int WrappingText::measure(int textWidth) const {
  if (lineWrapColumnOrWidth() != textWidth)
    const_cast<WrappingText*>(this)->setLineWrapColumnOrWidth(textWidth);
  const int height = int(std::ceil(document()->size().height()));
  for (qsizetype at = 0; at < m_measures.size(); ++at) {
    if (m_measures[at].textWidth == textWidth) {
      m_measures.remove(at);
      break;
    }
  }
  if (m_measures.size() == m_measures.capacity())
    m_measures.remove(0);
  m_measures.append({textWidth, height});
  m_guessed.removeAll(textWidth);
  return height;
}

std::optional<int> WrappingText::measured(int textWidth) const {
  for (const Measure& known : m_measures)
    if (known.textWidth == textWidth)
      return known.height;
  return std::nullopt;
}

void WrappingText::settle() {
  m_waiting = false;
  bool guessed = false;
  for (const int textWidth : std::exchange(m_guessed, {})) {
    guessed = true;
    if (!measured(textWidth))
      measure(textWidth);
  }
  if (testAttribute(Qt::WA_Resized) && lineWrapColumnOrWidth() != viewport()->width())
    measure(viewport()->width());
  if (guessed)
    updateGeometry();
}

void WrappingText::forgetMeasures() {
  m_measures.clear();
  m_guessed.clear();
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

QTextOption::WrapMode wrappingTextMode(QStringView text) {
  return hasRunLongerThan(text, longestWholeRun) ? QTextOption::WrapAnywhere
                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere;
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
