#include "ColloquayMac/Notes/MarkdownBlockViews.h"

#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/MarkdownBlocks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QUrl>
#include <QVarLengthArray>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tov::markdown {

namespace {

constexpr int listIndentPerDepth = 18;
constexpr int listMarkerGap = 6;
constexpr int quoteBarWidth = 3;
constexpr int quoteTextInset = 10;
constexpr int calloutPadding = 10;
constexpr int calloutTitleGap = 4;
constexpr int codePadding = 8;
// Where a code label's text starts inside its padding: a selectable label lays its text out in
// a document of the default margin. Code in a text view starts there too.
constexpr int codeLabelTextMargin = 4;
constexpr int codeTextInset = codePadding + codeLabelTextMargin;
constexpr int tableColumnGap = 12;
constexpr int tableRowGap = 6;
// The longest line of code a label lays out: code does not wrap, so a longer line goes to a
// text that breaks anywhere, as does a paragraph with a run longer than a label lays out.
constexpr qsizetype longestLabelCodeLine = 160;
// The longest text one view lays out: a longer text is shown as a column of parts of about
// this length, laid out one after another between the window's events. A part that ends
// where the text has no line feed ends a line early.
constexpr qsizetype longestPartText = 10'000;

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

QWidget* longTextColumn(QStringView text, LongTextColumn::MakePart makePart, bool markup,
                        LongTexts& longTexts, QWidget* parent) {
  auto* column = new LongTextColumn(text.toString(), makePart, markup, parent);
  longTexts.append(column);
  return column;
}

// ---- measuring ----

struct TextMetrics {
  int height = 0;
  int baseline = 0;  // of the first line, from the top
};

// A text's width and height unwrapped.
struct Unwrapped {
  int width = 0;
  int height = 0;
};

// Whether inline markup could change the text: without any of its marks, the text is laid out
// as it stands, without the rich text's document.
bool hasNoMarkup(QStringView source) {
  return std::none_of(source.begin(), source.end(), [](QChar c) {
    switch (c.unicode()) {
    case u'*':
    case u'_':
    case u'~':
    case u'`':
    case u'[':
    case u'\\':
    case u'\r':
    case 0x2029:  // a paragraph separator, which the document would take for a new block
      return true;
    default:
      return false;
    }
  });
}

// Lays texts out as the views of the blocks lay theirs out, without the views: a text without
// markup in lines of its own, as a label's document lays it out (a line feed starting a new
// paragraph), other texts in one document; a code label for the heights of code and a card
// for those of diagrams. Made with the application, main thread.
class TextMeasure final : public QObject {
public:
  static TextMeasure& instance() {
    static QPointer<TextMeasure> measure;
    if (!measure)
      measure = new TextMeasure(QCoreApplication::instance());
    return *measure;
  }

  // Inline markup as a word-wrapped label of `html`, its rendering, lays it out.
  TextMetrics label(QStringView source, const QString& html, const QFont& font, int width) {
    if (hasNoMarkup(source))
      return lines(source, font, width).first;
    return rich(html, font, width, QTextOption::WordWrap);
  }

  Unwrapped labelUnwrapped(QStringView source, const QString& html, const QFont& font) {
    if (hasNoMarkup(source)) {
      const auto [metrics, width] = lines(source, font, -1);
      return {width, metrics.height};
    }
    prepare(font, QTextOption::WordWrap);
    m_document.setHtml(html);
    m_document.setTextWidth(-1);
    return {qCeil(m_document.idealWidth()), qCeil(m_document.size().height())};
  }

  // Rich text as a WrappingText lays it out.
  TextMetrics rich(const QString& html, const QFont& font, int width, QTextOption::WrapMode wrap) {
    prepare(font, wrap);
    m_document.setHtml(html);
    return laidOut(width);
  }

  TextMetrics plain(const QString& text, const QFont& font, int width, QTextOption::WrapMode wrap) {
    prepare(font, wrap);
    m_document.setPlainText(text);
    return laidOut(width);
  }

  int codeHeight(const QString& text);
  int cardHeight();

private:
  explicit TextMeasure(QObject* parent) : QObject(parent) { m_document.setDocumentMargin(0); }

  void prepare(const QFont& font, QTextOption::WrapMode wrap) {
    m_document.setDefaultFont(font);
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(wrap);
    m_document.setDefaultTextOption(option);
  }

