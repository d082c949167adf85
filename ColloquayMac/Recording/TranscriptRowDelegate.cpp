#include "ColloquayMac/Recording/TranscriptRowDelegate.h"

#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextEdit>

#include <algorithm>
#include <iterator>

namespace tov {
namespace {

constexpr int capsuleHorizontalPadding = 6;
constexpr int capsuleVerticalPadding = 2;
constexpr double capsuleOpacity = 0.15;

QFont timeFont() {
  return ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
}
QFont speakerFont() {
  QFont font = ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
  font.setBold(true);
  return font;
}
QFont textFont() {
  return ColloquayTheme::font(ColloquayTheme::TextStyle::body);
}

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// What a row shows of a segment's text: at most its first longestRowText characters and "…"
// (boundedRowText), with a zero-width space between the characters of every run longer than
// a label lays out. Such a run then breaks anywhere, and the words around it still wrap
// whole: the text layout's own modes break either nothing or every word anywhere, and the
// one that tries words first looks ahead through the whole run at each line, quadratic in
// its length.
struct ShownText {
  QString text;
  // Where the shown text goes on in step with the segment's own text: from `shown` on,
  // shown + k stands for source + k. In order, the first at 0.
  struct Step {
    qsizetype shown = 0;
    qsizetype source = 0;
  };
  QList<Step> steps;
  bool isCut = false;      // the last character shown stands for the rest of the segment
  bool hasBreaks = false;  // break opportunities were put in
  // The body font; for a text with breaks put in, without the shaping that only kerns and
  // ligates: where the font lacks the zero-width space, each piece between two of them is
  // shaped on its own, which made laying out and drawing such a row ten times slower.
  [[nodiscard]] QFont font() const {
    QFont font = textFont();
    if (hasBreaks)
      font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
  }
};

ShownText shownText(const QString& source) {
  ShownText shown;
  shown.steps.append(ShownText::Step{});
  if (source.size() <= longestLabelRun && !source.contains(u'\r')) {
    shown.text = source;
    return shown;
  }
  const QString bounded = boundedRowText(source);
  shown.isCut = bounded.size() != source.size();
  shown.text.reserve(bounded.size());
  const auto stepTo = [&](qsizetype source) {
    shown.steps.append(ShownText::Step{shown.text.size(), source});
  };
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, bounded);
  qsizetype from = 0;
  while (lines.toNextBoundary() >= 0) {
    const qsizetype to = lines.position();
    // A line feed after a carriage return ends a run; the text box would take the two as
    // one paragraph break.
    const bool crlf = to - from >= 2 && bounded[to - 2] == u'\r' && bounded[to - 1] == u'\n';
    const qsizetype end = crlf ? to - 2 : to;
    if (end - from > longestLabelRun) {
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, bounded.constData() + from,
                                     end - from);
      qsizetype character = from;
      shown.hasBreaks = true;
      while (characters.toNextBoundary() >= 0 && from + characters.position() < end) {
        const qsizetype next = from + characters.position();
        shown.text += QStringView(bounded).sliced(character, next - character);
        shown.text += QChar(0x200B);
        stepTo(next);
        character = next;
      }
      shown.text += QStringView(bounded).sliced(character, end - character);
    } else {
      shown.text += QStringView(bounded).sliced(from, end - from);
    }
    if (crlf) {
      shown.text += u'\n';
      stepTo(to);
    }
    from = to;
  }
  return shown;
}

// The segment's position that a position in its shown text stands for.
qsizetype sourcePosition(const ShownText& shown, qsizetype sourceSize, qsizetype position) {
  if (shown.isCut && position >= shown.text.size())
    return sourceSize;
  const auto after = std::upper_bound(
      shown.steps.cbegin(), shown.steps.cend(), position,
      [](qsizetype value, const ShownText::Step& step) { return value < step.shown; });
  const ShownText::Step& step = *std::prev(after);
  return std::min(sourceSize, step.source + (position - step.shown));
}

ShownText rowText(const QModelIndex& index) {
  return shownText(index.data(Qt::DisplayRole).toString());
}

// The read-only text a double click opens over a row: what the row shows, laid out as the
// row lays it out, selectable; a copy takes the segment's own text, all of it when all is
// selected.
class SegmentText final : public QTextEdit {
public:
  using QTextEdit::QTextEdit;

  void setSegment(const QString& source) {
    m_source = source;
    m_shown = shownText(source);
    setFont(m_shown.font());
    setPlainText(m_shown.text);
  }

protected:
  QMimeData* createMimeDataFromSelection() const override {
    const QTextCursor cursor = textCursor();
    const qsizetype from = sourcePosition(m_shown, m_source.size(), cursor.selectionStart());
    const qsizetype to = sourcePosition(m_shown, m_source.size(), cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(m_source.sliced(from, std::max<qsizetype>(0, to - from)));
    return data;
  }

private:
  QString m_source;
  ShownText m_shown;
};

} // namespace

