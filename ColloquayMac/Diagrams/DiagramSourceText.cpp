/*
 * Shows a diagram's source as selectable fixed-width text in a label subclass that does its own
 * layout, painting and selection. Setting the code splits it into lines and measures them;
 * painting and hit testing then lay out single lines from that list on demand. A selection is an
 * anchor and a cursor, set by the mouse, keyboard and menu handlers, from which painting and
 * copying derive one ordered range. The free functions make the widget, refill it and work out its
 * height from the text alone.
 */
#include "ColloquayMac/Diagrams/DiagramSourceText.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tov {

namespace {

// The source, one line of text a line, laid out only where it is painted or pointed at: a
// label lays out all of it for its size and again for every paint, which for a source of
// thousands of lines held the window for a fifth of a second. Its size follows from the number
// of lines and the widest of them. The text is selected with the mouse, and copied with the
// copy keys or the context menu.
class SourceLines final : public QLabel {
public:
  SourceLines(const QString& code, int inset, QWidget* parent) : QLabel(parent), m_inset(inset) {
    setTextFormat(Qt::PlainText);
    // The label's own selection stays off, since the handlers below keep theirs.
    setTextInteractionFlags(Qt::NoTextInteraction);
    // A click must give focus, or the copy keys would not reach keyPressEvent.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::callout));
    setFont(mono);
    // Comes after the font, so that the lines are measured in it.
    setCode(code);
  }

  void setCode(const QString& code) {
    // What the label holds is what a copy of all of it gives.
    QLabel::setText(shownText(code));
    // Splitting gives at least one line, even for empty text; placeAt and selectAll rely on that.
    m_lines = text().split(QLatin1Char('\n'));
    for (QString& line : m_lines)
      if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Old places index the old lines and could lie past the end of a shorter text.
    m_anchor.reset();
    m_cursor.reset();
    measure();
    updateGeometry();
    update();
  }

