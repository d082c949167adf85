#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tov {

namespace keyed {

// How many rows moved one at a time may cost, counted as moved rows times the list's length:
// each move of a row makes a view lay the list out again, so past this a new order goes out as
// one change of layout.
inline constexpr qsizetype movesWorth = qsizetype(1) << 21;
// How many rows out of step two lists may have for them to be compared side by side rather than
// by hashing every id.
inline constexpr qsizetype outOfStepWorth = 4'096;

// The positions in `order` (distinct values) of a longest increasing run of them, not
// necessarily neighbours: the rows that keep their places while the others move around them.
inline std::vector<bool> longestIncreasing(const std::vector<qsizetype>& order) {
  std::vector<qsizetype> ends;  // ends[k]: where the best run of length k + 1 found so far ends
  // A list mostly in order has a run nearly as long: reserved, not grown through copies.
  ends.reserve(order.size());
  std::vector<qsizetype> before(order.size(), -1);
  for (qsizetype at = 0; at < qsizetype(order.size()); ++at) {
    // A list mostly in order lengthens the longest run at nearly every step: no search for those.
    const auto slot = !ends.empty() && order[size_t(ends.back())] < order[size_t(at)]
                          ? ends.end()
                          : std::lower_bound(ends.begin(), ends.end(), order[size_t(at)],
                                             [&order](qsizetype end, qsizetype value) {
                                               return order[size_t(end)] < value;
                                             });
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
// of small slots, each holding a part of an id's hash and its position, the ids themselves in
// position order beside it, so that a look-up reads one slot and, nearly always, one id. A hash
// of strings makes a node for each id, and building, reading and freeing them cost more than
// the rest of the work when many rows move. The slots of a long list still lie beyond the
// processor's caches, and each visit of one waits for memory: the ids are hashed first, and
// the slot of the id some places ahead is fetched while this one is placed or looked up, so
// that the waits overlap. Ids are unique; `list` outlives this.
class Positions {
public:
  template <typename Row, typename Key>
  Positions(const QList<Row>& list, qsizetype first, qsizetype count, const Key& key)
      : m_mask(std::bit_ceil(static_cast<size_t>(std::max<qsizetype>(2 * count, 16))) - 1),
        m_slots(m_mask + 1) {
    m_ids.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
      m_ids.emplace_back(key(list[first + i]));
    const std::vector<size_t> hashes = hashesOf(m_ids);
    for (qsizetype i = 0; i < count; ++i) {
      if (i + ahead < count)
        __builtin_prefetch(&m_slots[hashes[size_t(i + ahead)] & m_mask], 1);
      const size_t hash = hashes[size_t(i)];
      size_t at = hash & m_mask;
      while (m_slots[at].place != 0)
        at = (at + 1) & m_mask;
      m_slots[at] = {tag(hash), static_cast<quint32>(i + 1)};
    }
  }

  // The position of `id`, counted from `first`, or -1.
  [[nodiscard]] qsizetype find(QStringView id) const { return find(id, qHash(id)); }

  // The position of the id of each of `count` rows of `other` from `otherFirst` on, or -1.
  template <typename Row, typename Key>
  [[nodiscard]] std::vector<qsizetype> findAll(const QList<Row>& other, qsizetype otherFirst, qsizetype count,
                                               const Key& key) const {
    std::vector<QStringView> ids;
    ids.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
      ids.emplace_back(key(other[otherFirst + i]));
    const std::vector<size_t> hashes = hashesOf(ids);
    std::vector<qsizetype> found(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
      if (i + ahead < count)
        __builtin_prefetch(&m_slots[hashes[size_t(i + ahead)] & m_mask]);
      found[size_t(i)] = find(ids[size_t(i)], hashes[size_t(i)]);
    }
    return found;
  }

private:
  struct Slot {
    quint32 tag = 0;    // the hash's high half
    quint32 place = 0;  // the position + 1; 0: none
  };
  // How many ids ahead a slot is fetched: enough to cover a wait for memory.
  static constexpr qsizetype ahead = 16;

  static quint32 tag(size_t hash) { return static_cast<quint32>(quint64(hash) >> 32); }

  static std::vector<size_t> hashesOf(const std::vector<QStringView>& ids) {
    std::vector<size_t> hashes(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      hashes[i] = qHash(ids[i]);
    return hashes;
  }

  [[nodiscard]] qsizetype find(QStringView id, size_t hash) const {
    const quint32 wanted = tag(hash);
    for (size_t at = hash & m_mask; m_slots[at].place != 0; at = (at + 1) & m_mask) {
      const Slot& slot = m_slots[at];
      if (slot.tag == wanted && m_ids[slot.place - 1] == id)
        return qsizetype(slot.place) - 1;
    }
    return -1;
  }

  size_t m_mask;
  std::vector<Slot> m_slots;
  std::vector<QStringView> m_ids;  // by position
};

// Puts the rows of `list` from `first` on in a new order in place, the row at `first + i` to
// `first + to[i]` (`to` a permutation): each row is moved once or twice, and no second list of
// them is made, which for a long list costs as much again in fresh memory.
template <typename Row, typename Index>
void permute(QList<Row>& list, qsizetype first, const std::vector<Index>& to) {
  std::vector<bool> done(to.size(), false);
  for (size_t start = 0; start < to.size(); ++start) {
    if (done[start])
      continue;
    done[start] = true;
    if (size_t(to[start]) == start)
      continue;
    Row carried = std::move(list[first + qsizetype(start)]);
    for (size_t at = size_t(to[start]); at != start; at = size_t(to[at])) {
      std::swap(carried, list[first + qsizetype(at)]);
      done[at] = true;
    }
    list[first + qsizetype(start)] = std::move(carried);
  }
}

// Moves the row at `from` to `to`, the rows between one place over: each moved once, where a
// rotation swaps each, which for a long list of large rows costs three times as much.
template <typename Row>
void moveRow(QList<Row>& list, qsizetype from, qsizetype to) {
  if (from == to)
    return;
  Row* const rows = list.data();
  Row carried = std::move(rows[from]);
  if (from < to)
    std::move(rows + from + 1, rows + to + 1, rows + from);
  else
    std::move_backward(rows + to, rows + from, rows + from + 1);
  rows[to] = std::move(carried);
}

// Where each row of `rows` in [first, rowsEnd) goes among the rows of `wanted` in [first,
// wantedEnd), counted from `first`, or -1 for a row that leaves; found by walking both lists
// side by side, so that a long list of which a few rows moved, came or left is compared in
// step without hashing every id (whose slots, for a long list, each wait for memory). A row out
// of step waits for its id to come up in the other list. None once more than `outOfStep` rows
// wait: the lists differ too much for this to pay. Each pair found is compared on the spot,
// while both rows are at hand: `changed[j]` is set when the row that goes to `first + j`
// differs from it.
template <typename Row, typename Key>
std::optional<std::vector<qsizetype>> targetsInStep(const QList<Row>& rows, qsizetype rowsEnd,
                                                    const QList<Row>& wanted, qsizetype wantedEnd,
                                                    qsizetype first, const Key& key, qsizetype outOfStep,
                                                    std::vector<bool>& changed) {
  std::vector<qsizetype> target(static_cast<size_t>(rowsEnd - first), -1);
  QHash<QStringView, qsizetype> rowsWaiting;    // where in `rows`, from `first`
  QHash<QStringView, qsizetype> wantedWaiting;  // where in `wanted`, from `first`
  const auto pair = [&](qsizetype row, qsizetype to) {
    target[size_t(row)] = to;
    if (!(rows[first + row] == wanted[first + to]))
      changed[size_t(to)] = true;
  };
  qsizetype i = first;
  qsizetype j = first;
  while (i < rowsEnd || j < wantedEnd) {
    if (i < rowsEnd && j < wantedEnd) {
      const bool same = rows[i] == wanted[j];
      if (same || key(rows[i]) == key(wanted[j])) {
        target[size_t(i - first)] = j - first;
        if (!same)
          changed[size_t(j - first)] = true;
        ++i;
        ++j;
        continue;
      }
    }
    bool matched = false;
    if (i < rowsEnd) {
      if (const auto waiting = wantedWaiting.constFind(key(rows[i])); waiting != wantedWaiting.cend()) {
        pair(i - first, *waiting);
        wantedWaiting.erase(waiting);
        ++i;
        matched = true;
      }
    }
    if (j < wantedEnd) {
      if (const auto waiting = rowsWaiting.constFind(key(wanted[j])); waiting != rowsWaiting.cend()) {
        pair(*waiting, j - first);
        rowsWaiting.erase(waiting);
        ++j;
        matched = true;
      }
    }
    if (matched)
      continue;
    // Past the end of one list, what is left of the other can only meet what waits.
    if (i < rowsEnd && j < wantedEnd) {
      rowsWaiting.insert(key(rows[i]), i - first);
      wantedWaiting.insert(key(wanted[j]), j - first);
      if (rowsWaiting.size() + wantedWaiting.size() > outOfStep)
        return std::nullopt;
    }
    if (i < rowsEnd)
      ++i;
    if (j < wantedEnd)
      ++j;
  }
  return target;
}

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
// hashing its ids; so is a long list of which a few rows moved, came or went in between. Of
// the rows that stay but move, the most that can keep their order do,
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
  bool taken = false;
  const auto takeWanted = [&] {
    if (!taken)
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
  // Of each place of the new list from `head` on, whether a row that was there before comes to
  // it changed: compared once, where the two rows are met, not again once the row stands there.
  std::vector<bool> changed(static_cast<size_t>(wanted.size() - head), false);
  qsizetype tail = 0;
  for (; tail < common - head; ++tail) {
    const Row& before = rows[rows.size() - 1 - tail];
    const Row& after = wanted[wanted.size() - 1 - tail];
    if (before == after)
      continue;
    if (key(before) != key(after))
      break;
    changed[size_t(wanted.size() - 1 - tail - head)] = true;
  }

  // Between them: ids that left, came or moved. No id of the middle of one list is in the
  // start or the end of the other, which hold the same ids in both.
  const qsizetype wantedEnd = wanted.size() - tail;
  qsizetype rowsEnd = rows.size() - tail;
  if (head < rowsEnd || head < wantedEnd) {
    const qsizetype wantedCount = wantedEnd - head;
    // Where each row of the middle goes among the new list's middle; -1 for a row that leaves.
    std::optional<std::vector<qsizetype>> inStep =
        keyed::targetsInStep(rows, rowsEnd, wanted, wantedEnd, head, key, keyed::outOfStepWorth, changed);
    std::vector<qsizetype> target;
    if (inStep) {
      target = std::move(*inStep);
    } else {
      target = keyed::Positions(wanted, head, wantedCount, key).findAll(rows, head, rowsEnd - head, key);
      for (qsizetype i = 0; i < rowsEnd - head; ++i)
        if (const qsizetype to = target[size_t(i)]; to >= 0)
          changed[size_t(to)] = !(rows[head + i] == wanted[head + to]);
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
    // among them, counted from the places of the new middle a row comes to, marked in bits with
    // the count of marks before each word: another list as long as the middle would cost fresh
    // memory, whose first touch costs about as much as the rest of this work.
    const qsizetype staying = rowsEnd - head;
    const size_t words = size_t(wantedCount + 63) / 64;
    std::vector<quint64> filled(words, 0);
    for (const qsizetype to : target)
      filled[size_t(to) / 64] |= quint64(1) << (size_t(to) % 64);
    std::vector<qsizetype> filledBefore(words, 0);
    for (size_t word = 1; word < words; ++word)
      filledBefore[word] = filledBefore[word - 1] + std::popcount(filled[word - 1]);
    const auto isFilled = [&filled](qsizetype at) {
      return (filled[size_t(at) / 64] >> (size_t(at) % 64) & 1) != 0;
    };
    std::vector<qsizetype> rank = std::move(target);
    for (qsizetype& to : rank) {
      const size_t word = size_t(to) / 64;
      const quint64 below = (quint64(1) << (size_t(to) % 64)) - 1;
      to = filledBefore[word] + std::popcount(filled[word] & below);
    }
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
        keyed::moveRow(rows, head + from, head + landing);
        access.endMove();
        if (landing > from)
          std::rotate(rankAt.begin() + from, rankAt.begin() + from + 1, rankAt.begin() + landing + 1);
        else
          std::rotate(rankAt.begin() + landing, rankAt.begin() + from, rankAt.begin() + from + 1);
      }
    } else if (moves > 0) {
      access.beginReorder();
      // With no row to come, the rows in their new order are the new list: taken whole rather
      // than each row moved first, which for a long list is most of the work.
      if (staying == wantedCount) {
        rows = std::move(wanted);
        taken = true;
      } else {
        keyed::permute(rows, head, rank);
      }
      std::vector<int> order(rank.begin(), rank.end());
      access.endReorder(static_cast<int>(head), order);
    }

    // New rows (the places of the new middle no row has), in runs, in order: the rows before
    // each run stand where the new list has them.
    for (qsizetype at = 0; staying < wantedCount && at < wantedCount; ++at) {
      if (isFilled(at))
        continue;
      qsizetype last = at;
      while (last + 1 < wantedCount && !isFilled(last + 1))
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

  for (size_t at = 0; at < changed.size(); ++at)
    if (changed[at])
      note(head + qsizetype(at));
  takeWanted();
}

} // namespace tov
