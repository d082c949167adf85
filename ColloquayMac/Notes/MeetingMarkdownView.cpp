#include "ColloquayMac/Notes/MeetingMarkdownView.h"

#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/MarkdownBlocks.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace tov {

namespace {

constexpr int blockSpacing = 10;
constexpr int listIndentPerDepth = 18;

// ---- inline markup ----

bool isAsciiPunctuation(QChar c) {
  return c.unicode() < 128 && c.isPunct() ? true
         : c.unicode() < 128 && QStringView(u"$+<=>^`|~").contains(c);
}

QString escaped(QStringView text) { return text.toString().toHtmlEscaped(); }

qsizetype runLength(QStringView s, qsizetype at) {
  qsizetype end = at;
  while (end < s.size() && s[end] == s[at])
    ++end;
  return end - at;
}

QString renderInline(QStringView s);

// The closing run of `length` delimiters `c` for an opener ending at `from`, or -1. An opener
// must be followed, and a closer preceded, by a character that is not white space.
qsizetype closingDelimiter(QStringView s, qsizetype from, QChar c, qsizetype length) {
  if (from >= s.size() || s[from].isSpace())
    return -1;
  for (qsizetype i = from + 1; i + length <= s.size(); ++i) {
    if (s[i] == QLatin1Char('`')) {  // a code span hides its content
      const qsizetype ticks = runLength(s, i);
      const qsizetype close = s.indexOf(QString(ticks, QLatin1Char('`')), i + ticks);
      if (close > 0)
        i = close + ticks - 1;
      continue;
    }
    if (s[i] == c && runLength(s, i) == length && !s[i - 1].isSpace())
      return i;
    if (s[i] == c)
      i += runLength(s, i) - 1;
  }
  return -1;
}

// The ")" that closes a link address opened just before `from`; parentheses inside pair up.
qsizetype closingParenthesis(QStringView s, qsizetype from) {
  int depth = 0;
  for (qsizetype i = from; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('('))
      ++depth;
    else if (s[i] == QLatin1Char(')') && depth-- == 0)
      return i;
  }
  return -1;
}

bool isAllowedLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                           scheme == QLatin1String("mailto"));
}

QString renderInline(QStringView s) {
  QString out;
  qsizetype i = 0;
  while (i < s.size()) {
    const QChar c = s[i];
    if (c == QLatin1Char('\\') && i + 1 < s.size() && isAsciiPunctuation(s[i + 1])) {
      out += escaped(s.mid(i + 1, 1));
      i += 2;
      continue;
    }
    if (c == QLatin1Char('`')) {
      const qsizetype ticks = runLength(s, i);
      const QString fence(ticks, QLatin1Char('`'));
      qsizetype close = i + ticks;
      while ((close = s.indexOf(fence, close)) >= 0 && runLength(s, close) != ticks)
        close += runLength(s, close);
      if (close >= 0) {
        out += QStringLiteral("<code>") + escaped(s.mid(i + ticks, close - i - ticks)) +
               QStringLiteral("</code>");
        i = close + ticks;
      } else {
        out += fence;
        i += ticks;
      }
      continue;
    }
    if (c == QLatin1Char('[')) {
      const qsizetype labelEnd = s.indexOf(QLatin1Char(']'), i + 1);
      if (labelEnd > i && labelEnd + 1 < s.size() && s[labelEnd + 1] == QLatin1Char('(')) {
        const qsizetype urlEnd = closingParenthesis(s, labelEnd + 2);
        if (urlEnd > labelEnd) {
          const QString label = renderInline(s.mid(i + 1, labelEnd - i - 1));
          const QUrl url(text::trimmed(s.mid(labelEnd + 2, urlEnd - labelEnd - 2)));
          out += isAllowedLink(url) ? QStringLiteral("<a href=\"%1\">%2</a>")
                                          .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                               label)
                                    : label;
          i = urlEnd + 1;
          continue;
        }
      }
    }
    if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
      const qsizetype run = runLength(s, i);
      const qsizetype length = c == QLatin1Char('~') ? 2 : std::min<qsizetype>(run, 2);
      if (run >= length && (c != QLatin1Char('~') || run == 2)) {
        const qsizetype close = closingDelimiter(s, i + length, c, length);
        if (close > 0) {
          const QStringView inner = s.mid(i + length, close - i - length);
          const char* tag = c == QLatin1Char('~') ? "s" : length == 2 ? "b" : "i";
          out += QStringLiteral("<%1>").arg(QLatin1String(tag)) + renderInline(inner) +
                 QStringLiteral("</%1>").arg(QLatin1String(tag));
          i = close + length;
          continue;
        }
      }
      out += escaped(s.mid(i, run));
      i += run;
      continue;
    }
    out += escaped(s.mid(i, 1));
    ++i;
  }
  return out;
}

// ---- block views ----

QColor secondaryColour() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
}

void openLink(const QString& link) {
  const QUrl url(link);
  if (isAllowedLink(url))
    QDesktopServices::openUrl(url);
}

