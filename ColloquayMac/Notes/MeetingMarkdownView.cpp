#include "ColloquayMac/Notes/MeetingMarkdownView.h"

#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/MarkdownBlocks.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>
#include <QVarLengthArray>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tov {

namespace {

constexpr int blockSpacing = 10;
constexpr int listIndentPerDepth = 18;
// The longest line of code a label lays out: code does not wrap, so a longer line goes to a
// text that breaks anywhere, as does a paragraph with a run longer than a label lays out.
constexpr qsizetype longestLabelCodeLine = 160;
// The longest text one view lays out: a longer text is shown as a column of parts of about
// this length, laid out one after another between the window's events. A part that ends
// where the text has no line feed ends a line early.
constexpr qsizetype longestPartText = 10'000;
// About how much text is laid out before the window handles its events again; a note of no
// more is whole when its text is set.
constexpr qsizetype textPerTurn = 20'000;
// What building one block costs beside its text, in characters of text.
constexpr qsizetype blockCost = 100;

// ---- inline markup ----

bool isAsciiPunctuation(QChar c) {
  return c.unicode() < 128 && c.isPunct() ? true
         : c.unicode() < 128 && QStringView(u"$+<=>^`|~").contains(c);
}

void appendEscaped(QString& out, QStringView text) {
  for (const QChar c : text) {
    switch (c.unicode()) {
    case u'<': out += QLatin1String("&lt;"); break;
    case u'>': out += QLatin1String("&gt;"); break;
    case u'&': out += QLatin1String("&amp;"); break;
    case u'"': out += QLatin1String("&quot;"); break;
    default: out += c;
    }
  }
}

bool isAllowedLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                           scheme == QLatin1String("mailto"));
}

// Renders inline markup in time linear in the paragraph: every look-ahead (a closing code
// fence, bracket, parenthesis or emphasis delimiter) is a table look-up over the whole
// paragraph instead of a fresh scan, and the search for a closing delimiter remembers where
// each position it passed leads, so later openers of the same kind do not scan again. A
// part of the paragraph (a link label, an emphasis) is rendered as a range of it: its end
// bounds every look-ahead, as if it were the whole text.
class InlineRenderer {
public:
  explicit InlineRenderer(QStringView s) : m_s(s) {
    const qsizetype n = s.size();
    m_runEnd.resize(n + 1, n);
    for (qsizetype at = n - 1; at >= 0; --at)
      m_runEnd[at] = at + 1 < n && s[at + 1] == s[at] ? m_runEnd[at + 1] : at + 1;
    m_nextBracket.resize(n + 1, n);
    m_firstFenceFrom.resize(n + 1);
    for (qsizetype at = n - 1; at >= 0; --at)
      m_nextBracket[at] = s[at] == u']' ? at : m_nextBracket[at + 1];
    // Backtick runs in order; for each, the next run that is longer.
    for (qsizetype at = 0; at < n;) {
      if (s[at] == u'`') {
        m_fences.push_back({at, m_runEnd[at] - at});
        at = m_runEnd[at];
      } else {
        ++at;
      }
    }
    m_fencesByLength.reserve(m_fences.size());
    for (qsizetype index = 0; index < qsizetype(m_fences.size()); ++index)
      m_fencesByLength[m_fences[size_t(index)].length].push_back(m_fences[size_t(index)].start);
    m_longerFence.resize(m_fences.size(), qsizetype(m_fences.size()));
    std::vector<qsizetype> open;
    for (qsizetype index = 0; index < qsizetype(m_fences.size()); ++index) {
      while (!open.empty() && m_fences[size_t(open.back())].length < m_fences[size_t(index)].length) {
        m_longerFence[size_t(open.back())] = index;
        open.pop_back();
      }
      open.push_back(index);
    }
    qsizetype fence = qsizetype(m_fences.size());
    for (qsizetype at = n; at >= 0; --at) {
      if (fence > 0 && m_fences[size_t(fence - 1)].start >= at)
        --fence;
      m_firstFenceFrom[at] = fence;
    }
    // Each "(" with the ")" that closes it, parentheses inside paired up.
    m_closingParenthesis.resize(n, -1);
    std::vector<qsizetype> parentheses;
    for (qsizetype at = 0; at < n; ++at) {
      if (s[at] == u'(') {
        parentheses.push_back(at);
      } else if (s[at] == u')' && !parentheses.empty()) {
        m_closingParenthesis[parentheses.back()] = at;
        parentheses.pop_back();
      }
    }
    for (const QChar c : {u'*', u'_', u'~'}) {
      std::vector<qsizetype>& next = m_nextDelimiterOrFence[delimiterIndex(c)];
      next.resize(n + 1, n);
      for (qsizetype at = n - 1; at >= 0; --at)
        next[at] = s[at] == c || s[at] == u'`' ? at : next[at + 1];
    }
  }

