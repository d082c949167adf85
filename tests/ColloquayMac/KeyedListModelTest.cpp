// Lists of the library pages brought to a new list by id, and the library stream they
// follow, over a database file.

#include "ColloquayMac/Model/KeyedListModel.h"
#include "ColloquayMac/Model/ProjectLibraryFollower.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QPersistentModelIndex>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

struct Item {
  QString id;
  QString text;
  friend bool operator==(const Item&, const Item&) = default;
};

KeyedListModel<Item>* makeModel(QObject* parent) {
  return new KeyedListModel<Item>([](const Item& item) { return item.id; },
                                  [](const Item& item, int role) -> QVariant {
                                    return role == Qt::DisplayRole ? QVariant(item.text)
                                                                   : QVariant();
                                  },
                                  parent);
}

QStringList texts(const KeyedListModel<Item>& model) {
  QStringList shown;
  for (int i = 0; i < model.rowCount(); ++i)
    shown << model.data(model.index(i), Qt::DisplayRole).toString();
  return shown;
}

// A row that stays keeps its identity (a view's selection and editor follow it); only rows
// whose content changed are announced as changed.
TEST(KeyedListModel, AppliesRemovalsMovesInsertionsAndChangesById) {
  QObject owner;
  KeyedListModel<Item>& model = *makeModel(&owner);
  model.setRows({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
  const QPersistentModelIndex c(model.index(2));
  QList<int> changedRows;
  bool reset = false;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from) { changedRows << from.row(); });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { reset = true; });

  model.setRows({{"c", "C"}, {"e", "E"}, {"a", "A2"}, {"d", "D"}});
  EXPECT_EQ(texts(model), (QStringList{"C", "E", "A2", "D"}));
  EXPECT_TRUE(c.isValid());
  EXPECT_EQ(c.row(), 0);
  EXPECT_EQ(changedRows, QList<int>{2});
  EXPECT_FALSE(reset);
  EXPECT_EQ(model.indexOf("e"), 1);
  EXPECT_EQ(model.indexOf("b"), std::nullopt);

  model.setRows({});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(c.isValid());
}

// Neighbouring changed rows are announced as one change, around whatever else the new list
// brings; the rows end as the new list has them.
TEST(KeyedListModel, AnnouncesNeighbouringChangedRowsTogether) {
  struct Case {
    const char* name;
    QList<Item> from;
    QList<Item> to;
    QStringList told;
  };
  const Case cases[] = {
      {"every row changed", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "A2"}, {"b", "B2"}, {"c", "C2"}},
       {"changed 0-2"}},
      {"two runs", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}},
       {{"a", "A"}, {"b", "B2"}, {"c", "C2"}, {"d", "D"}, {"e", "E2"}},
       {"changed 1-2", "changed 4-4"}},
      {"changed around a new row", {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {{"a", "A2"}, {"x", "X"}, {"b", "B2"}, {"c", "C2"}},
       {"changed 0-0", "inserted 1-1", "changed 2-3"}},
      {"a row added at the end", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B2"}, {"c", "C"}},
       {"changed 1-1", "inserted 2-2"}},
      {"a row gone from the middle", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A2"}, {"c", "C2"}, {"d", "D"}}, {"changed 0-0", "removed 1-1", "changed 1-1"}},
      {"a row moved down", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A"}, {"c", "C"}, {"d", "D"}, {"b", "B2"}}, {"moved 2 to 1", "moved 3 to 2", "changed 3-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QObject owner;
    KeyedListModel<Item>& model = *makeModel(&owner);
    model.setRows(c.from);
    QStringList told;
    const auto range = [](int first, int last) { return QStringLiteral("%1-%2").arg(first).arg(last); };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
      told << QStringLiteral("changed ") + range(from.row(), to.row());
    });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { told << QStringLiteral("inserted ") + range(first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { told << QStringLiteral("removed ") + range(first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [&](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                       told << QStringLiteral("moved %1 to %2").arg(first).arg(to);
                     });
    model.setRows(c.to);
    EXPECT_EQ(told, c.told);
    QStringList expected;
    for (const Item& item : c.to)
      expected << item.text;
    EXPECT_EQ(texts(model), expected);
  }
}

class Follower : public StoreTest {};

// Values of the project followed before arrive no more once another one is followed.
TEST_F(Follower, DeliversTheFollowedProjectOnlyAndReportsAFailure) {
  database().write([](Transaction& tx) { insertProjectsAAndB(tx); });
  (void)database().createPerson("A", QStringLiteral("甲一"), {}, {}, {}, {}, instant());
  (void)database().createPerson("B", QStringLiteral("乙一"), {}, {}, {}, {}, instant());

  ProjectLibraryFollower follower;
  QStringList seen;
  bool failed = false;
  QObject::connect(&follower, &ProjectLibraryFollower::delivered, [&](const ProjectLibrary& l) {
    QStringList names;
    for (const PersonRecord& person : l.people)
      names << person.name;
    seen << names.join(u',');
  });
  QObject::connect(&follower, &ProjectLibraryFollower::failed, [&] { failed = true; });
  // Values arrive from the event loop, never inside follow(): A's first one is dropped.
  follower.follow(m_database, "A");
  follower.follow(m_database, "B");
  processEventsUntil([&] { return !seen.isEmpty(); });
  (void)database().createPerson("A", QStringLiteral("甲二"), {}, {}, {}, {}, instant(1));
  (void)database().createPerson("B", QStringLiteral("乙二"), {}, {}, {}, {}, instant(1));
  processEventsUntil([&] { return seen.last() == QStringLiteral("乙一,乙二"); });
  EXPECT_EQ(seen.front(), QStringLiteral("乙一"));
  for (const QString& names : seen)
    EXPECT_FALSE(names.contains(u'甲')) << names.toStdString();

  database().write([](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE person SET aliases = 'not json' WHERE projectID = 'B'"));
  });
  processEventsUntil([&] { return failed; });
  EXPECT_TRUE(failed);
}

} // namespace
} // namespace tov