TranscriptRowDelegate::TranscriptRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

TranscriptRowDelegate::~TranscriptRowDelegate() = default;

TranscriptRowDelegate::Geometry TranscriptRowDelegate::geometry(const QStyleOptionViewItem& option,
                                                                const QModelIndex& index) const {
  Geometry g;
  const QRect row = option.rect;
  const QFontMetrics timeMetrics(timeFont());
  const QFontMetrics textMetrics(textFont());
  // Every part sits on the first baseline of the text.
  const int baseline = row.top() + verticalMargin + textMetrics.ascent();
  int x = row.left() + horizontalMargin;

  const QString clock = index.data(TranscriptModel::clockRole).toString();
  const int timeWidth = timeMetrics.horizontalAdvance(clock);
  g.time = QRect(x, baseline - timeMetrics.ascent(), timeWidth, timeMetrics.height());
  x += timeWidth + spacing;

  const QVariant speaker = index.data(TranscriptModel::speakerRole);
  if (!speaker.isNull()) {
    const QFontMetrics speakerMetrics(speakerFont());
    const int width = speakerMetrics.horizontalAdvance(speaker.toString());
    g.speaker = QRect(x + capsuleHorizontalPadding, baseline - speakerMetrics.ascent(), width,
                      speakerMetrics.height());
    g.capsule = g.speaker.adjusted(-capsuleHorizontalPadding, -capsuleVerticalPadding,
                                   capsuleHorizontalPadding, capsuleVerticalPadding);
    x = g.capsule.right() + 1 + spacing;
  }

  const int textWidth = std::max(40, row.right() - horizontalMargin - x);
  const ShownText text = rowText(index);
  const int textHeight = QFontMetrics(text.font())
                             .boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, text.text)
                             .height();
  g.text = QRect(x, row.top() + verticalMargin, textWidth, std::max(textHeight, textMetrics.height()));
  const int bottom = std::max({g.text.bottom(), g.capsule.isNull() ? 0 : g.capsule.bottom(),
                               g.time.bottom()});
  g.height = bottom - row.top() + 1 + verticalMargin;
  return g;
}

void TranscriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QString id = index.data(TranscriptModel::idRole).toString();
  const QColor accent = ColloquayTheme::current(ColloquayTheme::SystemColor::accent);
  if (m_playingID && *m_playingID == id)
    ColloquayTheme::paintCurrentItem(*painter, option.rect);

  const Geometry g = geometry(option, index);
  painter->setFont(timeFont());
  painter->setPen(ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel));
  painter->drawText(g.time, Qt::AlignLeft | Qt::AlignTop,
                    index.data(TranscriptModel::clockRole).toString());

  if (!g.capsule.isNull()) {
    const bool mic = index.data(TranscriptModel::trackRole).toInt() == static_cast<int>(Track::mic);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(g.capsule), g.capsule.height() / 2.0, g.capsule.height() / 2.0);
    painter->fillPath(capsule, withOpacity(mic ? accent : QColor(Qt::gray), capsuleOpacity));
    painter->setFont(speakerFont());
    painter->setPen(ColloquayTheme::current(ColloquayTheme::SystemColor::label));
    painter->drawText(g.speaker, Qt::AlignLeft | Qt::AlignTop,
                      index.data(TranscriptModel::speakerRole).toString());
  }

  const ShownText text = rowText(index);
  painter->setFont(text.font());
  painter->setPen(ColloquayTheme::current(ColloquayTheme::SystemColor::label));
  painter->drawText(g.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.text);
  painter->restore();
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QStyleOptionViewItem measured = option;
  measured.rect = QRect(0, 0, option.rect.width(), 0);
  return {option.rect.width(), geometry(measured, index).height};
}

QWidget* TranscriptRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex&) const {
  auto* editor = new SegmentText(parent);
  editor->setObjectName(QStringLiteral("segmentText"));
  editor->setReadOnly(true);
  editor->setFrameShape(QFrame::NoFrame);
  editor->setFont(textFont());
  editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->document()->setDocumentMargin(0);
  return editor;
}

void TranscriptRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* text = static_cast<SegmentText*>(editor);
  text->setSegment(index.data(Qt::DisplayRole).toString());
  text->selectAll();
}

void TranscriptRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
  // Read-only: the transcript changes only through the store.
}

void TranscriptRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
  editor->setGeometry(geometry(option, index).text);
}

} // namespace tov