  // The rendering of the range. `pieceStarts`, when given, learns where each character or
  // piece of markup that the range shows begins, and its end: where the range may be cut in
  // two without cutting markup.
  QString render(qsizetype begin, qsizetype end, std::vector<bool>* pieceStarts = nullptr) {
    Range range{begin, end, {}};
    QString out;
    qsizetype i = begin;
    if (pieceStarts)
      (*pieceStarts)[size_t(end)] = true;
    while (i < end) {
      if (pieceStarts)
        (*pieceStarts)[size_t(i)] = true;
      const QChar c = m_s[i];
      if (c == u'\\' && i + 1 < end && isAsciiPunctuation(m_s[i + 1])) {
        appendEscaped(out, m_s.sliced(i + 1, 1));
        i += 2;
        continue;
      }
      if (c == u'`') {
        const qsizetype ticks = runEnd(i, end) - i;
        const qsizetype close = fenceOfLength(i + ticks, ticks, end);
        if (close >= 0) {
          out += QLatin1String("<code>");
          appendEscaped(out, m_s.sliced(i + ticks, close - i - ticks));
          out += QLatin1String("</code>");
          i = close + ticks;
        } else {
          out += QString(ticks, u'`');
          i += ticks;
        }
        continue;
      }
      if (c == u'[') {
        const qsizetype labelEnd = m_nextBracket[i + 1];
        if (labelEnd < end && labelEnd + 1 < end && m_s[labelEnd + 1] == u'(') {
          const qsizetype urlEnd = m_closingParenthesis[labelEnd + 1];
          if (urlEnd >= 0 && urlEnd < end) {
            const QString label = render(i + 1, labelEnd);
            const QUrl url(text::trimmed(m_s.sliced(labelEnd + 2, urlEnd - labelEnd - 2)));
            out += isAllowedLink(url) ? QStringLiteral("<a href=\"%1\">%2</a>")
                                            .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                 label)
                                      : label;
            i = urlEnd + 1;
            continue;
          }
        }
      }
      if (c == u'*' || c == u'_' || c == u'~') {
        const qsizetype run = runEnd(i, end) - i;
        const qsizetype length = c == u'~' ? 2 : std::min<qsizetype>(run, 2);
        if (run >= length && (c != u'~' || run == 2)) {
          const qsizetype close = closingDelimiter(range, i + length, c, length);
          if (close > 0) {
            const char* tag = c == u'~' ? "s" : length == 2 ? "b" : "i";
            out += QStringLiteral("<%1>").arg(QLatin1String(tag)) + render(i + length, close) +
                   QStringLiteral("</%1>").arg(QLatin1String(tag));
            i = close + length;
            continue;
          }
        }
        appendEscaped(out, m_s.sliced(i, run));
        i += run;
        continue;
      }
      appendEscaped(out, m_s.sliced(i, 1));
      ++i;
    }
    return out;
  }

