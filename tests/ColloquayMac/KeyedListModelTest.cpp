// Lists of the library pages brought to a new list by id, and the library stream they
// follow, over a database file.

#include "ColloquayMac/Model/KeyedListModel.h"
#include "ColloquayMac/Model/ProjectLibraryFollower.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tov {
namespace {

using namespace tov::test;

struct Item {
  QString id;
  QString text;
  friend bool operator==(const Item&, const Item&) = default;
};

KeyedListModel<Item>* makeModel(QObject* parent) {
  return new KeyedListModel<Item>([](const Item& item) -> const QString& { return item.id; },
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

// What a model told its views, one line per signal: "changed 2-3", "inserted 1-1",
// "removed 0-0", "moved 2 to 1" (to: the destination row before the move), "layout changed",
// "reset".
class Told {
public:
  explicit Told(QAbstractItemModel& model) {
    const auto range = [](int first, int last) { return QStringLiteral("%1-%2").arg(first).arg(last); };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                     [this, range](const QModelIndex& from, const QModelIndex& to) {
                       lines << QStringLiteral("changed ") + range(from.row(), to.row());
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                     [this, range](const QModelIndex&, int first, int last) {
                       lines << QStringLiteral("inserted ") + range(first, last);
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                     [this, range](const QModelIndex&, int first, int last) {
                       lines << QStringLiteral("removed ") + range(first, last);
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                     [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                       lines << QStringLiteral("moved %1 to %2").arg(first).arg(to);
                     });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context,
                     [this] { lines << QStringLiteral("layout changed"); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                     [this] { lines << QStringLiteral("reset"); });
  }
  QStringList lines;

private:
  QObject m_context;
};

QStringList textsOf(const QList<Item>& items) {
  QStringList shown;
  for (const Item& item : items)
    shown << item.text;
  return shown;
}

// Neighbouring changed rows are announced as one change, around whatever else the new list
// brings, once the rows stand where the new list has them; of the rows that move, the fewest
// move; the rows end as the new list has them.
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
       {"inserted 1-1", "changed 0-0", "changed 2-3"}},
      {"a row added at the end", {{"a", "A"}, {"b", "B"}}, {{"a", "A"}, {"b", "B2"}, {"c", "C"}},
       {"inserted 2-2", "changed 1-1"}},
      {"a row gone from the middle", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A2"}, {"c", "C2"}, {"d", "D"}}, {"removed 1-1", "changed 0-1"}},
      {"a row moved down", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A"}, {"c", "C"}, {"d", "D"}, {"b", "B2"}}, {"moved 1 to 4", "changed 3-3"}},
      {"the first row moved to the end", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}},
       {{"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}, {"a", "A"}}, {"moved 0 to 5"}},
      {"the last row moved to the start", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"d", "D"}, {"a", "A"}, {"b", "B"}, {"c", "C"}}, {"moved 3 to 0"}},
      {"changed where the middle meets the end", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"b", "B2"}, {"a", "A2"}, {"c", "C2"}, {"d", "D2"}}, {"moved 0 to 2", "changed 0-3"}},
      {"changed where the start meets the middle", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
       {{"a", "A2"}, {"b", "B2"}, {"d", "D2"}, {"c", "C"}}, {"moved 2 to 4", "changed 0-2"}},
      {"two swapped, one gone, one new", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}},
       {{"a", "A"}, {"d", "D"}, {"c", "C"}, {"x", "X"}, {"e", "E"}},
       {"removed 1-1", "moved 1 to 3", "inserted 3-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QObject owner;
    KeyedListModel<Item>& model = *makeModel(&owner);
    model.setRows(c.from);
    Told told(model);
    model.setRows(c.to);
    EXPECT_EQ(told.lines, c.told);
    EXPECT_EQ(texts(model), textsOf(c.to));
  }
}

// Many rows in a new order are one change of layout, not a move each (which had the views lay
// the whole list out for every row, and took 31 s for 20,000 rows reversed); a selection and
// every persistent index follow their rows.
TEST(KeyedListModel, ManyRowsInANewOrderAreOneChangeOfLayout) {
  const int count = 3'000;
  QList<Item> before;
  for (int i = 0; i < count; ++i)
    before.append({QStringLiteral("id%1").arg(i), QStringLiteral("row %1").arg(i)});
  QList<Item> after;
  for (int i = count - 1; i >= 0; --i) {
    if (i == 1'000)
      continue;  // gone
    after.append({before[i].id, i == 10 ? QStringLiteral("changed") : before[i].text});
    if (i == 2'000)
      after.append({QStringLiteral("new"), QStringLiteral("new row")});
  }
  QObject owner;
  KeyedListModel<Item>& model = *makeModel(&owner);
  model.setRows(before);
  QItemSelectionModel selection(&model);
  selection.select(model.index(5), QItemSelectionModel::Select);
  selection.setCurrentIndex(model.index(2'500), QItemSelectionModel::NoUpdate);
  const QPersistentModelIndex gone(model.index(1'000));
  Told told(model);
  model.setRows(after);
  EXPECT_EQ(told.lines, (QStringList{"removed 1000-1000", "layout changed", "inserted 1000-1000",
                                     QStringLiteral("changed %1-%1").arg(after.size() - 11)}));
  EXPECT_EQ(texts(model), textsOf(after));
  EXPECT_FALSE(gone.isValid());
  ASSERT_EQ(selection.selectedIndexes().size(), 1);
  EXPECT_EQ(model.row(selection.selectedIndexes().first().row()).id, QStringLiteral("id5"));
  EXPECT_EQ(model.row(selection.currentIndex().row()).id, QStringLiteral("id2500"));
}

// Whatever the new list, the model ends as it, through signals a view can follow: each
// persistent index stays with its row (or goes with it), exactly the rows whose content
// changed are announced, and never a reset. Lists of a few rows, shuffled, cut and added to at
// random, and long ones, whose many moves are one change of layout; long ones of which a few
// rows moved, came or went, compared side by side, and long ones into which so many came that
// the comparison side by side gives up part-way.
TEST(KeyedListModel, EveryNewListArrivesThroughSignalsThatViewsFollow) {
  std::mt19937 random(20'250'305);
  const auto pick = [&random](int below) { return int(std::uniform_int_distribution<int>(0, below - 1)(random)); };
  int fresh = 0;
  for (int round = 0; round < 400; ++round) {
    const bool fewMoves = round % 100 == 49;
    const bool manyCome = round % 200 == 74;
    const int size = round % 100 == 99 ? 4'000 : fewMoves ? 1'000 : manyCome ? 300 : 1 + pick(30);
    SCOPED_TRACE(QStringLiteral("round %1, %2 rows").arg(round).arg(size).toStdString());
    QList<Item> before;
    for (int i = 0; i < size; ++i)
      before.append({QStringLiteral("r%1").arg(fresh++), QStringLiteral("v0")});
    // Some rows go, some change, a few come; then the order is shuffled, a little or wholly.
    QList<Item> after;
    for (const Item& item : before) {
      if (pick(6) == 0)
        continue;
      after.append({item.id, pick(4) == 0 ? QStringLiteral("v1") : item.text});
    }
    // (A list emptied is a reset of the model's own.)
    for (int added = after.isEmpty() ? 1 : pick(4); added > 0; --added)
      after.insert(pick(int(after.size()) + 1), {QStringLiteral("r%1").arg(fresh++), QStringLiteral("new")});
    if (manyCome) {
      const int at = pick(int(after.size()) + 1);
      QList<Item> come;
      for (int added = 0; added < 5'000; ++added)
        come.append({QStringLiteral("r%1").arg(fresh++), QStringLiteral("new")});
      after = after.first(at) + come + after.sliced(at);
    }
    if (fewMoves || manyCome)
      for (int swaps = 1 + pick(40); swaps > 0; --swaps)
        after.move(pick(int(after.size())), pick(int(after.size())));
    else if (size > 100 || pick(2) == 0)
      std::shuffle(after.begin(), after.end(), random);
    else
      for (int swaps = pick(4); swaps > 0 && after.size() > 1; --swaps)
        after.move(pick(int(after.size())), pick(int(after.size())));

    QObject owner;
    KeyedListModel<Item>& model = *makeModel(&owner);
    model.setRows(before);
    QList<QPersistentModelIndex> indexes;
    for (int row = 0; row < model.rowCount(); ++row)
      indexes.append(model.index(row));
    QSet<QString> beforeIDs;
    for (const Item& item : before)
      beforeIDs.insert(item.id);
    QSet<QString> staying;
    for (const Item& item : after)
      staying.insert(item.id);
    // A view counts the rows as it is told of them, and reads the ones it is told are new.
    qsizetype counted = model.rowCount();
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &owner, [&](const QModelIndex&, int first, int last) {
      counted += last - first + 1;
      for (int row = first; row <= last; ++row)
        EXPECT_FALSE(beforeIDs.contains(model.row(row).id)) << "told new, but was there";
    });
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &owner, [&](const QModelIndex&, int first, int last) {
      counted -= last - first + 1;
      for (int row = first; row <= last; ++row)
        EXPECT_FALSE(staying.contains(model.row(row).id)) << "told gone, but stays";
    });
    QSet<QString> announced;
    bool reset = false;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &owner, [&](const QModelIndex& from, const QModelIndex& to) {
      for (int row = from.row(); row <= to.row(); ++row) {
        EXPECT_FALSE(announced.contains(model.row(row).id)) << "announced twice";
        announced.insert(model.row(row).id);
      }
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &owner, [&] { reset = true; });
    model.setRows(after);

    ASSERT_EQ(model.rows(), after);
    EXPECT_EQ(counted, after.size());
    EXPECT_FALSE(reset);
    QHash<QString, QString> textBefore;
    for (const Item& item : before)
      textBefore.insert(item.id, item.text);
    QSet<QString> changed;
    for (const Item& item : after)
      if (textBefore.contains(item.id) && textBefore.value(item.id) != item.text)
        changed.insert(item.id);
    EXPECT_EQ(announced, changed);
    for (int i = 0; i < size; ++i) {
      const bool stays = staying.contains(before[i].id);
      ASSERT_EQ(indexes[i].isValid(), stays) << before[i].id.toStdString();
      if (stays) {
        EXPECT_EQ(model.row(indexes[i].row()).id, before[i].id);
      }
    }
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