  TextMetrics laidOut(int width) {
    m_document.setTextWidth(width);
    TextMetrics metrics{qCeil(m_document.size().height()), 0};
    const QTextLayout* layout = m_document.firstBlock().layout();
    if (layout && layout->lineCount() > 0) {
      const QTextLine first = layout->lineAt(0);
      metrics.baseline = qRound(layout->position().y() + first.y() + first.ascent());
    }
    return metrics;
  }

  // The text's paragraphs laid out at `width` (unwrapped for -1) one under the other; and the
  // width of the widest line.
  std::pair<TextMetrics, int> lines(QStringView text, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WordWrap);
    m_layout.setFont(font);
    m_layout.setTextOption(option);
    qreal y = 0;
    qreal widest = 0;
    std::optional<int> baseline;
    for (const QStringView paragraph : text.tokenize(u'\n')) {
      m_layout.setText(paragraph.toString());
      m_layout.beginLayout();
      for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width < 0 ? unbounded : width);
        if (!baseline)
          baseline = qRound(y + line.ascent());
        widest = std::max(widest, line.naturalTextWidth());
        y += line.height();
      }
      m_layout.endLayout();
    }
    return {TextMetrics{qCeil(y), baseline.value_or(0)}, qCeil(widest)};
  }

  static constexpr qreal unbounded = 1'000'000;

  QTextDocument m_document;
  QTextLayout m_layout;
  std::unique_ptr<QLabel> m_codeLabel;
  std::optional<int> m_cardHeight;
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
  text->setRichContent(inlineHtml(source), source);
  QObject::connect(text, &WrappingText::linkActivated, text, &openLink);
  return text;
}

// A label of inline markup, whose height for a width is measured as the column measures the
// blocks it has no view for, and remembered for the last few widths asked.
class InlineLabel final : public QLabel {
public:
  InlineLabel(QStringView source, QWidget* parent)
      : QLabel(parent), m_source(source.toString()), m_html(inlineHtml(source)) {
    setTextFormat(Qt::RichText);
    setText(m_html);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QLabel::linkActivated, this, &openLink);
  }

  [[nodiscard]] TextMetrics metrics(int width) const {
    for (const Measure& known : m_measures)
      if (known.width == width)
        return known.metrics;
    const QMargins margins = contentsMargins();
    const TextMetrics text = TextMeasure::instance().label(
        m_source, m_html, font(), std::max(1, width - margins.left() - margins.right()));
    const TextMetrics metrics{text.height + margins.top() + margins.bottom(), text.baseline + margins.top()};
    if (m_measures.size() == m_measures.capacity())
      m_measures.remove(0);
    m_measures.append({width, metrics});
    return metrics;
  }

  [[nodiscard]] Unwrapped unwrapped() const {
    if (!m_unwrapped) {
      const QMargins margins = contentsMargins();
      const Unwrapped text = TextMeasure::instance().labelUnwrapped(m_source, m_html, font());
      m_unwrapped = Unwrapped{text.width + margins.left() + margins.right(),
                              text.height + margins.top() + margins.bottom()};
    }
    return *m_unwrapped;
  }

  [[nodiscard]] int heightForWidth(int width) const override { return metrics(width).height; }

protected:
  void changeEvent(QEvent* event) override {
    // A new font, style or margin may change the heights; the text is set once.
    m_measures.clear();
    m_unwrapped.reset();
    QLabel::changeEvent(event);
  }

private:
  struct Measure {
    int width;
    TextMetrics metrics;
  };
  QString m_source;
  QString m_html;
  mutable QVarLengthArray<Measure, 4> m_measures;
  mutable std::optional<Unwrapped> m_unwrapped;
};

// The view of a text of inline markup: a label; a text that breaks anywhere for one with a
// run longer than a label lays out; a column of parts for one longer than a view lays out.
QWidget* inlineView(QStringView source, LongTexts& longTexts, QWidget* parent) {
  // The parts of a long text are text views: a text view lays its text out once per width.
  if (source.size() > longestPartText)
    return longTextColumn(source, &inlineWrappingText, true, longTexts, parent);
  if (hasRunLongerThan(source, longestLabelRun))
    return inlineWrappingText(source, parent);
  return new InlineLabel(source, parent);
}

// Room between a view's text and its edges: a text view's padding, for a frame keeps no
// contents margins of its own; another view's contents margins.
void setTextMargins(QWidget& view, const QMargins& margins) {
  if (auto* text = qobject_cast<WrappingText*>(&view))
    text->setPadding(margins);
  else
    view.setContentsMargins(margins);
}