private:
  struct Fence {
    qsizetype start;
    qsizetype length;
  };
  // Where the search for a closing delimiter leads from each position of a range, per kind
  // of delimiter: unknown, none (-1), or the closer.
  static constexpr qsizetype unknown = -2;
  struct Range {
    qsizetype begin;
    qsizetype end;
    std::array<std::vector<qsizetype>, 5> leadsTo;
  };

  static size_t delimiterIndex(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

  // The end of the run of equal characters at `at`, the range ending at `end`.
  qsizetype runEnd(qsizetype at, qsizetype end) const { return std::min(m_runEnd[at], end); }

  // The first backtick run from `from` on that is exactly `ticks` long within the range.
  qsizetype fenceOfLength(qsizetype from, qsizetype ticks, qsizetype end) const {
    if (const auto starts = m_fencesByLength.find(ticks); starts != m_fencesByLength.end()) {
      const auto at = std::lower_bound(starts->second.begin(), starts->second.end(), from);
      if (at != starts->second.end() && *at + ticks <= end)
        return *at;
    }
    // The run the range's end cuts short counts with the part inside the range.
    if (const qsizetype last = m_firstFenceFrom[end] - 1; last >= 0) {
      const Fence& fence = m_fences[size_t(last)];
      if (fence.start >= from && fence.start + fence.length > end && end - fence.start == ticks)
        return fence.start;
    }
    return -1;
  }

  // The first backtick run from `from` on, within the range, at least `ticks` long.
  qsizetype fenceAtLeast(qsizetype from, qsizetype ticks, qsizetype end) const {
    for (qsizetype k = m_firstFenceFrom[from]; k < qsizetype(m_fences.size());) {
      const Fence& fence = m_fences[size_t(k)];
      if (fence.start >= end)
        return -1;
      if (std::min(fence.length, end - fence.start) >= ticks)
        return fence.start;
      if (fence.length >= ticks)
        return -1;  // cut short by the range's end: no run follows within it
      k = m_longerFence[size_t(k)];  // the runs between are no longer than this one
    }
    return -1;
  }

  // The closing run of `length` delimiters `c` for an opener ending at `from`, or -1. An opener
  // must be followed, and a closer preceded, by a character that is not white space. Code
  // spans hide their content.
  qsizetype closingDelimiter(Range& range, qsizetype from, QChar c, qsizetype length) {
    const qsizetype end = range.end;
    if (from >= end || m_s[from].isSpace())
      return -1;
    std::vector<qsizetype>& leadsTo =
        range.leadsTo[delimiterIndex(c) == 2 ? 4 : delimiterIndex(c) * 2 + size_t(length - 1)];
    if (leadsTo.empty())
      leadsTo.resize(size_t(end - range.begin), unknown);
    const std::vector<qsizetype>& next = m_nextDelimiterOrFence[delimiterIndex(c)];
    std::vector<qsizetype> passed;
    qsizetype result = -1;
    qsizetype at = from + 1;
    while (true) {
      at = next[std::min(at, m_s.size())];
      if (at + length > end)
        break;
      if (const qsizetype known = leadsTo[size_t(at - range.begin)]; known != unknown) {
        result = known;
        break;
      }
      passed.push_back(at);
      const qsizetype run = runEnd(at, end) - at;
      if (m_s[at] == u'`') {
        const qsizetype close = fenceAtLeast(at + run, run, end);
        at = close >= 0 ? close + run : at + 1;
        continue;
      }
      if (run == length && !m_s[at - 1].isSpace()) {
        result = at;
        break;
      }
      at += run;
    }
    for (const qsizetype position : passed)
      leadsTo[size_t(position - range.begin)] = result;
    return result;
  }

  QStringView m_s;
  std::vector<qsizetype> m_runEnd;
  std::vector<qsizetype> m_nextBracket;
  std::vector<qsizetype> m_closingParenthesis;
  std::vector<Fence> m_fences;
  std::unordered_map<qsizetype, std::vector<qsizetype>> m_fencesByLength;
  std::vector<qsizetype> m_longerFence;
  std::vector<qsizetype> m_firstFenceFrom;
  std::array<std::vector<qsizetype>, 3> m_nextDelimiterOrFence;
};

// ---- block views ----

QColor secondaryColour() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
}

void openLink(const QString& link) {
  const QUrl url(link);
  if (isAllowedLink(url))
    QDesktopServices::openUrl(url);
}

