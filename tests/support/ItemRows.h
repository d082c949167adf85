#pragma once

// Rows of a Qt item model found by their text, for code that works a window from outside
// as a user would (the launch tests' probe, the benchmarks' driver). Qt alone.

#include <QAbstractItemModel>

#include <optional>

namespace tov::test {

// The row (at any depth) whose text is `text`.
inline std::optional<QModelIndex> rowNamed(const QAbstractItemModel& model, const QString& text,
                                           const QModelIndex& parent = {}) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    if (index.data(Qt::DisplayRole).toString() == text)
      return index;
    if (auto below = rowNamed(model, text, index))
      return below;
  }
  return std::nullopt;
}

} // namespace tov::test
