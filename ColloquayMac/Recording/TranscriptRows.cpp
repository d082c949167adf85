#include "ColloquayMac/Recording/TranscriptRows.h"

#include "ColloquayMac/Recording/TranscriptModel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tov {

TranscriptRows::TranscriptRows(QWidget* parent) : QAbstractItemView(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(ScrollPerPixel);
  setSelectionMode(NoSelection);
  m_tops.append(0);
}

TranscriptRows::~TranscriptRows() = default;

void TranscriptRows::setModel(QAbstractItemModel* model) {
  if (QAbstractItemModel* old = this->model())
    disconnect(old, nullptr, this, nullptr);
  // Resets the rows through reset().
  QAbstractItemView::setModel(model);
  if (!model)
    return;
  connect(model, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex& parent, int start, int end, const QModelIndex&, int destination) {
            if (parent == rootIndex())
              rowsMoved(start, end, destination);
          });
  // Rows in a new order take their heights along; the row at the top stays at the top.
  connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
    const Anchor kept = anchor();
    m_anchorThroughLayout = kept.row >= 0 ? QPersistentModelIndex(indexOf(kept.row)) : QPersistentModelIndex();
    m_anchorOffsetThroughLayout = kept.offset;
  });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
    if (!takeRowsAlong())
      markAllStale();
    const QPersistentModelIndex row = std::exchange(m_anchorThroughLayout, {});
    if (row.isValid())
      restore({row.row(), m_anchorOffsetThroughLayout});
    viewport()->update();
    scheduleLayout();
  });
}

bool TranscriptRows::takeRowsAlong() {
  const auto* keyed = dynamic_cast<const KeyedListModel<TranscriptRow>*>(model());
  if (!keyed || !keyed->reorderUnderWay().to || m_placed != m_rows.size())
    return false;
  // A row's height goes with it: a row in a new place is as tall as before, and only a row
  // whose content changed (announced apart) is measured again, not every row of the list.
  const auto& [first, to] = keyed->reorderUnderWay();
  if (first < 0 || first + qsizetype(to->size()) > m_rows.size())
    return false;
  keyed::permute(m_rows, first, *to);
  m_topsValid = std::min(m_topsValid, first);
  m_firstStale = std::min(m_firstStale, first);
  return true;
}

void TranscriptRows::reset() {
  QAbstractItemView::reset();
  m_rows = QList<Row>(model() ? model()->rowCount(rootIndex()) : 0);
  m_placed = 0;
  m_staleCount = 0;
  m_firstStale = 0;
  m_tops = {0};
  m_topsValid = 0;
  // The first screen comes with the rows; the rest follow a batch per turn.
  layOutSome(batch);
  viewport()->update();
  scheduleLayout();
}

bool TranscriptRows::isLaidOut() const {
  return m_placed == m_rows.size() && m_staleCount == 0;
}

int TranscriptRows::layoutWidth() const {
  return std::max(1, contentsRect().width() - verticalScrollBar()->sizeHint().width());
}

QModelIndex TranscriptRows::indexOf(int row) const {
  return model()->index(row, 0, rootIndex());
}

int TranscriptRows::top(int row) const {
  m_tops.resize(m_placed + 1);
  m_topsValid = std::min(m_topsValid, m_placed);
  for (; m_topsValid < row; ++m_topsValid)
    m_tops[m_topsValid + 1] = m_tops[m_topsValid] + m_rows[m_topsValid].height;
  return m_tops[row];
}

int TranscriptRows::contentHeight() const {
  return top(m_placed);
}

int TranscriptRows::rowAt(int y) const {
  const int bottom = contentHeight();  // every top current
  if (y >= bottom)
    return m_placed - 1;
  const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + m_placed + 1, y);
  return std::clamp(int(after - m_tops.cbegin()) - 1, 0, m_placed - 1);
}

TranscriptRows::Anchor TranscriptRows::anchor() const {
  if (m_placed == 0)
    return {};
  const int value = verticalScrollBar()->value();
  const int row = rowAt(value);
  return {row, value - top(row)};
}