bool hasLineLongerThan(QStringView text, qsizetype length) {
  for (const QStringView line : text.tokenize(u'\n'))
    if (line.size() > length)
      return true;
  return false;
}

QWidget* inlineWrappingText(QStringView source, QWidget* parent) {
  auto* text = new WrappingText(parent);
  text->setRichContent(MeetingMarkdownView::inlineText(source), source);
  QObject::connect(text, &WrappingText::linkActivated, text, &openLink);
  return text;
}

// A label of inline markup that remembers how tall its text is at the last few widths asked:
// a layout asks its blocks for their heights each time it is laid out, as it is for each
// block added, and a label lays its text out anew for every answer, so that a note of
// thousands of paragraphs laid all of them out again for each one added.
class InlineLabel final : public QLabel {
public:
  InlineLabel(const QString& html, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setText(html);
    setWordWrap(true);
  }

  [[nodiscard]] int heightForWidth(int width) const override {
    for (const Measure& known : m_measures)
      if (known.width == width)
        return known.height;
    const int height = QLabel::heightForWidth(width);
    if (m_measures.size() == m_measures.capacity())
      m_measures.remove(0);
    m_measures.append({width, height});
    return height;
  }

protected:
  void changeEvent(QEvent* event) override {
    // A new font, style or margin may change the heights; the text is set once.
    m_measures.clear();
    QLabel::changeEvent(event);
  }

private:
  struct Measure {
    int width;
    int height;
  };
  mutable QVarLengthArray<Measure, 4> m_measures;
};

QWidget* inlinePart(QStringView source, QWidget* parent) {
  if (hasRunLongerThan(source, longestLabelRun))
    return inlineWrappingText(source, parent);
  auto* label = new InlineLabel(MeetingMarkdownView::inlineText(source), parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // Height for width kept: without it the label takes the height its text would need at a
  // guessed width and draws the text in the middle of it, far from the blocks around.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  label->setSizePolicy(policy);
  QObject::connect(label, &QLabel::linkActivated, label, &openLink);
  return label;
}

// Where the part of `text` that starts at `from` ends: at a line feed, which the break between
// two parts stands for, else after a space, else anywhere, but never inside a character (a
// grapheme cluster) nor, for `markup`, inside inline markup, as long as the markup ends within
// half a part beyond the part's length. Returns the end and where the next part starts.
std::pair<qsizetype, qsizetype> partEnd(QStringView text, qsizetype from, bool markup) {
  const qsizetype length = longestPartText;
  if (from + length >= text.size())
    return {text.size(), text.size()};
  const QStringView window = text.sliced(from, std::min(text.size() - from, length + length / 2));
  // Where the part may end, counted from `from`; the window's own end only when it is the text's.
  std::vector<bool> mayEnd(size_t(window.size()) + 1, false);
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window.data(), window.size());
  for (qsizetype at = characters.toNextBoundary(); at >= 0; at = characters.toNextBoundary())
    mayEnd[size_t(at)] = true;
  if (markup) {
    std::vector<bool> pieces(mayEnd.size(), false);
    InlineRenderer(window).render(0, window.size(), &pieces);
    for (size_t at = 0; at < mayEnd.size(); ++at)
      mayEnd[at] = mayEnd[at] && pieces[at];
  }
  if (from + window.size() < text.size())
    mayEnd.back() = false;
  const auto cut = [from](qsizetype end, qsizetype next) { return std::pair{from + end, from + next}; };
  for (qsizetype at = length - 1; at >= length / 2; --at)
    if (window[at] == u'\n' && mayEnd[size_t(at)])
      return cut(at, at + 1);
  for (qsizetype at = length; at > length / 2; --at)
    if (window[at - 1].isSpace() && mayEnd[size_t(at)])
      return cut(at, at);
  for (qsizetype at = length; at > length / 2; --at)
    if (mayEnd[size_t(at)])
      return cut(at, at);
  // Markup open over all of the second half: the part takes it whole.
  for (qsizetype at = length + 1; at < qsizetype(mayEnd.size()); ++at)
    if (mayEnd[size_t(at)])
      return cut(at, at);
  const qsizetype end = window[length - 1].isHighSurrogate() ? length - 1 : length;
  return cut(end, end);
}

