#pragma once

#include <QAbstractItemModel>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <type_traits>
#include <utility>
#include <vector>

namespace tov {

namespace keyed {

// How many rows moved one at a time may cost, counted as moved rows times the list's length:
// each move of a row makes a view lay the list out again, so past this a new order goes out as
// one change of layout.
inline constexpr qsizetype movesWorth = qsizetype(1) << 21;

// The positions in `order` (distinct values) of a longest increasing run of them, not
// necessarily neighbours: the rows that keep their places while the others move around them.
inline std::vector<bool> longestIncreasing(const std::vector<qsizetype>& order) {
  std::vector<qsizetype> ends;  // ends[k]: where the best run of length k + 1 found so far ends
  std::vector<qsizetype> before(order.size(), -1);
  for (qsizetype at = 0; at < qsizetype(order.size()); ++at) {
    const auto slot = std::lower_bound(ends.begin(), ends.end(), order[size_t(at)],
                                       [&order](qsizetype end, qsizetype value) { return order[size_t(end)] < value; });
    before[size_t(at)] = slot == ends.begin() ? -1 : *(slot - 1);
    if (slot == ends.end())
      ends.push_back(at);
    else
      *slot = at;
  }
  std::vector<bool> kept(order.size(), false);
  for (qsizetype at = ends.empty() ? -1 : ends.back(); at >= 0; at = before[size_t(at)])
    kept[size_t(at)] = true;
  return kept;
}

// Where each id of `count` rows of `list` from `first` on is: open addressing over one array
// whose slots hold each id's hash and characters, so that a look-up reads one slot and one id.
// A hash of strings makes a node for each id, and building, reading and freeing them cost more
// than the rest of the work when many rows move. Ids are unique; `list` outlives this.
class Positions {
public:
  template <typename Row, typename Key>
  Positions(const QList<Row>& list, qsizetype first, qsizetype count, const Key& key)
      : m_mask(std::bit_ceil(static_cast<size_t>(std::max<qsizetype>(2 * count, 16))) - 1),
        m_slots(m_mask + 1) {
    for (qsizetype i = 0; i < count; ++i) {
      const QString& id = key(list[first + i]);
      const size_t hash = qHash(id);
      size_t at = hash & m_mask;
      while (m_slots[at].position >= 0)
        at = (at + 1) & m_mask;
      m_slots[at] = {hash, i, id};
    }
  }

