#pragma once

#include <QStyledItemDelegate>

namespace tov {

// Draws a list row as its title over a one-line caption in the secondary colour (a
// person's counts, a card's summary).
class TwoLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int subtitleRole = Qt::UserRole + 1;
  static constexpr int idRole = Qt::UserRole + 2;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
};

} // namespace tov