// A text too long for one view, shown as a column of parts, each made by `makePart` when the
// column is asked for it.
class LongTextColumn final : public QWidget {
public:
  using MakePart = QWidget* (*)(QStringView, QWidget*);

  // `markup`: the parts are inline Markdown, which a part must not end inside.
  LongTextColumn(QString text, MakePart makePart, bool markup, QWidget* parent)
      : QWidget(parent), m_text(std::move(text)), m_makePart(makePart), m_markup(markup) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

  [[nodiscard]] bool isWhole() const { return m_at >= m_text.size(); }

  // Adds the next part; returns its length.
  qsizetype addPart() {
    const auto [end, next] = partEnd(m_text, m_at, m_markup);
    QWidget* part = m_makePart(QStringView(m_text).sliced(m_at, end - m_at), this);
    part->setObjectName(QStringLiteral("textPart"));
    m_layout->addWidget(part);
    const qsizetype length = next - m_at;
    m_at = next;
    return length;
  }

private:
  QString m_text;
  MakePart m_makePart;
  bool m_markup;
  QVBoxLayout* m_layout = nullptr;
  qsizetype m_at = 0;
};

// The long texts of the blocks built so far whose parts are still to come, in order: each a
// LongTextColumn.
using LongTexts = QList<QPointer<QWidget>>;

QWidget* longTextColumn(QStringView text, LongTextColumn::MakePart makePart, bool markup,
                        LongTexts& longTexts, QWidget* parent) {
  auto* column = new LongTextColumn(text.toString(), makePart, markup, parent);
  longTexts.append(column);
  return column;
}

QWidget* inlineLabel(QStringView source, LongTexts& longTexts, QWidget* parent) {
  // The parts of a long text are text views: a text view lays its text out once per width.
  if (source.size() > longestPartText)
    return longTextColumn(source, &inlineWrappingText, true, longTexts, parent);
  return inlinePart(source, parent);
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette colours = widget->palette();
  colours.setColor(QPalette::WindowText, colour);
  colours.setColor(QPalette::Text, colour);
  widget->setPalette(colours);
}

QWidget* tagged(QWidget* view, const char* kind) {
  view->setProperty("markdownBlock", QString::fromLatin1(kind));
  return view;
}

ColloquayTheme::TextStyle headingStyle(int level) {
  switch (level) {
  case 1: return ColloquayTheme::TextStyle::title;
  case 2: return ColloquayTheme::TextStyle::title2;
  case 3: return ColloquayTheme::TextStyle::title3;
  default: return ColloquayTheme::TextStyle::headline;
  }
}

QWidget* headingView(const MarkdownHeading& heading, LongTexts& longTexts, QWidget* parent) {
  QWidget* label = inlineLabel(heading.text, longTexts, parent);
  label->setFont(ColloquayTheme::serifFont(headingStyle(heading.level), QFont::DemiBold));
  label->setContentsMargins(0, heading.level < 3 ? 6 : 2, 0, 0);
  return tagged(label, "heading");
}

// A plain list item's marker; a task item's box is a symbol instead.
QString listMarker(const MarkdownListItem& item) {
  if (!item.ordinal)
    return QObject::tr("•");
  return QObject::tr("%1.").arg(*item.ordinal);
}

QWidget* listItemView(const MarkdownListItem& item, LongTexts& longTexts, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(item.depth * listIndentPerDepth, 0, 0, 0);
  layout->setSpacing(6);
  QLabel* marker = plainLabel(QString(), row);
  marker->setObjectName(QStringLiteral("listMarker"));
  if (item.task)
    Icons::show(*marker, *item.task ? Icons::Symbol::taskDone : Icons::Symbol::taskOpen,
                marker->fontMetrics().ascent());
  else
    marker->setText(listMarker(item));
  // Marker and text share the first line's baseline.
  layout->addWidget(marker, 0, Qt::AlignBaseline);
  layout->addWidget(inlineLabel(item.text, longTexts, row), 1, Qt::AlignBaseline);
  return tagged(row, "listItem");
}

