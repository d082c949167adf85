#include "ColloquayMac/Recording/TranscriptRowDelegate.h"

#include "ColloquayMac/Recording/TranscriptModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>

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

// What a row shows of its segment's text, and how it wraps: between words, or anywhere once a
// run is longer than a label lays out, so that the run neither runs off the row nor is cut.
struct RowText {
  QString text;
  int wrap = Qt::TextWordWrap;
};

// The read-only text a double click opens holds all of a long segment.
RowText rowText(const QModelIndex& index) {
  RowText shown{boundedRowText(index.data(Qt::DisplayRole).toString())};
  if (hasRunLongerThan(shown.text, longestLabelRun))
    shown.wrap = Qt::TextWrapAnywhere;
  return shown;
}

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
  const RowText text = rowText(index);
  const int textHeight =
      textMetrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), text.wrap, text.text).height();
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

  painter->setFont(textFont());
  painter->setPen(ColloquayTheme::current(ColloquayTheme::SystemColor::label));
  const RowText text = rowText(index);
  painter->drawText(g.text, Qt::AlignLeft | Qt::AlignTop | text.wrap, text.text);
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
  auto* editor = new QTextEdit(parent);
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
  auto* text = static_cast<QTextEdit*>(editor);
  text->setPlainText(index.data(Qt::DisplayRole).toString());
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