void TranscriptRows::restore(Anchor anchor) {
  updateScrollRange();
  if (anchor.row >= 0 && anchor.row < m_placed)
    verticalScrollBar()->setValue(top(anchor.row) + anchor.offset);
}

void TranscriptRows::markStale(int row, int height) {
  Row& entry = m_rows[row];
  if (entry.height != height) {
    entry.height = height;
    m_topsValid = std::min(m_topsValid, row);
  }
  if (!entry.stale) {
    entry.stale = true;
    ++m_staleCount;
    m_firstStale = std::min(m_firstStale, row);
  }
}

void TranscriptRows::markAllStale() {
  for (int row = 0; row < m_placed; ++row)
    markStale(row, m_rows[row].height);
}

QStyleOptionViewItem TranscriptRows::measureOption() {
  if (m_width < 0)
    m_width = layoutWidth();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = QRect(0, 0, m_width, 0);
  return option;
}

bool TranscriptRows::measure(int row, const QStyleOptionViewItem& option) {
  const QModelIndex index = indexOf(row);
  const int height = std::max(1, itemDelegateForIndex(index)->sizeHint(option, index).height());
  Row& entry = m_rows[row];
  if (entry.stale) {
    entry.stale = false;
    --m_staleCount;
  }
  if (entry.height == height)
    return false;
  entry.height = height;
  m_topsValid = std::min(m_topsValid, row);
  return true;
}

void TranscriptRows::layOutSome(int rows) {
  const Anchor kept = anchor();
  const QStyleOptionViewItem option = measureOption();
  // The rows whose height changed or who took their place.
  int lowest = m_placed;
  int highest = -1;
  const auto measured = [&](int row, bool changed) {
    if (changed) {
      lowest = std::min(lowest, row);
      highest = std::max(highest, row);
    }
  };
  // What is in sight first: the rows from the anchor down, whose tops the measure of rows
  // below them leaves alone.
  if (m_staleCount > 0 && kept.row >= 0) {
    const int bottom = top(kept.row) + kept.offset + viewport()->height();
    for (int row = kept.row; row < m_placed && top(row) < bottom; ++row)
      if (m_rows[row].stale)
        measured(row, measure(row, option));
  }
  int done = 0;
  while (m_staleCount > 0 && done < rows) {
    while (!m_rows[m_firstStale].stale)
      ++m_firstStale;
    measured(m_firstStale, measure(m_firstStale, option));
    ++done;
  }
  while (m_placed < m_rows.size() && done < rows) {
    ++m_placed;
    measure(m_placed - 1, option);
    measured(m_placed - 1, true);
    ++done;
  }
  restore(kept);
  // Rows above the view keep what is in sight where it was; rows below it do not show.
  if (highest >= 0 && top(lowest) < verticalOffset() + viewport()->height() &&
      top(highest) + m_rows[highest].height > verticalOffset())
    viewport()->update();
}

// A model announces a new snapshot's changes a row at a time: a name replaced throughout a
// long meeting changes every row in one turn. Past a batch, the rest of the turn's rows keep
// their heights and wait for the turns of the layout, as a large change of one signal does.
bool TranscriptRows::measuresNow(int rows) {
  if (m_measuredThisTurn == 0)
    QTimer::singleShot(0, this, [this] { m_measuredThisTurn = 0; });
  if (m_measuredThisTurn + rows > batch) {
    m_measuredThisTurn = batch;
    return false;
  }
  m_measuredThisTurn += rows;
  return true;
}

void TranscriptRows::scheduleLayout() {
  updateEditorGeometries();
  if (isLaidOut())
    m_layoutStep.stop();
  else if (!m_layoutStep.isActive())
    m_layoutStep.start(0, this);
}