// A quote's bar: 3 points of the secondary colour at 40 % along the leading edge.
class QuoteBar final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor colour = secondaryColour();
    colour.setAlphaF(0.4);
    painter.fillRect(rect(), colour);
  }
};

QWidget* quoteView(const MarkdownQuote& quote, LongTexts& longTexts, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(7);
  auto* bar = new QuoteBar(box);
  bar->setFixedWidth(3);
  layout->addWidget(bar);
  QWidget* text = inlineLabel(quote.text, longTexts, box);
  setTextColour(text, secondaryColour());
  layout->addWidget(text, 1);
  return tagged(box, "quote");
}

QWidget* calloutTitle(const QString& title, LongTexts& longTexts, QWidget* parent) {
  QWidget* label = inlineLabel(title, longTexts, parent);
  QFont font = ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  label->setFont(font);
  setTextColour(label, secondaryColour());
  label->setObjectName(QStringLiteral("calloutTitle"));
  return label;
}

// The callout box: an ink rule along the top and a border rule along the bottom.
class CalloutFrame final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), ColloquayTheme::current(ColloquayTheme::Color::ink));
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     ColloquayTheme::current(ColloquayTheme::Color::border));
  }
};

QWidget* calloutView(const MarkdownCallout& callout, bool nested, LongTexts& longTexts,
                     QWidget* parent) {
  const bool blankBody = std::all_of(callout.body.begin(), callout.body.end(), [](const QString& line) {
    return text::trimmedBlanks(line).isEmpty();
  });
  if (blankBody)
    return tagged(calloutTitle(callout.title, longTexts, parent), "calloutTitle");
  auto* frame = new CalloutFrame(parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(4);
  if (!callout.title.isEmpty())
    layout->addWidget(calloutTitle(callout.title, longTexts, frame));
  const QString body = callout.body.join(QLatin1Char('\n'));
  if (nested) {
    layout->addWidget(inlineLabel(body, longTexts, frame));
  } else {
    auto* inner = new MeetingMarkdownView(true, frame);
    inner->setObjectName(QStringLiteral("calloutBody"));
    inner->setText(body);
    layout->addWidget(inner);
  }
  return tagged(frame, "callout");
}

bool isDiagram(const MarkdownCode& code, bool nested) {
  return !nested && text::trimmed(code.language).toLower() == QLatin1String("mermaid");
}

// One part of a code block's text: code does not wrap, so a line longer than a label should
// lay out goes to a text that breaks anywhere.
QWidget* codePart(QStringView text, QWidget* parent) {
  if (hasLineLongerThan(text, longestLabelCodeLine)) {
    auto* wrapping = new WrappingText(parent);
    wrapping->setPlainContent(text.toString());
    return wrapping;
  }
  QLabel* label = plainLabel(text.toString(), parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QWidget* codeView(const MarkdownCode& code, LongTexts& longTexts, QWidget* parent) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::body));
  const QColor fill = ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill);
  QWidget* text = code.text.size() > longestPartText
                      ? longTextColumn(code.text, &codePart, false, longTexts, parent)
                      : codePart(code.text, parent);
  text->setFont(mono);
  if (qobject_cast<QLabel*>(text)) {
    text->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 6px; "
                                       "padding: 8px; }")
                            .arg(fill.name(QColor::HexArgb)));
    return tagged(text, "code");
  }
  // A style sheet would keep a text view from growing with its text: the fill is its own,
  // without the rounded corners.
  text->setContentsMargins(8, 8, 8, 8);
  QPalette colours = text->palette();
  colours.setColor(QPalette::Window, fill);
  text->setPalette(colours);
  text->setAutoFillBackground(true);
  return tagged(text, "code");
}

