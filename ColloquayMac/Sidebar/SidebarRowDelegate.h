#pragma once

#include <QStyledItemDelegate>

namespace tov {

// Draws the sidebar's rows: a project header (tray or folder symbol, name), the library
// group's label, a library entry (symbol, title, count at the trailing edge) and a meeting
// (title with the imported and notes badges, the pending-knowledge capsule at the trailing
// edge, and the caption line below). Reads everything from SidebarTreeModel's roles.
class SidebarRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit SidebarRowDelegate(QObject* parent = nullptr);
  ~SidebarRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
  // The tooltips of the badges over a meeting row.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

private:
  // Asked for every row whenever the list lays itself out: measured once.
  int m_captionHeight;
};

} // namespace tov