QLabel* inlineLabel(QStringView source, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setText(MeetingMarkdownView::inlineText(source));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QObject::connect(label, &QLabel::linkActivated, label, &openLink);
  return label;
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

QWidget* headingView(const MarkdownHeading& heading, QWidget* parent) {
  QLabel* label = inlineLabel(heading.text, parent);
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

QWidget* listItemView(const MarkdownListItem& item, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(item.depth * listIndentPerDepth, 0, 0, 0);
  layout->setSpacing(6);
  auto* marker = new QLabel(row);
  marker->setObjectName(QStringLiteral("listMarker"));
  marker->setTextFormat(Qt::PlainText);
  if (item.task)
    Icons::show(*marker, *item.task ? Icons::Symbol::taskDone : Icons::Symbol::taskOpen,
                marker->fontMetrics().ascent());
  else
    marker->setText(listMarker(item));
  // Marker and text share the first line's baseline.
  layout->addWidget(marker, 0, Qt::AlignBaseline);
  layout->addWidget(inlineLabel(item.text, row), 1, Qt::AlignBaseline);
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

QWidget* quoteView(const MarkdownQuote& quote, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(7);
  auto* bar = new QuoteBar(box);
  bar->setFixedWidth(3);
  layout->addWidget(bar);
  QLabel* text = inlineLabel(quote.text, box);
  setTextColour(text, secondaryColour());
  layout->addWidget(text, 1);
  return tagged(box, "quote");
}

QLabel* calloutTitle(const QString& title, QWidget* parent) {
  QLabel* label = inlineLabel(title, parent);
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

QWidget* calloutView(const MarkdownCallout& callout, bool nested, QWidget* parent) {
  const bool blankBody = std::all_of(callout.body.begin(), callout.body.end(), [](const QString& line) {
    return text::trimmedBlanks(line).isEmpty();
  });
  if (blankBody)
    return tagged(calloutTitle(callout.title, parent), "calloutTitle");
  auto* frame = new CalloutFrame(parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(4);
  if (!callout.title.isEmpty())
    layout->addWidget(calloutTitle(callout.title, frame));
  const QString body = callout.body.join(QLatin1Char('\n'));
  if (nested) {
    layout->addWidget(inlineLabel(body, frame));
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

QWidget* codeView(const MarkdownCode& code, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(code.text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ColloquayTheme::pointSize(ColloquayTheme::TextStyle::body));
  label->setFont(mono);
  const QColor fill = ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill);
  label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 6px; "
                                      "padding: 8px; }")
                           .arg(fill.name(QColor::HexArgb)));
  return tagged(label, "code");
}

QWidget* tableView(const MarkdownTable& table, QWidget* parent) {
  auto* grid = new QWidget(parent);
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(6);
  qsizetype columns = table.header.size();
  for (const QStringList& row : table.rows)
    columns = std::max(columns, row.size());
  for (qsizetype column = 0; column < table.header.size(); ++column) {
    QLabel* cell = inlineLabel(table.header[column], grid);
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(cell, 0, int(column), Qt::AlignLeft | Qt::AlignTop);
  }
  layout->addWidget(new Divider(Qt::Horizontal, grid), 1, 0, 1, int(std::max<qsizetype>(columns, 1)));
  for (qsizetype row = 0; row < table.rows.size(); ++row) {
    for (qsizetype column = 0; column < table.rows[row].size(); ++column) {
      QLabel* cell = inlineLabel(table.rows[row][column], grid);
      cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      layout->addWidget(cell, int(row) + 2, int(column), Qt::AlignLeft | Qt::AlignTop);
    }
  }
  // Columns take their natural widths; the rest of the line stays empty.
  layout->setColumnStretch(int(columns), 1);
  return tagged(grid, "table");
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
  // Colours are baked into the block views: a new appearance draws them again.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MeetingMarkdownView::rebuild);
}

MeetingMarkdownView::~MeetingMarkdownView() = default;

QString MeetingMarkdownView::inlineText(QStringView source) {
  return QStringLiteral("<span style=\"white-space: pre-wrap;\">") + renderInline(source) +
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
  const QList<MarkdownBlock> blocks = MarkdownBlocks::parse(m_text);
  QList<QWidget*> previous = std::exchange(m_blocks, {});
  for (qsizetype index = 0; index < blocks.size(); ++index) {
    const MarkdownBlock& block = blocks[index];
    QWidget* reused = index < previous.size() ? previous[index] : nullptr;
    QWidget* view = nullptr;
    if (const auto* code = std::get_if<MarkdownCode>(&block); code && isDiagram(*code, m_nested)) {
      // Matched by position: a card that stays in its place keeps its state.
      if (auto* card = qobject_cast<MermaidDiagramView*>(reused)) {
        card->setCode(code->text);
        previous[index] = nullptr;
        view = card;
      } else {
        view = tagged(new MermaidDiagramView(code->text, this), "diagram");
      }
    } else {
      view = std::visit(
          [this](const auto& value) -> QWidget* {
            using Block = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Block, MarkdownHeading>)
              return headingView(value, this);
            else if constexpr (std::is_same_v<Block, MarkdownParagraph>)
              return tagged(inlineLabel(value.text, this), "paragraph");
            else if constexpr (std::is_same_v<Block, MarkdownListItem>)
              return listItemView(value, this);
            else if constexpr (std::is_same_v<Block, MarkdownQuote>)
              return quoteView(value, this);
            else if constexpr (std::is_same_v<Block, MarkdownCallout>)
              return calloutView(value, m_nested, this);
            else if constexpr (std::is_same_v<Block, MarkdownCode>)
              return codeView(value, this);
            else if constexpr (std::is_same_v<Block, MarkdownTable>)
              return tableView(value, this);
            else
              return ruleView(this);
          },
          block);
    }
    m_layout->insertWidget(int(index), view);
    m_blocks.append(view);
  }
  for (QWidget* old : previous)
    delete old;
}

} // namespace tov