QMargins textMargins(const QWidget& view) {
  const auto* text = qobject_cast<const WrappingText*>(&view);
  return view.contentsMargins() + (text ? text->padding() : QMargins());
}

// The height and first baseline at `width` of a view made by inlineView.
TextMetrics viewMetrics(const QWidget& view, int width) {
  if (const auto* label = dynamic_cast<const InlineLabel*>(&view))
    return label->metrics(width);
  return {viewHeight(view, width), textMargins(view).top() + view.fontMetrics().ascent()};
}

// The same for the view inlineView would make of `source` in `font` with `margins`, without it.
TextMetrics textMetrics(QStringView source, const QFont& font, int width, const QMargins& margins = {}) {
  const int textWidth = std::max(1, width - margins.left() - margins.right());
  TextMeasure& measure = TextMeasure::instance();
  TextMetrics text;
  if (hasRunLongerThan(source, longestLabelRun)) {
    text = measure.rich(inlineHtml(source), font, textWidth, wrappingTextMode(source));
    text.baseline = QFontMetrics(font).ascent();
  } else {
    text = measure.label(source, hasNoMarkup(source) ? QString() : inlineHtml(source), font, textWidth);
  }
  return {text.height + margins.top() + margins.bottom(), text.baseline + margins.top()};
}

// The width a view made by inlineView takes when nothing presses it, and its height then: its
// longest line, or a measure for a text that breaks anywhere (its height unknown, -1).
Unwrapped unwrapped(const QWidget& view) {
  if (const auto* label = dynamic_cast<const InlineLabel*>(&view))
    return label->unwrapped();
  return {lineMeasure(view.fontMetrics()), -1};
}

Unwrapped unwrapped(QStringView source, const QFont& font) {
  if (source.size() > longestPartText || hasRunLongerThan(source, longestLabelRun))
    return {lineMeasure(QFontMetrics(font)), -1};
  return TextMeasure::instance().labelUnwrapped(source, hasNoMarkup(source) ? QString() : inlineHtml(source),
                                                font);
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

// A block view that places its parts itself, by the same shape that measures the block
// without a view: the column's heights for the blocks it has no view for are the heights
// their views get.
class ShapedView : public QWidget {
public:
  explicit ShapedView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return shape(width, false); }
  [[nodiscard]] QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

protected:
  // The view's height at `width`; with `place`, its parts are put where that shape has them.
  virtual int shape(int width, bool place) const = 0;

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    shape(width(), true);
  }

  bool event(QEvent* event) override {
    // A part's text or height changed: placed anew, and the column asks again.
    if (event->type() == QEvent::LayoutRequest) {
      shape(width(), true);
      updateGeometry();
    }
    return QWidget::event(event);
  }
};

ColloquayTheme::TextStyle headingStyle(int level) {
  switch (level) {
  case 1: return ColloquayTheme::TextStyle::title;
  case 2: return ColloquayTheme::TextStyle::title2;
  case 3: return ColloquayTheme::TextStyle::title3;
  default: return ColloquayTheme::TextStyle::headline;
  }
}

QFont headingFont(int level) {
  return ColloquayTheme::serifFont(headingStyle(level), QFont::DemiBold);
}

QMargins headingMargins(int level) { return {0, level < 3 ? 6 : 2, 0, 0}; }

QWidget* headingView(const MarkdownHeading& heading, LongTexts& longTexts, QWidget* parent) {
  QWidget* label = inlineView(heading.text, longTexts, parent);
  label->setFont(headingFont(heading.level));
  setTextMargins(*label, headingMargins(heading.level));
  return tagged(label, "heading");
}

// A plain list item's marker; a task item's box is a symbol instead.
QString listMarker(const MarkdownListItem& item) {
  if (!item.ordinal)
    return QObject::tr("•");
  return QObject::tr("%1.").arg(*item.ordinal);
}

