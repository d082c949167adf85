#pragma once

#include "ColloquayMac/Model/KeyedRowChanges.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tov {

// A list model of records keyed by their id. setRows() brings it to a new list by id: rows
// that left are removed, new ones inserted, moved ones moved and changed ones announced with
// dataChanged, so views keep their selection, scrolling and index widgets across updates.
// Main thread. `Row` has equality; `key` gives a row's id, `data` its value for a role.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
  // The id where the row holds it: a new list is keyed a few times a row, and a copy of each
  // id costs about as much as the rest of the work. A plain function, so that one that made a
  // new string (and handed back a reference to it) does not compile.
  using Key = const QString& (*)(const Row&);
  using Data = std::function<QVariant(const Row&, int role)>;

  KeyedListModel(Key key, Data data, QObject* parent = nullptr)
      : QAbstractListModel(parent), m_key(key), m_data(std::move(data)) {}

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
  }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= m_rows.size())
      return {};
    return m_data(m_rows[index.row()], role);
  }

  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid() || index.row() >= m_rows.size())
      return Qt::NoItemFlags;
    return m_flags ? m_flags(m_rows[index.row()]) : QAbstractListModel::flags(index);
  }
  // Rows that cannot be selected (section headers, say); by default every row can.
  void setFlags(std::function<Qt::ItemFlags(const Row&)> flags) { m_flags = std::move(flags); }

  [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
  [[nodiscard]] const Row& row(int index) const { return m_rows[index]; }
  [[nodiscard]] std::optional<int> indexOf(const QString& id) const {
    for (int i = 0; i < m_rows.size(); ++i)
      if (m_key(m_rows[i]) == id)
        return i;
    return std::nullopt;
  }
  [[nodiscard]] QModelIndex indexFor(const QString& id) const {
    const std::optional<int> at = indexOf(id);
    return at ? index(*at) : QModelIndex();
  }

  // While the model tells of its rows in a new order (layoutChanged): the row that stood at
  // `first + i` now stands at `first + (*to)[i]`, so that a view which keeps something of its
  // own for each row can take it along. `to` is null at any other time.
  struct Reorder {
    int first = 0;
    const std::vector<int>* to = nullptr;
  };
  [[nodiscard]] const Reorder& reorderUnderWay() const { return m_reorder; }

  void setRows(QList<Row> rows) {
    if (m_rows.isEmpty() || rows.isEmpty()) {
      // Whole lists at once: the first delivery of a large library takes one reset.
      if (m_rows.isEmpty() && rows.isEmpty())
        return;
      beginResetModel();
      m_rows = std::move(rows);
      endResetModel();
      return;
    }
    Access access{*this};
    applyKeyedRowChanges(m_rows, std::move(rows), m_key, access);
  }

private:
  struct Access {
    KeyedListModel& model;
    void beginRemove(int first, int last) { model.beginRemoveRows({}, first, last); }
    void endRemove() { model.endRemoveRows(); }
    void beginInsert(int first, int last) { model.beginInsertRows({}, first, last); }
    void endInsert() { model.endInsertRows(); }
    void beginMove(int from, int to) { model.beginMoveRows({}, from, from, {}, to); }
    void endMove() { model.endMoveRows(); }
    void beginReorder() { Q_EMIT model.layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint); }
    void endReorder(int first, const std::vector<int>& order) {
      const QModelIndexList before = model.persistentIndexList();
      model.changePersistentIndexList(
          before, keyed::reordered(before, {}, first, order,
                                   [this](int row, int column) { return model.index(row, column); }));
      model.m_reorder = {first, &order};
      Q_EMIT model.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
      model.m_reorder = {};
    }
    void changed(int first, int last) { Q_EMIT model.dataChanged(model.index(first), model.index(last)); }
  };

  Key m_key;
  Data m_data;
  std::function<Qt::ItemFlags(const Row&)> m_flags;
  QList<Row> m_rows;
  Reorder m_reorder;
};

} // namespace tov
