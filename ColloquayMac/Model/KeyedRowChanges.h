#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace tov {

// Brings `rows`, the children of one parent in an item model, to `wanted` by id with the
// item-model protocol: rows that left are removed, new ones inserted, moved ones moved and changed ones
// announced with dataChanged, so views keep their selection, expansion and scrolling. An
// empty list filled, or a list emptied, is one insertion or removal of the whole range.
// Never a reset. `key` gives a row's id (unique within a list); `Row` has equality.
//
// `Access` reaches the model's protected begin/end calls for that parent (positions are
// those of `rows`): beginRemove(first, last), endRemove(), beginInsert(first, last),
// endInsert(), beginMove(from, to) (to: the destination row before the move), endMove(),
// and changed(row), which emits dataChanged.
// Main thread, like the model.
template <typename Row, typename Key, typename Access>
void applyKeyedRowChanges(QList<Row>& rows, QList<Row> wanted, const Key& key, Access& access) {
  if (rows.isEmpty() || wanted.isEmpty()) {
    if (rows.isEmpty() && !wanted.isEmpty()) {
      access.beginInsert(0, static_cast<int>(wanted.size()) - 1);
      rows = std::move(wanted);
      access.endInsert();
    } else if (!rows.isEmpty()) {
      access.beginRemove(0, static_cast<int>(rows.size()) - 1);
      rows.clear();
      access.endRemove();
    }
    return;
  }
  QHash<QString, int> wantedAt;
  wantedAt.reserve(wanted.size());
  for (int i = 0; i < wanted.size(); ++i)
    wantedAt.insert(key(wanted[i]), i);
  // Removals from the end, in runs, so positions ahead stay valid.
  for (int i = static_cast<int>(rows.size()) - 1; i >= 0;) {
    if (wantedAt.contains(key(rows[i]))) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !wantedAt.contains(key(rows[first - 1])))
      --first;
    access.beginRemove(first, i);
    rows.remove(first, i - first + 1);
    access.endRemove();
    i = first - 1;
  }
  QHash<QString, int> present; // id -> position at or after the cursor, refreshed lazily
  bool presentValid = false;
  for (int i = 0; i < wanted.size(); ++i) {
    const QString id = key(wanted[i]);
    if (i < rows.size() && key(rows[i]) == id) {
      if (!(rows[i] == wanted[i])) {
        rows[i] = wanted[i];
        access.changed(i);
      }
      continue;
    }
    if (!presentValid) {
      present.clear();
      for (int j = i; j < rows.size(); ++j)
        present.insert(key(rows[j]), j);
      presentValid = true;
    }
    const auto found = present.constFind(id);
    if (found != present.constEnd() && *found > i) {
      const int from = *found;
      access.beginMove(from, i);
      rows.move(from, i);
      access.endMove();
      if (!(rows[i] == wanted[i])) {
        rows[i] = wanted[i];
        access.changed(i);
      }
    } else {
      // Insert the run of new rows at once.
      int last = i;
      // Rows before the cursor are placed already, so an id not at or after it is new.
      while (last + 1 < wanted.size() && !present.contains(key(wanted[last + 1])))
        ++last;
      access.beginInsert(i, last);
      for (int k = i; k <= last; ++k)
        rows.insert(k, wanted[k]);
      access.endInsert();
      i = last;
    }
    presentValid = false;
  }
}

} // namespace tov