// Where a list item's marker and text go at `width`; its height. The marker stands on the
// baseline of the text's first line, 6 points before the text; the item is indented by its
// depth. `text` gives the text's metrics at a width.
template <typename Text>
int listItemShape(const MarkdownListItem& item, const QFontMetrics& metrics, int width, Text text,
                  QRect* markerRect = nullptr, QRect* textRect = nullptr) {
  const int indent = item.depth * listIndentPerDepth;
  // A task's box is as tall as the font's ascent and sits on the baseline.
  const QString marker = item.task ? QString() : listMarker(item);
  const QSize markerSize = item.task ? QSize(metrics.ascent(), metrics.ascent())
                                     : QSize(std::max(metrics.horizontalAdvance(marker),
                                                      metrics.boundingRect(marker).width()),
                                             metrics.height());
  const int markerAscent = item.task ? markerSize.height() : metrics.ascent();
  const int textLeft = indent + markerSize.width() + listMarkerGap;
  const int textWidth = std::max(1, width - textLeft);
  const TextMetrics shown = text(textWidth);
  const int markerTop = std::max(0, shown.baseline - markerAscent);
  if (markerRect)
    *markerRect = QRect(QPoint(indent, markerTop), markerSize);
  if (textRect)
    *textRect = QRect(textLeft, 0, textWidth, shown.height);
  return std::max(shown.height, markerTop + markerSize.height());
}

class ListItemView final : public ShapedView {
public:
  ListItemView(const MarkdownListItem& item, LongTexts& longTexts, QWidget* parent)
      : ShapedView(parent), m_item(item) {
    m_marker = plainLabel(QString(), this);
    m_marker->setObjectName(QStringLiteral("listMarker"));
    if (item.task)
      Icons::show(*m_marker, *item.task ? Icons::Symbol::taskDone : Icons::Symbol::taskOpen,
                  fontMetrics().ascent());
    else
      m_marker->setText(listMarker(item));
    m_text = inlineView(item.text, longTexts, this);
    tagged(this, "listItem");
  }

protected:
  int shape(int width, bool place) const override {
    QRect marker;
    QRect text;
    const int height = listItemShape(
        m_item, fontMetrics(), width, [this](int textWidth) { return viewMetrics(*m_text, textWidth); },
        &marker, &text);
    if (place) {
      m_marker->setGeometry(marker);
      m_text->setGeometry(text);
    }
    return height;
  }

private:
  MarkdownListItem m_item;
  QLabel* m_marker = nullptr;
  QWidget* m_text = nullptr;
};

// A quote: its text in the secondary colour, 10 points in, with a bar of 3 points of the
// secondary colour at 40 % along the leading edge.
class QuoteView final : public ShapedView {
public:
  QuoteView(const MarkdownQuote& quote, LongTexts& longTexts, QWidget* parent) : ShapedView(parent) {
    m_text = inlineView(quote.text, longTexts, this);
    setTextColour(m_text, secondaryColour());
    tagged(this, "quote");
  }

protected:
  int shape(int width, bool place) const override {
    const int textWidth = std::max(1, width - quoteTextInset);
    const int height = viewMetrics(*m_text, textWidth).height;
    if (place)
      m_text->setGeometry(quoteTextInset, 0, textWidth, height);
    return height;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor colour = secondaryColour();
    colour.setAlphaF(0.4);
    painter.fillRect(QRect(0, 0, quoteBarWidth, height()), colour);
  }

private:
  QWidget* m_text = nullptr;
};

QFont calloutTitleFont() {
  QFont font = ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  return font;
}

QWidget* calloutTitle(const QString& title, LongTexts& longTexts, QWidget* parent) {
  QWidget* label = inlineView(title, longTexts, parent);
  label->setFont(calloutTitleFont());
  setTextColour(label, secondaryColour());
  label->setObjectName(QStringLiteral("calloutTitle"));
  return label;
}

bool hasBlankBody(const MarkdownCallout& callout) {
  return std::all_of(callout.body.begin(), callout.body.end(),
                     [](const QString& line) { return text::trimmedBlanks(line).isEmpty(); });
}

// A callout with a body: its title line, 4 points above the body, 10 points of room above and
// below, an ink rule along the top and a border rule along the bottom. The body is a column
// of blocks of its own, or, inside a callout, one text.
class CalloutView final : public ShapedView {
public:
  CalloutView(const MarkdownCallout& callout, bool nested, LongTexts& longTexts, QWidget* parent,
              int width)
      : ShapedView(parent) {
    if (!callout.title.isEmpty())
      m_title = calloutTitle(callout.title, longTexts, this);
    const QString body = callout.body.join(QLatin1Char('\n'));
    if (nested) {
      m_body = inlineView(body, longTexts, this);
    } else {
      auto* inner = new MeetingMarkdownView(true, this);
      inner->setObjectName(QStringLiteral("calloutBody"));
      // Built at the width it is shown at, not at a widget's first one.
      inner->resize(width, inner->height());
      inner->setText(body);
      m_body = inner;
    }
    tagged(this, "callout");
  }

protected:
  int shape(int width, bool place) const override {
    int y = calloutPadding;
    if (m_title) {
      const int title = viewMetrics(*m_title, width).height;
      if (place)
        m_title->setGeometry(0, y, width, title);
      y += title + calloutTitleGap;
    }
    const int body = viewHeight(*m_body, width);
    if (place)
      m_body->setGeometry(0, y, width, body);
    return y + body + calloutPadding;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), ColloquayTheme::current(ColloquayTheme::Color::ink));
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     ColloquayTheme::current(ColloquayTheme::Color::border));
  }