void TranscriptRows::rowsInserted(const QModelIndex& parent, int start, int end) {
  if (parent == rootIndex()) {
    const int count = end - start + 1;
    const int before = int(m_rows.size());
    // Rows among placed ones take their places now; rows of a list still being laid out for
    // the first time wait for their turn.
    const bool placed = start < m_placed || (before > 0 && m_placed == before);
    Anchor kept = anchor();
    const int guess = m_placed > 0 ? std::max(1, contentHeight() / m_placed) : fontMetrics().height();
    m_rows.insert(start, count, Row{});
    if (placed) {
      m_placed += count;
      m_topsValid = std::min(m_topsValid, start);
      m_firstStale = std::min(m_firstStale, start);
      const QStyleOptionViewItem option = measureOption();
      const bool now = measuresNow(count);
      for (int row = start; row <= end; ++row) {
        if (now)
          measure(row, option);
        else
          markStale(row, guess);
      }
      if (kept.row >= start)
        kept.row += count;
    }
    restore(kept);
    viewport()->update();
    scheduleLayout();
  }
  QAbstractItemView::rowsInserted(parent, start, end);
}

void TranscriptRows::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  if (parent != rootIndex())
    return;
  const int count = end - start + 1;
  Anchor kept = anchor();
  for (int row = start; row <= end; ++row)
    if (m_rows[row].stale)
      --m_staleCount;
  m_rows.remove(start, count);
  m_placed -= std::clamp(m_placed - start, 0, count);
  m_topsValid = std::min(m_topsValid, start);
  m_firstStale = std::min(m_firstStale, start);
  if (kept.row > end)
    kept.row -= count;
  else if (kept.row >= start)
    // The row after the removed ones takes their place.
    kept = m_placed == 0 ? Anchor{} : Anchor{std::min(start, m_placed - 1), 0};
  // The model still holds the rows: the editors move once they are gone.
  restore(kept);
  viewport()->update();
  if (isLaidOut())
    m_layoutStep.stop();
}

void TranscriptRows::rowsMoved(int start, int end, int destination) {
  const int count = end - start + 1;
  const int to = destination > end ? destination - count : destination;
  const auto moved = [&](int row) {
    if (row >= start && row <= end)
      return to + (row - start);
    if (destination > end && row > end && row < destination)
      return row - count;
    if (destination < start && row >= destination && row < start)
      return row + count;
    return row;
  };
  Anchor kept = anchor();
  const QList<Row> rows = m_rows.mid(start, count);
  m_rows.remove(start, count);
  for (int i = 0; i < count; ++i)
    m_rows.insert(to + i, rows[i]);
  const int lowest = std::min(start, to);
  // Rows moved across the edge of the placed ones are placed again from there.
  if (std::max(end, to + count - 1) >= m_placed && lowest < m_placed) {
    for (int row = lowest; row < m_placed; ++row)
      if (m_rows[row].stale) {
        m_rows[row].stale = false;
        --m_staleCount;
      }
    m_placed = lowest;
  }
  m_topsValid = std::min(m_topsValid, lowest);
  m_firstStale = std::min(m_firstStale, lowest);
  kept.row = kept.row < 0 ? -1 : std::min(moved(kept.row), m_placed - 1);
  restore(kept);
  viewport()->update();
  scheduleLayout();
}

void TranscriptRows::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  if (!topLeft.isValid() || topLeft.parent() != rootIndex())
    return;
  // A segment's corrected text may take more or fewer lines than before.
  const int first = topLeft.row();
  const int last = std::min(bottomRight.row(), m_placed - 1);
  if (first > last)
    return;
  if (measuresNow(last - first + 1)) {
    const Anchor kept = anchor();
    const QStyleOptionViewItem option = measureOption();
    for (int row = first; row <= last; ++row)
      measure(row, option);
    restore(kept);
    viewport()->update();
  } else {
    // The rows keep their heights till their turn, but those in sight are measured now, so
    // that none is drawn at a height it no longer has; every change past a batch in a turn
    // costs no more than that.
    for (int row = first; row <= last; ++row)
      markStale(row, m_rows[row].height);
    const int viewTop = verticalOffset();
    if (top(first) < viewTop + viewport()->height() && top(last) + m_rows[last].height > viewTop)
      layOutSome(0);
  }
  scheduleLayout();
}

