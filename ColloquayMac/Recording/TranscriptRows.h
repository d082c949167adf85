#pragma once

#include <QAbstractItemView>
#include <QBasicTimer>
#include <QList>
#include <QPersistentModelIndex>

#include <functional>

namespace tov {

// The rows of a transcript list: one per row of the model, as tall as the delegate measures
// it, stacked from the top. Only what changes is measured again: a few new or changed rows at
// once; the rows of a new model a batch at once and then a batch per turn of the window's
// events, in order, each row taking its place once measured; every row after a change of
// width, or many changed at once, a batch per turn, those in sight first, each keeping its
// old height meanwhile. Rows the model puts in a new order keep their heights. Across every change the row at the top of the view stays where it is
// on screen, so the reader keeps their place. Rows are as wide as the view with its scroll
// bar shown, so that the bar coming or going never changes a row's height. Main thread.
class TranscriptRows final : public QAbstractItemView {
  Q_OBJECT
public:
  // The most rows measured in one turn of the window's events.
  static constexpr int batch = 100;

  explicit TranscriptRows(QWidget* parent = nullptr);
  ~TranscriptRows() override;

  void setModel(QAbstractItemModel* model) override;
  void reset() override;
  [[nodiscard]] QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  [[nodiscard]] QModelIndex indexAt(const QPoint& point) const override;

  // Whether every row has its place, measured at the current width.
  [[nodiscard]] bool isLaidOut() const;
  // Called after each step of the layout: a turn among the window's events, or a change of
  // size.
  std::function<void()> afterLayoutStep;

protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  [[nodiscard]] int horizontalOffset() const override { return 0; }
  [[nodiscard]] int verticalOffset() const override;
  [[nodiscard]] bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override;
  void updateGeometries() override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void timerEvent(QTimerEvent* event) override;

private:
  struct Row {
    int height = 0;
    bool stale = false;  // measured at another width or for another text: a guess
  };
  // The row at the top of the view and how far the view's top lies below the row's.
  struct Anchor {
    int row = -1;
    int offset = 0;
  };

  void rowsMoved(int start, int end, int destination);
  // Puts the rows' heights in the new order the model tells of; false when it tells none (or
  // not every row has its place yet).
  bool takeRowsAlong();
  // Every placed row to be measured again, a batch per turn; each keeps its place meanwhile.
  void markAllStale();
  // `row` to be measured again, meanwhile `height` tall.
  void markStale(int row, int height);
  [[nodiscard]] QStyleOptionViewItem measureOption();
  // Whether the row's height changed.
  bool measure(int row, const QStyleOptionViewItem& option);
  // Whether `rows` new or changed rows may be measured on the spot, within a batch a turn.
  [[nodiscard]] bool measuresNow(int rows);
  // Measures stale rows in sight, then the other stale rows and the rows without a place, in
  // order, up to `rows` rows; keeps the anchor.
  void layOutSome(int rows);
  // Moves the editors and starts or ends the turns of the layout.
  void scheduleLayout();
  void updateScrollRange();

  [[nodiscard]] int layoutWidth() const;
  [[nodiscard]] int top(int row) const;
  [[nodiscard]] int contentHeight() const;
  // The placed row whose span holds `y` in content coordinates, clamped to the placed rows.
  [[nodiscard]] int rowAt(int y) const;
  [[nodiscard]] Anchor anchor() const;
  void restore(Anchor anchor);
  [[nodiscard]] QModelIndex indexOf(int row) const;

  QList<Row> m_rows;  // one per model row
  // Rows [0, m_placed) have a place; the rest wait for their first measure.
  int m_placed = 0;
  int m_staleCount = 0;
  int m_firstStale = 0;  // no stale row lies before it
  int m_width = -1;      // the width the rows are measured at
  // The tops of the placed rows and the bottom of the last; valid up to m_topsValid.
  mutable QList<int> m_tops;
  mutable int m_topsValid = 0;
  QBasicTimer m_layoutStep;
  // The row at the top while the model puts its rows in a new order.
  QPersistentModelIndex m_anchorThroughLayout;
  int m_anchorOffsetThroughLayout = 0;
  // Rows new or changed and measured on the spot in this turn of the window's events.
  int m_measuredThisTurn = 0;
};

} // namespace tov