private:
  QWidget* m_title = nullptr;
  QWidget* m_body = nullptr;
};

QFont monospaceFont() {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::body));
  return mono;
}

// A code label of its own: code of lines no longer than a label lays out, on the quaternary
// fill, padded 8 points.
void styleCodeLabel(QLabel& label) {
  label.setFont(monospaceFont());
  const QColor fill = ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill);
  label.setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 6px; "
                                     "padding: %2px; }")
                          .arg(fill.name(QColor::HexArgb))
                          .arg(codePadding));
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
  QWidget* text = code.text.size() > longestPartText
                      ? longTextColumn(code.text, &codePart, false, longTexts, parent)
                      : codePart(code.text, parent);
  if (auto* label = qobject_cast<QLabel*>(text)) {
    styleCodeLabel(*label);
    return tagged(text, "code");
  }
  // A style sheet would keep a text view from growing with its text: the fill is its own,
  // without the rounded corners.
  text->setFont(monospaceFont());
  // The parts of a long text's column are labels that bring their own margin.
  const int inset = qobject_cast<WrappingText*>(text) ? codeTextInset : codePadding;
  setTextMargins(*text, {inset, inset, inset, inset});
  QPalette colours = text->palette();
  colours.setColor(QPalette::Window, ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
  text->setPalette(colours);
  text->setAutoFillBackground(true);
  return tagged(text, "code");
}

int codeHeight(const MarkdownCode& code, int width) {
  if (hasLineLongerThan(code.text, longestLabelCodeLine))
    return TextMeasure::instance()
               .plain(code.text, monospaceFont(), std::max(1, width - 2 * codeTextInset),
                      wrappingTextMode(code.text))
               .height +
           2 * codeTextInset;
  return TextMeasure::instance().codeHeight(code.text);
}

int TextMeasure::codeHeight(const QString& text) {
  if (!m_codeLabel) {
    m_codeLabel.reset(static_cast<QLabel*>(codePart(QString(), nullptr)));
    styleCodeLabel(*m_codeLabel);
  }
  // As a new label of the text: a label that had text lays an empty one out as a line, a new one
  // as nothing.
  if (text.isEmpty())
    m_codeLabel->clear();
  else
    m_codeLabel->setText(text);
  return viewHeight(*m_codeLabel, m_codeLabel->width());
}

int TextMeasure::cardHeight() {
  // A card is as tall as its placeholder until its drawing reports a height.
  if (!m_cardHeight) {
    const MermaidDiagramView card{QString()};
    m_cardHeight = viewHeight(card, card.width());
  }
  return *m_cardHeight;
}

// Where a table's cells go: columns as wide as their widest cell, 12 points apart, as long
// as they fit; else the narrow ones keep their widths and the others share the rest. Rows
// 6 points apart, the header's first, then a divider across the columns.
struct TableShape {
  std::vector<int> left;
  std::vector<int> widths;
  std::vector<int> top;
  std::vector<int> heights;
  int dividerTop = 0;
  int gridWidth = 0;
  int height = 0;
};

std::vector<int> fitColumns(const std::vector<int>& wanted, int available) {
  if (std::accumulate(wanted.begin(), wanted.end(), 0) <= available)
    return wanted;
  std::vector<size_t> order(wanted.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&wanted](size_t a, size_t b) { return wanted[a] < wanted[b]; });
  std::vector<int> widths(wanted.size(), 1);
  int remaining = std::max(available, int(wanted.size()));
  int left = int(wanted.size());
  for (const size_t column : order) {
    widths[column] = std::max(1, std::min(wanted[column], remaining / left));
    remaining -= widths[column];
    --left;
  }
  return widths;
}