  // The position of `id`, counted from `first`, or -1.
  [[nodiscard]] qsizetype find(QStringView id) const {
    const size_t hash = qHash(id);
    for (size_t at = hash & m_mask; m_slots[at].position >= 0; at = (at + 1) & m_mask) {
      const Slot& slot = m_slots[at];
      if (slot.hash == hash && slot.id == id)
        return slot.position;
    }
    return -1;
  }

private:
  struct Slot {
    size_t hash = 0;
    qsizetype position = -1;  // none
    QStringView id;
  };
  size_t m_mask;
  std::vector<Slot> m_slots;
};

// `indexes`, persistent indexes of a model, after the rows of `parent` from `first` on were put
// in `order` (as applyKeyedRowChanges gives it); `at(row, column)` is the model's index of that
// row under `parent`. For a model's endReorder.
template <typename At>
QModelIndexList reordered(const QModelIndexList& indexes, const QModelIndex& parent, int first,
                          const std::vector<int>& order, const At& at) {
  QModelIndexList moved;
  moved.reserve(indexes.size());
  const int end = first + static_cast<int>(order.size());
  for (const QModelIndex& index : indexes) {
    const bool inOrder = index.parent() == parent && index.row() >= first && index.row() < end;
    moved.append(inOrder ? at(first + order[size_t(index.row() - first)], index.column()) : index);
  }
  return moved;
}

} // namespace keyed

// Brings `rows`, the children of one parent in an item model, to `wanted` by id with the
// item-model protocol: rows that left are removed, new ones inserted, moved ones moved and changed ones
// announced with dataChanged, so views keep their selection, expansion and scrolling. An
// empty list filled, or a list emptied, is one insertion or removal of the whole range.
// Never a reset. `key` gives a row's id (unique within a list) where the row holds it; `Row`
// has equality and a default value.
//
// `Access` reaches the model's protected begin/end calls for that parent (positions are
// those of `rows`): beginRemove(first, last), endRemove(), beginInsert(first, last),
// endInsert(), beginMove(from, to) (to: the destination row before the move), endMove(),
// beginReorder() and endReorder(first, order) around rows from `first` on put in a new order
// (`order[i]`: where the row at `first + i` went, counted from `first`), which move the
// persistent indexes with their rows and announce a change of layout; and changed(first,
// last), which emits dataChanged for those rows, each of which changed.
// Neighbouring changed rows are announced together, once the rows stand where the new list
// has them: a view does work for every change it is told of, and a name replaced throughout a
// long list changes every row.
// The rows that keep their places at the start and at the end are compared in place, so a
// list delivered again, changed in every row or grown at its end is walked once, without
// hashing its ids. Of the rows that stay but move, the most that can keep their order do,
// and the others move around them: one row moved far is one move. Many rows in a new order
// (a list reversed) are one change of layout rather than a move each, which would have
// views lay the whole list out for every row. The work is about linear in the rows.
// Main thread, like the model.
template <typename Row, typename Key, typename Access>
void applyKeyedRowChanges(QList<Row>& rows, QList<Row> wanted, const Key& key, Access& access) {
  static_assert(std::is_same_v<std::invoke_result_t<const Key&, const Row&>, const QString&>,
                "the key is the id where the row holds it: ids are looked up by their characters");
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
  // Changed rows, in runs of neighbours, announced once the rows are the new list's.
  QList<std::pair<int, int>> runs;
  const auto note = [&](qsizetype at) {
    if (!runs.isEmpty() && runs.back().second + 1 == at)
      ++runs.back().second;
    else
      runs.append({static_cast<int>(at), static_cast<int>(at)});
  };
  const auto takeWanted = [&] {
    rows = std::move(wanted);
    for (const auto& [first, last] : runs)
      access.changed(first, last);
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
    takeWanted();
    return;
  }
  qsizetype tail = 0;
  while (tail < common - head &&
         key(rows[rows.size() - 1 - tail]) == key(wanted[wanted.size() - 1 - tail]))
    ++tail;

  // Between them: ids that left, came or moved. No id of the middle of one list is in the
  // start or the end of the other, which hold the same ids in both.
  const qsizetype wantedEnd = wanted.size() - tail;
  qsizetype rowsEnd = rows.size() - tail;
  if (head < rowsEnd || head < wantedEnd) {
    const qsizetype wantedCount = wantedEnd - head;
    // Where each row of the middle goes among the new list's middle; -1 for a row that leaves.
    std::vector<qsizetype> target(static_cast<size_t>(rowsEnd - head));
    {
      const keyed::Positions wantedAt(wanted, head, wantedCount, key);
      for (qsizetype i = head; i < rowsEnd; ++i)
        target[size_t(i - head)] = wantedAt.find(key(rows[i]));
    }
    // Removals from the end, in runs, so positions ahead stay valid.
    for (qsizetype i = rowsEnd - 1; i >= head;) {
      if (target[size_t(i - head)] >= 0) {
        --i;
        continue;
      }
      qsizetype first = i;
      while (first > head && target[size_t(first - 1 - head)] < 0)
        --first;
      access.beginRemove(static_cast<int>(first), static_cast<int>(i));
      rows.remove(first, i - first + 1);
      access.endRemove();
      rowsEnd -= i - first + 1;
      i = first - 1;
    }
    std::erase(target, -1);

    // The rows that stay, into the new list's order. `rank[i]`: where the row at head + i goes
    // among them.
    const qsizetype staying = rowsEnd - head;
    std::vector<qsizetype> rowOfTarget(static_cast<size_t>(wantedCount), -1);
    for (qsizetype i = 0; i < staying; ++i)
      rowOfTarget[size_t(target[size_t(i)])] = i;
    std::vector<qsizetype> rank(static_cast<size_t>(staying));
    qsizetype ranked = 0;
    for (const qsizetype row : rowOfTarget)
      if (row >= 0)
        rank[size_t(row)] = ranked++;
    const std::vector<bool> kept = keyed::longestIncreasing(rank);
    const qsizetype moves = staying - std::count(kept.begin(), kept.end(), true);
    if (moves > 0 && moves * rows.size() <= keyed::movesWorth) {
      // Each row out of order goes right after the row before it in the new order, which by
      // then stands where it belongs: in the order of the ranks, the rows kept stay put.
      std::vector<qsizetype> rankAt = rank;  // the rank of the row at each position of the middle
      std::vector<bool> movesRank(static_cast<size_t>(staying), false);
      for (qsizetype i = 0; i < staying; ++i)
        movesRank[size_t(rank[size_t(i)])] = !kept[size_t(i)];
      for (qsizetype moving = 0; moving < staying; ++moving) {
        if (!movesRank[size_t(moving)])
          continue;
        const qsizetype from = std::find(rankAt.begin(), rankAt.end(), moving) - rankAt.begin();
        const qsizetype after =
            moving == 0 ? -1 : std::find(rankAt.begin(), rankAt.end(), moving - 1) - rankAt.begin();
        const qsizetype to = after + 1;  // the destination before the move
        if (to == from || to == from + 1)
          continue;
        const qsizetype landing = to > from ? to - 1 : to;
        access.beginMove(static_cast<int>(head + from), static_cast<int>(head + to));
        rows.move(head + from, head + landing);
        access.endMove();
        if (landing > from)
          std::rotate(rankAt.begin() + from, rankAt.begin() + from + 1, rankAt.begin() + landing + 1);
        else
          std::rotate(rankAt.begin() + landing, rankAt.begin() + from, rankAt.begin() + from + 1);
      }
    } else if (moves > 0) {
      access.beginReorder();
      QList<Row> reordered(staying);
      for (qsizetype i = 0; i < staying; ++i)
        reordered[rank[size_t(i)]] = std::move(rows[head + i]);
      std::move(reordered.begin(), reordered.end(), rows.begin() + head);
      std::vector<int> order(rank.begin(), rank.end());
      access.endReorder(static_cast<int>(head), order);
    }

    // New rows (the places of the new middle no row has), in runs, in order: the rows before
    // each run stand where the new list has them.
    for (qsizetype at = 0; staying < wantedCount && at < wantedCount; ++at) {
      if (rowOfTarget[size_t(at)] >= 0)
        continue;
      qsizetype last = at;
      while (last + 1 < wantedCount && rowOfTarget[size_t(last + 1)] < 0)
        ++last;
      const qsizetype first = head + at;
      const qsizetype count = last - at + 1;
      access.beginInsert(static_cast<int>(first), static_cast<int>(first + count - 1));
      rows.insert(first, count, Row{});
      for (qsizetype k = first; k < first + count; ++k)
        rows[k] = wanted[k];
      access.endInsert();
      at = last;
    }
  }

  for (qsizetype i = head; i < wanted.size(); ++i)
    if (!(rows[i] == wanted[i]))
      note(i);
  takeWanted();
}

} // namespace tov
