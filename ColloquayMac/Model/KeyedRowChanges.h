#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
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
// and changed(first, last), which emits dataChanged for those rows, each of which changed.
// Neighbouring changed rows are announced together: a view does work for every change it is
// told of, and a name replaced throughout a long list changes every row.
// The rows that keep their places at the start and at the end are compared in place, so a
// list delivered again, changed in every row or grown at its end is walked once, without
// hashing its ids.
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
  // Changed rows not yet announced, in runs of neighbours.
  QList<std::pair<int, int>> runs;
  const auto note = [&](qsizetype at) {
    if (!runs.isEmpty() && runs.back().second + 1 == at)
      ++runs.back().second;
    else
      runs.append({static_cast<int>(at), static_cast<int>(at)});
  };
  const auto announce = [&] {
    for (const auto& [first, last] : runs)
      access.changed(first, last);
    runs.clear();
  };
  // Takes the wanted row into its place, where the row of the same id is.
  const auto update = [&](qsizetype at) {
    if (!(rows[at] == wanted[at])) {
      rows[at] = wanted[at];
      note(at);
    }
  };

  const qsizetype common = std::min(rows.size(), wanted.size());
  qsizetype head = 0;
  for (; head < common; ++head) {
    if (rows[head] == wanted[head])
      continue;
    if (key(rows[head]) != key(wanted[head]))
      break;
    note(head);
  }
  // The same ids in the same order: the list taken whole.
  if (head == rows.size() && head == wanted.size()) {
    rows = std::move(wanted);
    announce();
    return;
  }
  for (const auto& [first, last] : runs)
    for (int i = first; i <= last; ++i)
      rows[i] = wanted[i];
  announce();
  qsizetype tail = 0;
  while (tail < common - head &&
         key(rows[rows.size() - 1 - tail]) == key(wanted[wanted.size() - 1 - tail]))
    ++tail;

  // Between them: ids that left, came or moved. No id of the middle of one list is in the
  // start or the end of the other, which hold the same ids in both.
  const qsizetype wantedEnd = wanted.size() - tail;
  qsizetype rowsEnd = rows.size() - tail;
  if (head < rowsEnd || head < wantedEnd) {
    QHash<QString, qsizetype> wantedAt;
    wantedAt.reserve(wantedEnd - head);
    for (qsizetype i = head; i < wantedEnd; ++i)
      wantedAt.insert(key(wanted[i]), i);
    // Removals from the end, in runs, so positions ahead stay valid.
    for (qsizetype i = rowsEnd - 1; i >= head;) {
      if (wantedAt.contains(key(rows[i]))) {
        --i;
        continue;
      }
      qsizetype first = i;
      while (first > head && !wantedAt.contains(key(rows[first - 1])))
        --first;
      access.beginRemove(static_cast<int>(first), static_cast<int>(i));
      rows.remove(first, i - first + 1);
      access.endRemove();
      rowsEnd -= i - first + 1;
      i = first - 1;
    }
    QHash<QString, qsizetype> present; // id -> position at or after the cursor, refreshed lazily
    bool presentValid = false;
    for (qsizetype i = head; i < wantedEnd; ++i) {
      const QString id = key(wanted[i]);
      if (i < rowsEnd && key(rows[i]) == id) {
        update(i);
        continue;
      }
      announce();
      if (!presentValid) {
        present.clear();
        for (qsizetype j = i; j < rowsEnd; ++j)
          present.insert(key(rows[j]), j);
        presentValid = true;
      }
      const auto found = present.constFind(id);
      if (found != present.constEnd() && *found > i) {
        const qsizetype from = *found;
        access.beginMove(static_cast<int>(from), static_cast<int>(i));
        rows.move(from, i);
        access.endMove();
        update(i);
      } else {
        // Insert the run of new rows at once.
        qsizetype last = i;
        // Rows before the cursor are placed already, so an id not at or after it is new.
        while (last + 1 < wantedEnd && !present.contains(key(wanted[last + 1])))
          ++last;
        access.beginInsert(static_cast<int>(i), static_cast<int>(last));
        for (qsizetype k = i; k <= last; ++k)
          rows.insert(k, wanted[k]);
        access.endInsert();
        rowsEnd += last - i + 1;
        i = last;
      }
      presentValid = false;
    }
    announce();
  }

  for (qsizetype i = wantedEnd; i < wanted.size(); ++i)
    update(i);
  announce();
}

} // namespace tov