// `cells[row]`: how many cells each row has, the header's first; `natural(row, column)` a
// cell unwrapped, `height(row, column, width)` its height at a width narrower than that.
template <typename Natural, typename Height>
TableShape tableShape(const std::vector<qsizetype>& cells, int width, Natural natural, Height height) {
  const qsizetype columns = cells.empty() ? 0 : *std::max_element(cells.begin(), cells.end());
  TableShape shape;
  std::vector<std::vector<Unwrapped>> unpressed(cells.size());
  std::vector<int> wanted(size_t(columns), 0);
  for (size_t row = 0; row < cells.size(); ++row) {
    for (qsizetype column = 0; column < cells[row]; ++column) {
      unpressed[row].push_back(natural(row, column));
      wanted[size_t(column)] = std::max(wanted[size_t(column)], unpressed[row].back().width);
    }
  }
  shape.widths = fitColumns(wanted, width - tableColumnGap * int(std::max<qsizetype>(columns - 1, 0)));
  int x = 0;
  for (const int columnWidth : shape.widths) {
    shape.left.push_back(x);
    x += columnWidth + tableColumnGap;
  }
  shape.gridWidth = columns > 0 ? x - tableColumnGap : 0;
  int y = 0;
  for (size_t row = 0; row < cells.size(); ++row) {
    if (row == 1) {
      shape.dividerTop = y;
      y += 1 + tableRowGap;
    }
    int rowHeight = 0;
    for (qsizetype column = 0; column < cells[row]; ++column) {
      const Unwrapped& cell = unpressed[row][size_t(column)];
      const int cellWidth = shape.widths[size_t(column)];
      // A cell as wide as it wants is as tall as unwrapped.
      rowHeight = std::max(rowHeight, cellWidth >= cell.width && cell.height >= 0
                                          ? cell.height
                                          : height(row, column, cellWidth));
    }
    shape.top.push_back(y);
    shape.heights.push_back(rowHeight);
    y += rowHeight + tableRowGap;
  }
  if (cells.size() == 1) {
    shape.dividerTop = y;
    y += 1 + tableRowGap;
  }
  shape.height = std::max(0, y - tableRowGap);
  return shape;
}

std::vector<qsizetype> tableCells(const MarkdownTable& table) {
  std::vector<qsizetype> cells{table.header.size()};
  for (const QStringList& row : table.rows)
    cells.push_back(row.size());
  return cells;
}

const QString& tableCell(const MarkdownTable& table, size_t row, qsizetype column) {
  return row == 0 ? table.header[column] : table.rows[qsizetype(row) - 1][column];
}

QFont boldFont(QFont font) {
  font.setBold(true);
  return font;
}

// A grid of the header's cells in bold, a divider, then a row per entry of `rows`; cells
// by position, the grid as many columns wide as its longest row.
class TableView final : public ShapedView {
public:
  TableView(const MarkdownTable& table, LongTexts& longTexts, QWidget* parent) : ShapedView(parent) {
    m_counts = tableCells(table);
    m_cells.resize(m_counts.size());
    for (size_t row = 0; row < m_counts.size(); ++row) {
      for (qsizetype column = 0; column < m_counts[row]; ++column) {
        QWidget* cell = inlineView(tableCell(table, row, column), longTexts, this);
        if (row == 0)
          cell->setFont(boldFont(cell->font()));
        m_cells[row].push_back(cell);
      }
    }
    m_divider = new Divider(Qt::Horizontal, this);
    tagged(this, "table");
  }

  // The cell at `row` (the header's 0) and `column`, or none.
  [[nodiscard]] QWidget* cell(qsizetype row, qsizetype column) const {
    return row < qsizetype(m_cells.size()) && column < qsizetype(m_cells[size_t(row)].size())
               ? m_cells[size_t(row)][size_t(column)]
               : nullptr;
  }

protected:
  int shape(int width, bool place) const override {
    const TableShape shape = tableShape(
        m_counts, width, [this](size_t row, qsizetype column) { return unwrapped(*m_cells[row][size_t(column)]); },
        [this](size_t row, qsizetype column, int cellWidth) {
          return viewMetrics(*m_cells[row][size_t(column)], cellWidth).height;
        });
    if (place) {
      for (size_t row = 0; row < m_cells.size(); ++row)
        for (size_t column = 0; column < m_cells[row].size(); ++column)
          m_cells[row][column]->setGeometry(
              shape.left[column], shape.top[row], shape.widths[column],
              viewMetrics(*m_cells[row][column], shape.widths[column]).height);
      m_divider->setGeometry(0, shape.dividerTop, std::max(1, shape.gridWidth), 1);
    }
    return shape.height;
  }

private:
  std::vector<qsizetype> m_counts;
  std::vector<std::vector<QWidget*>> m_cells;
  Divider* m_divider = nullptr;
};