  [[nodiscard]] QSize sizeHint() const override { return m_size; }
  // As the minimum too, this makes a resizable scroll area scroll instead of squeezing the text.
  [[nodiscard]] QSize minimumSizeHint() const override { return m_size; }
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }
  [[nodiscard]] int heightForWidth(int) const override { return m_size.height(); }

protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
      measure();
      updateGeometry();
    }
  }

  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int spacing = lineSpacing();
    const QRect seen = event->rect();
    const qsizetype first = std::clamp<qsizetype>((seen.top() - m_inset) / spacing, 0, m_lines.size());
    const qsizetype last = std::clamp<qsizetype>((seen.bottom() - m_inset) / spacing + 1, 0, m_lines.size());
    const std::optional<std::pair<Place, Place>> chosen = selection();
    QTextCharFormat highlight;
    highlight.setBackground(palette().brush(QPalette::Highlight));
    highlight.setForeground(palette().brush(QPalette::HighlightedText));
    for (qsizetype line = first; line < last; ++line) {
      QTextLayout layout;
      lay(layout, line);
      QList<QTextLayout::FormatRange> selected;
      if (chosen && line >= chosen->first.line && line <= chosen->second.line) {
        const int from = line == chosen->first.line ? chosen->first.column : 0;
        // A selection that runs on to the next line reaches one column past the text, for the line
        // break: 10 characters give 11.
        const int to = line == chosen->second.line ? chosen->second.column : int(m_lines[line].size()) + 1;
        selected.append({from, std::max(0, to - from), highlight});
      }
      layout.draw(&painter, QPointF(m_inset, m_inset + double(line) * spacing), selected);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton)
      return QLabel::mousePressEvent(event);
    const Place at = placeAt(event->position());
    // Shift keeps the anchor and extends the selection; a plain press puts both ends in one place,
    // which clears it.
    if (!(event->modifiers() & Qt::ShiftModifier) || !m_anchor)
      m_anchor = at;
    m_cursor = at;
    m_dragging = true;
    update();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!m_dragging)
      return QLabel::mouseMoveEvent(event);
    m_cursor = placeAt(event->position());
    update();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !m_dragging)
      return QLabel::mouseReleaseEvent(event);
    m_dragging = false;
    // Where the platform has a selection clipboard, a finished drag fills it; a mere click leaves
    // it alone.
    if (QClipboard* clipboard = QApplication::clipboard(); clipboard->supportsSelection() && selection())
      clipboard->setText(selectedText(), QClipboard::Selection);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event == QKeySequence::Copy && selection()) {
      QApplication::clipboard()->setText(selectedText());
      return;
    }
    if (event == QKeySequence::SelectAll) {
      selectAll();
      return;
    }
    QLabel::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLabel::focusOutEvent(event);
    update();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("复制"), this, [this] { QApplication::clipboard()->setText(selectedText()); });
    // Copying without a selection would replace the clipboard's content with empty text.
    copy->setEnabled(selection().has_value());
    menu.addAction(tr("全选"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
  }

private:
  // The member order matters: the defaulted comparison takes the line first, then the column, so
  // {2, 9} comes before {3, 0}.
  struct Place {
    qsizetype line = 0;
    int column = 0;
    friend auto operator<=>(const Place&, const Place&) = default;
  };

  // At least 1, because paintEvent and placeAt divide by it.
  [[nodiscard]] int lineSpacing() const { return std::max(1, fontMetrics().lineSpacing()); }

  // Three lines, the widest 300.4, with spacing 16 and inset 12 give 301 + 24 = 325 by 48 + 24 =
  // 72.
  void measure() {
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString& line : std::as_const(m_lines))
      widest = std::max(widest, metrics.horizontalAdvance(line));
    m_size = QSize(int(std::ceil(widest)) + 2 * m_inset,
                   int(m_lines.size()) * lineSpacing() + 2 * m_inset);
  }

  // Painting and hit testing share this layout, so a clicked column matches the drawn glyphs.
  // Callers add the inset themselves.
  void lay(QTextLayout& layout, qsizetype line) const {
    layout.setText(m_lines[line]);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine only = layout.createLine();
    if (only.isValid())
      only.setPosition(QPointF(0, 0));
    layout.endLayout();
  }

  [[nodiscard]] Place placeAt(const QPointF& point) const {
    // Points above or below the text, as in a drag that leaves the widget, fall on the first or
    // last line.
    const qsizetype line =
        std::clamp<qsizetype>(qsizetype(std::floor((point.y() - m_inset) / lineSpacing())), 0, m_lines.size() - 1);
    QTextLayout layout;
    lay(layout, line);
    const QTextLine only = layout.lineAt(0);
    const int column = only.isValid() ? only.xToCursor(point.x() - m_inset) : 0;
    return {line, std::clamp(column, 0, int(m_lines[line].size()))};
  }

  [[nodiscard]] std::optional<std::pair<Place, Place>> selection() const {
    if (!m_anchor || !m_cursor || *m_anchor == *m_cursor)
      return std::nullopt;
    // Orders the ends, so an upward drag from {5, 3} to {2, 7} gives {2, 7} first; the references
    // are copied into the result.
    return std::minmax(*m_anchor, *m_cursor);
  }

  [[nodiscard]] QString selectedText() const {
    const std::optional<std::pair<Place, Place>> chosen = selection();
    if (!chosen)
      return {};
    const auto [from, to] = *chosen;
    if (from.line == to.line)
      return m_lines[from.line].mid(from.column, to.column - from.column);
    // The end column is exclusive: from {0, 1} to {2, 1} in "ab", "cd", "ef" gives "b", "cd" and
    // "e", joined by newlines.
    QStringList parts{m_lines[from.line].mid(from.column)};
    for (qsizetype line = from.line + 1; line < to.line; ++line)
      parts.append(m_lines[line]);
    parts.append(m_lines[to.line].left(to.column));
    return parts.join(QLatin1Char('\n'));
  }

  void selectAll() {
    m_anchor = Place{0, 0};
    m_cursor = Place{m_lines.size() - 1, int(m_lines.back().size())};
    update();
  }

  int m_inset;
  QStringList m_lines;
  QSize m_size;
  // The end that stays put while m_cursor follows the mouse; both are indices into m_lines.
  std::optional<Place> m_anchor;
  std::optional<Place> m_cursor;
  bool m_dragging = false;
};

} // namespace

QLabel* makeDiagramSourceText(const QString& code, int inset, QWidget* parent) {
  auto* text = new SourceLines(code, inset, parent);
  text->setObjectName(QStringLiteral("diagramSourceText"));
  return text;
}

void setDiagramSourceText(QLabel& label, const QString& code) {
  // QLabel::setText is not virtual, so calling it on a SourceLines would leave its lines and size
  // stale.
  if (auto* lines = dynamic_cast<SourceLines*>(&label))
    lines->setCode(code);
  else
    label.setText(shownText(code));
}

// Must keep to the font, spacing and inset arithmetic of SourceLines::measure. A trailing newline
// counts as a further, empty line, as it does in the split: "a\nb\n" has three.
int diagramSourceTextHeight(const QString& code, int inset) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::callout));
  return int(code.count(QLatin1Char('\n')) + 1) * std::max(1, QFontMetrics(mono).lineSpacing()) + 2 * inset;
}

} // namespace tov
