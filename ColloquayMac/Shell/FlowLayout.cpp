/*
 * Places items through one function, `arrange`, which the measuring and the placing methods share,
 * so the height reported for a width matches the rows that `setGeometry` lays out. Items that
 * report themselves empty, such as hidden widgets, are skipped by `visibleItems` and take neither
 * room nor spacing. The layout owns the items it is given.
 */
#include "ColloquayMac/Shell/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tov {

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSize>& sizes,
                                            std::optional<int> maxWidth, int spacing) {
  Arrangement result;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  int widest = 0;
  for (const QSize& size : sizes) {
    // With maxWidth 100 and spacing 10, widths 40, 50 and 30 go to x 0, x 50 (50 + 50 = 100 still
    // fits) and, as 110 + 30 exceeds 100, x 0 of a new row.
    if (x > 0 && maxWidth && x + size.width() > *maxWidth) {
      y += rowHeight + spacing;
      rowHeight = 0;
      x = 0;
    }
    result.positions.append(QPoint(x, y));
    rowHeight = std::max(rowHeight, size.height());
    x += size.width() + spacing;
    // x already includes the gap after this item; it is taken off so that trailing spacing doesn't
    // count.
    widest = std::max(widest, x - spacing);
  }
  result.size = sizes.isEmpty() ? QSize(0, 0) : QSize(widest, y + rowHeight);
  return result;
}

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // Deleting a widget's item leaves the widget itself to its parent.
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  m_items.append(item);
  invalidate();
}

int FlowLayout::count() const {
  return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size())
    return nullptr;
  QLayoutItem* item = m_items.takeAt(index);
  invalidate();
  return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return {};
}

bool FlowLayout::hasHeightForWidth() const {
  return true;
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // Margins wider than `width` would otherwise make the row width negative.
  const int inner = std::max(0, width - margins.left() - margins.right());
  return arrange(itemSizes(), inner, m_spacing).size.height() + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
  return withMargins(arrange(itemSizes(), std::nullopt, m_spacing).size);
}

QSize FlowLayout::minimumSize() const {
  QSize widest(0, 0);
  for (const QSize& size : itemSizes())
    widest = widest.expandedTo(size);
  return withMargins(widest);
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect inner = rect.marginsRemoved(contentsMargins());
  const QList<QLayoutItem*> items = visibleItems();
  const Arrangement arrangement = arrange(itemSizes(), inner.width(), m_spacing);
  // `itemSizes` walks the same visible items in the same order, so index i means one item in both
  // lists.
  for (qsizetype i = 0; i < items.size(); ++i)
    items[i]->setGeometry(QRect(inner.topLeft() + arrangement.positions[i], items[i]->sizeHint()));
}

QList<QLayoutItem*> FlowLayout::visibleItems() const {
  QList<QLayoutItem*> items;
  for (QLayoutItem* item : m_items)
    if (!item->isEmpty())
      items.append(item);
  return items;
}

QList<QSize> FlowLayout::itemSizes() const {
  QList<QSize> sizes;
  for (const QLayoutItem* item : visibleItems())
    sizes.append(item->sizeHint());
  return sizes;
}

QSize FlowLayout::withMargins(QSize size) const {
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

} // namespace tov