int columnHeight(const QList<MarkdownBlock>& blocks, bool nested, const QFont& font, int width) {
  int height = 0;
  for (const MarkdownBlock& block : blocks)
    height += measureBlock(block, nested, font, width) + blockSpacing;
  return blocks.isEmpty() ? 0 : height - blockSpacing;
}

int calloutHeight(const MarkdownCallout& callout, bool nested, const QFont& font, int width) {
  if (hasBlankBody(callout))
    return textMetrics(callout.title, calloutTitleFont(), width).height;
  int y = calloutPadding;
  if (!callout.title.isEmpty())
    y += textMetrics(callout.title, calloutTitleFont(), width).height + calloutTitleGap;
  const QString body = callout.body.join(QLatin1Char('\n'));
  y += nested ? textMetrics(body, font, width).height
              : columnHeight(MarkdownBlocks::parse(body), true, font, width);
  return y + calloutPadding;
}

int tableHeight(const MarkdownTable& table, const QFont& font, int width) {
  const QFont bold = boldFont(font);
  return tableShape(
             tableCells(table), width,
             [&](size_t row, qsizetype column) {
               return unwrapped(tableCell(table, row, column), row == 0 ? bold : font);
             },
             [&](size_t row, qsizetype column, int cellWidth) {
               return textMetrics(tableCell(table, row, column), row == 0 ? bold : font, cellWidth).height;
             })
      .height;
}

} // namespace

QString inlineHtml(QStringView source) {
  return QStringLiteral("<span style=\"white-space: pre-wrap;\">") +
         InlineRenderer(source).render(0, source.size()) + QStringLiteral("</span>");
}

qsizetype addLongTextPart(LongTexts& longTexts) {
  while (!longTexts.isEmpty()) {
    auto* column = static_cast<LongTextColumn*>(longTexts.front().data());
    if (column && !column->isWhole())
      return column->addPart();
    longTexts.removeFirst();
  }
  return 0;
}

bool areWhole(const LongTexts& longTexts) {
  return std::all_of(longTexts.begin(), longTexts.end(), [](const QPointer<QWidget>& text) {
    return !text || static_cast<const LongTextColumn*>(text.data())->isWhole();
  });
}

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

bool isLongBlock(const MarkdownBlock& block) { return blockTextLength(block) > longestPartText; }

bool isDiagram(const MarkdownBlock& block, bool nested) {
  const auto* code = std::get_if<MarkdownCode>(&block);
  return code && !nested && text::trimmed(code->language).toLower() == QLatin1String("mermaid");
}

QWidget* makeBlockView(const MarkdownBlock& block, bool nested, LongTexts& longTexts, QWidget* parent,
                       int width) {
  if (isDiagram(block, nested))
    return tagged(new MermaidDiagramView(std::get<MarkdownCode>(block).text, parent), "diagram");
  return std::visit(
      [&](const auto& value) -> QWidget* {
        using Block = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Block, MarkdownHeading>) {
          return headingView(value, longTexts, parent);
        } else if constexpr (std::is_same_v<Block, MarkdownParagraph>) {
          return tagged(inlineView(value.text, longTexts, parent), "paragraph");
        } else if constexpr (std::is_same_v<Block, MarkdownListItem>) {
          return new ListItemView(value, longTexts, parent);
        } else if constexpr (std::is_same_v<Block, MarkdownQuote>) {
          return new QuoteView(value, longTexts, parent);
        } else if constexpr (std::is_same_v<Block, MarkdownCallout>) {
          if (hasBlankBody(value))
            return tagged(calloutTitle(value.title, longTexts, parent), "calloutTitle");
          return new CalloutView(value, nested, longTexts, parent, width);
        } else if constexpr (std::is_same_v<Block, MarkdownCode>) {
          return codeView(value, longTexts, parent);
        } else if constexpr (std::is_same_v<Block, MarkdownTable>) {
          return new TableView(value, longTexts, parent);
        } else {
          return tagged(new Divider(Qt::Horizontal, parent), "rule");
        }
      },
      block);
}