void TranscriptRows::updateGeometries() {
  updateScrollRange();
  QAbstractItemView::updateGeometries();
}

void TranscriptRows::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setPageStep(page);
  bar->setSingleStep(fontMetrics().lineSpacing() * 2);
  bar->setRange(0, std::max(0, contentHeight() - page));
}

int TranscriptRows::verticalOffset() const {
  return verticalScrollBar()->value();
}

QRect TranscriptRows::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0 ||
      index.row() >= m_placed)
    return {};
  return {0, top(index.row()) - verticalOffset(), m_width, m_rows[index.row()].height};
}

QModelIndex TranscriptRows::indexAt(const QPoint& point) const {
  if (m_placed == 0 || point.x() < 0 || point.x() >= m_width)
    return {};
  const int y = point.y() + verticalOffset();
  if (y < 0 || y >= contentHeight())
    return {};
  return indexOf(rowAt(y));
}

void TranscriptRows::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.parent() != rootIndex() || index.row() >= m_placed)
    return;
  updateScrollRange();
  const int rowTop = top(index.row());
  const int height = m_rows[index.row()].height;
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  int value = bar->value();
  switch (hint) {
  case EnsureVisible:
    if (rowTop < value)
      value = rowTop;
    else if (rowTop + height > value + page)
      value = std::min(rowTop, rowTop + height - page);
    break;
  case PositionAtTop:
    value = rowTop;
    break;
  case PositionAtBottom:
    value = rowTop + height - page;
    break;
  case PositionAtCenter:
    value = rowTop + (height - page) / 2;
    break;
  }
  bar->setValue(value);
}

QModelIndex TranscriptRows::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  if (m_placed == 0)
    return {};
  const QModelIndex current = currentIndex();
  int row = current.isValid() && current.row() < m_placed ? current.row() : rowAt(verticalOffset());
  switch (cursorAction) {
  case MoveUp:
  case MovePrevious:
    --row;
    break;
  case MoveDown:
  case MoveNext:
    ++row;
    break;
  case MovePageUp:
    row = rowAt(top(row) - viewport()->height());
    break;
  case MovePageDown:
    row = rowAt(top(row) + viewport()->height());
    break;
  case MoveHome:
    row = 0;
    break;
  case MoveEnd:
    row = m_placed - 1;
    break;
  case MoveLeft:
  case MoveRight:
    return current;
  }
  return indexOf(std::clamp(row, 0, m_placed - 1));
}

void TranscriptRows::paintEvent(QPaintEvent* event) {
  if (m_placed == 0)
    return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int offset = verticalOffset();
  const QRect area = event->rect();
  for (int row = rowAt(offset + area.top()); row < m_placed; ++row) {
    const int y = top(row) - offset;
    if (y > area.bottom())
      break;
    const QModelIndex index = indexOf(row);
    option.rect = QRect(0, y, m_width, m_rows[row].height);
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

void TranscriptRows::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  const int width = layoutWidth();
  if (width == m_width || m_rows.isEmpty()) {
    m_width = width;
    updateScrollRange();
  } else {
    // Every row is measured again; those in sight now, the rest a batch per turn, each
    // keeping its old height meanwhile.
    m_width = width;
    markAllStale();
    layOutSome(0);
    viewport()->update();
    scheduleLayout();
  }
  if (afterLayoutStep)
    afterLayoutStep();
}

void TranscriptRows::scrollContentsBy(int dx, int dy) {
  scrollDirtyRegion(dx, dy);
  viewport()->scroll(dx, dy);
}

void TranscriptRows::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_layoutStep.timerId()) {
    QAbstractItemView::timerEvent(event);
    return;
  }
  layOutSome(batch);
  scheduleLayout();
  if (afterLayoutStep)
    afterLayoutStep();
}

} // namespace tov
