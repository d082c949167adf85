/*
 * Paints a list row in two steps: the style draws the item without text, then the title and a
 * smaller caption go on top. The model supplies the title as DisplayRole and the caption as
 * subtitleRole. sizeHint and paint share the margins and font metrics below and have to change
 * together.
 */
#include "ColloquayMac/Library/TwoLineDelegate.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QApplication>
#include <QPainter>

namespace tov {
namespace {

constexpr int margin = 6;
constexpr int lineGap = 2;

} // namespace

void TwoLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  // The style draws the background and selection from this copy. Its text is cleared, or the style
  // would draw the title a second time.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

  const bool selected = option.state & QStyle::State_Selected;
  // Leaves 8 pixels on the left and 6 on the other sides.
  const QRect area = option.rect.adjusted(margin + 2, margin, -margin, -margin);
  const QFont titleFont = option.font;
  const QFont captionFont = ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics captionMetrics(captionFont);
  painter->save();
  painter->setFont(titleFont);
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(QRect(area.left(), area.top(), area.width(), titleMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(shownText(index.data(Qt::DisplayRole).toString()),
                                            Qt::ElideRight, area.width()));
  painter->setFont(captionFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel));
  painter->drawText(QRect(area.left(), area.top() + titleMetrics.height() + lineGap, area.width(),
                          captionMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    captionMetrics.elidedText(shownText(index.data(subtitleRole).toString()), Qt::ElideRight,
                                              area.width()));
  painter->restore();
}

// Adds up the heights paint uses. With a title of 18 and a caption of 14 it gives 18 + 2 + 14 + 12
// = 46; paint then puts the caption at 6 + 18 + 2 = 26, ending at 40 with the lower margin left.
QSize TwoLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QFontMetrics titleMetrics(option.font);
  const QFontMetrics captionMetrics(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  return {option.rect.width(),
          titleMetrics.height() + lineGap + captionMetrics.height() + 2 * margin};
}

} // namespace tov