int measureBlock(const MarkdownBlock& block, bool nested, const QFont& font, int width) {
  if (isDiagram(block, nested))
    return MermaidDiagramView::heightAt({std::get<MarkdownCode>(block).text}, width);
  return std::visit(
      [&](const auto& value) -> int {
        using Block = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Block, MarkdownHeading>) {
          return textMetrics(value.text, headingFont(value.level), width, headingMargins(value.level)).height;
        } else if constexpr (std::is_same_v<Block, MarkdownParagraph>) {
          return textMetrics(value.text, font, width).height;
        } else if constexpr (std::is_same_v<Block, MarkdownListItem>) {
          return listItemShape(value, QFontMetrics(font), width,
                               [&](int textWidth) { return textMetrics(value.text, font, textWidth); });
        } else if constexpr (std::is_same_v<Block, MarkdownQuote>) {
          return textMetrics(value.text, font, std::max(1, width - quoteTextInset)).height;
        } else if constexpr (std::is_same_v<Block, MarkdownCallout>) {
          return calloutHeight(value, nested, font, width);
        } else if constexpr (std::is_same_v<Block, MarkdownCode>) {
          return codeHeight(value, width);
        } else if constexpr (std::is_same_v<Block, MarkdownTable>) {
          return tableHeight(value, font, width);
        } else {
          return 1;
        }
      },
      block);
}

int viewHeight(const QWidget& view, int width) {
  // A style sheet's padding counts once the view is polished.
  view.ensurePolished();
  const int height = view.hasHeightForWidth() ? view.heightForWidth(width) : view.sizeHint().height();
  return std::clamp(height, view.minimumHeight(), view.maximumHeight());
}

HeightGuess::HeightGuess(const QFont& font, int width) {
  const QFontMetrics metrics(font);
  m_line = metrics.lineSpacing();
  // Wide characters, as Chinese is, count as about two.
  m_perLine = std::max(1, width / std::max(1, metrics.averageCharWidth() * 3 / 2));
  m_card = TextMeasure::instance().cardHeight();
}

int HeightGuess::operator()(const MarkdownBlock& block) const {
  const auto lines = [this](qsizetype characters) {
    return int(std::min<qsizetype>(std::max<qsizetype>(1, (characters + m_perLine - 1) / m_perLine), 1'000'000));
  };
  if (isDiagram(block, false))
    return m_card;
  return std::visit(
      [&](const auto& value) -> int {
        using Block = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Block, MarkdownHeading>) {
          return lines(value.text.size()) * m_line * 3 / 2 + headingMargins(value.level).top();
        } else if constexpr (std::is_same_v<Block, MarkdownCallout>) {
          return 2 * calloutPadding + m_line + lines(blockTextLength(block)) * m_line;
        } else if constexpr (std::is_same_v<Block, MarkdownCode>) {
          return int(std::min<qsizetype>(value.text.count(u'\n') + 1, 1'000'000)) * m_line + 2 * codePadding;
        } else if constexpr (std::is_same_v<Block, MarkdownTable>) {
          return int(value.rows.size() + 1) * (m_line + tableRowGap) + 1;
        } else if constexpr (std::is_same_v<Block, MarkdownRule>) {
          return 1;
        } else {
          return lines(value.text.size()) * m_line;
        }
      },
      block);
}

bool wrapsWithWidth(const MarkdownBlock& block, bool nested) {
  return !std::holds_alternative<MarkdownRule>(block) && !std::holds_alternative<MarkdownCode>(block) &&
         !isDiagram(block, nested);
}

bool holdsReaderState(const QWidget& view) {
  // A card's own state goes with the column (MermaidDiagramView::State); its zoom window
  // does not.
  if (const auto* card = qobject_cast<const MermaidDiagramView*>(&view); card && card->zoomWindow())
    return true;
  const QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == &view || view.isAncestorOf(focus)))
    return true;
  // The view itself, or a text in it.
  const auto any = [&view]<typename Text>(bool (*selects)(const Text&)) {
    if (const auto* text = qobject_cast<const Text*>(&view); text && selects(*text))
      return true;
    const QList<Text*> texts = view.findChildren<Text*>();
    return std::any_of(texts.begin(), texts.end(), [selects](const Text* text) { return selects(*text); });
  };
  return any(+[](const QLabel& label) { return label.hasSelectedText(); }) ||
         any(+[](const QTextEdit& text) { return text.textCursor().hasSelection(); });
}

} // namespace tov::markdown