QWidget* tableView(const MarkdownTable& table, LongTexts& longTexts, QWidget* parent) {
  auto* grid = new QWidget(parent);
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(6);
  qsizetype columns = table.header.size();
  for (const QStringList& row : table.rows)
    columns = std::max(columns, row.size());
  for (qsizetype column = 0; column < table.header.size(); ++column) {
    QWidget* cell = inlineLabel(table.header[column], longTexts, grid);
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(cell, 0, int(column), Qt::AlignLeft | Qt::AlignTop);
  }
  layout->addWidget(new Divider(Qt::Horizontal, grid), 1, 0, 1, int(std::max<qsizetype>(columns, 1)));
  for (qsizetype row = 0; row < table.rows.size(); ++row) {
    for (qsizetype column = 0; column < table.rows[row].size(); ++column) {
      QWidget* cell = inlineLabel(table.rows[row][column], longTexts, grid);
      cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      layout->addWidget(cell, int(row) + 2, int(column), Qt::AlignLeft | Qt::AlignTop);
    }
  }
  // Columns take their natural widths; the rest of the line stays empty.
  layout->setColumnStretch(int(columns), 1);
  return tagged(grid, "table");
}

// The characters of text a block shows.
qsizetype blockTextLength(const MarkdownBlock& block) {
  return std::visit(
      [](const auto& value) -> qsizetype {
        using Block = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Block, MarkdownCallout>) {
          qsizetype length = value.title.size();
          for (const QString& line : value.body)
            length += line.size() + 1;
          return length;
        } else if constexpr (std::is_same_v<Block, MarkdownTable>) {
          qsizetype length = 0;
          for (const QString& cell : value.header)
            length += cell.size();
          for (const QStringList& row : value.rows)
            for (const QString& cell : row)
              length += cell.size();
          return length;
        } else if constexpr (std::is_same_v<Block, MarkdownRule>) {
          return 0;
        } else {
          return value.text.size();
        }
      },
      block);
}

QWidget* ruleView(QWidget* parent) {
  return tagged(new Divider(Qt::Horizontal, parent), "rule");
}

} // namespace

MeetingMarkdownView::MeetingMarkdownView(bool nested, QWidget* parent)
    : QWidget(parent), m_nested(nested) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(blockSpacing);
  m_layout->setAlignment(Qt::AlignTop);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_step = new QTimer(this);
  m_step->setSingleShot(true);
  m_step->setInterval(0);
  connect(m_step, &QTimer::timeout, this, &MeetingMarkdownView::buildSome);
  // Colours are baked into the block views: a new appearance draws them again.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MeetingMarkdownView::rebuild);
}

MeetingMarkdownView::~MeetingMarkdownView() = default;

struct MeetingMarkdownView::Build {
  QList<MarkdownBlock> blocks;
  qsizetype next = 0;  // the first block still to build
  // The views of the text shown before: only diagram cards, kept for their place.
  QList<QWidget*> previous;
  LongTexts longTexts;
  // The column holds a group of blocks per turn, and the cards: laying the column out for the
  // blocks a turn adds then measures the groups of the turns before as one each, instead of
  // every block they hold.
  qsizetype placed = 0;  // groups and cards of this text in the column
  QWidget* group = nullptr;  // the turn's, till a card comes
};

QString MeetingMarkdownView::inlineText(QStringView source) {
  return QStringLiteral("<span style=\"white-space: pre-wrap;\">") +
         InlineRenderer(source).render(0, source.size()) +
         QStringLiteral("</span>");
}

void MeetingMarkdownView::setText(const QString& text) {
  if (m_built && text == m_text)
    return;
  m_text = text;
  rebuild();
}

void MeetingMarkdownView::rebuild() {
  m_built = true;
  // The turn the text before still had coming must not run after this build, which may end at once.
  m_step->stop();
  QList<QWidget*> shown = std::exchange(m_blocks, {});
  if (m_build) {
    // The places a build cut short had not reached still hold the views of the text before.
    for (qsizetype index = 0; index < m_build->previous.size(); ++index) {
      if (index < shown.size())
        delete m_build->previous[index];
      else
        shown.append(m_build->previous[index]);
    }
  }
  // Matched by position: a card that stays in its place keeps its state; until the new text
  // is built up to its place, it is out of sight.
  for (QWidget*& old : shown) {
    if (qobject_cast<MermaidDiagramView*>(old)) {
      old->hide();
    } else {
      delete old;
      old = nullptr;
    }
  }
  // The cards stand in the column itself, out of the groups.
  qDeleteAll(findChildren<QWidget*>(QStringLiteral("blockGroup"), Qt::FindDirectChildrenOnly));
  m_build = std::make_unique<Build>();
  m_build->blocks = MarkdownBlocks::parse(m_text);
  m_build->previous = std::move(shown);
  buildSome();
}

bool MeetingMarkdownView::isComplete() const {
  if (m_build)
    return false;
  // A callout's body is a view of its own, built in turns of its own.
  const QList<MeetingMarkdownView*> bodies = findChildren<MeetingMarkdownView*>();
  return std::all_of(bodies.begin(), bodies.end(),
                     [](const MeetingMarkdownView* body) { return body->isComplete(); });
}

void MeetingMarkdownView::buildSome() {
  Build& build = *m_build;
  qsizetype budget = textPerTurn;
  build.group = nullptr;
  while (budget > 0) {
    // A block's long text is finished before the next block.
    while (!build.longTexts.isEmpty() &&
           (!build.longTexts.front() ||
            static_cast<LongTextColumn*>(build.longTexts.front().data())->isWhole()))
      build.longTexts.removeFirst();
    if (!build.longTexts.isEmpty()) {
      budget -= static_cast<LongTextColumn*>(build.longTexts.front().data())->addPart();
      continue;
    }
    if (build.next >= build.blocks.size())
      break;
    budget -= buildBlock(build.next++);
  }
  if (build.next < build.blocks.size() || !build.longTexts.isEmpty()) {
    m_step->start();
    return;
  }
  for (QWidget* old : std::as_const(build.previous))
    delete old;
  m_build.reset();
}

qsizetype MeetingMarkdownView::buildBlock(qsizetype index) {
  Build& build = *m_build;
  const MarkdownBlock& block = build.blocks[index];
  QWidget* reused = index < build.previous.size() ? build.previous[index] : nullptr;
  QWidget* view = nullptr;
  if (const auto* code = std::get_if<MarkdownCode>(&block); code && isDiagram(*code, m_nested)) {
    if (auto* card = qobject_cast<MermaidDiagramView*>(reused)) {
      card->setCode(code->text);
      card->show();
      build.previous[index] = nullptr;
      view = card;
    } else {
      view = tagged(new MermaidDiagramView(code->text, this), "diagram");
    }
    m_layout->insertWidget(int(build.placed++), view);
    // The blocks after the card go below it.
    build.group = nullptr;
  } else {
    if (!build.group) {
      build.group = new QWidget(this);
      build.group->setObjectName(QStringLiteral("blockGroup"));
      auto* layout = new QVBoxLayout(build.group);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(blockSpacing);
      m_layout->insertWidget(int(build.placed++), build.group);
    }
    QWidget* group = build.group;
    LongTexts& longTexts = build.longTexts;
    view = std::visit(
        [this, group, &longTexts](const auto& value) -> QWidget* {
          using Block = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Block, MarkdownHeading>)
            return headingView(value, longTexts, group);
          else if constexpr (std::is_same_v<Block, MarkdownParagraph>)
            return tagged(inlineLabel(value.text, longTexts, group), "paragraph");
          else if constexpr (std::is_same_v<Block, MarkdownListItem>)
            return listItemView(value, longTexts, group);
          else if constexpr (std::is_same_v<Block, MarkdownQuote>)
            return quoteView(value, longTexts, group);
          else if constexpr (std::is_same_v<Block, MarkdownCallout>)
            return calloutView(value, m_nested, longTexts, group);
          else if constexpr (std::is_same_v<Block, MarkdownCode>)
            return codeView(value, longTexts, group);
          else if constexpr (std::is_same_v<Block, MarkdownTable>)
            return tableView(value, longTexts, group);
          else
            return ruleView(group);
        },
        block);
    group->layout()->addWidget(view);
  }
  m_blocks.append(view);
  return blockCost + std::min(blockTextLength(block), longestPartText);
}

} // namespace tov
