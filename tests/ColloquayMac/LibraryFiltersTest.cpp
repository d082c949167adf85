// The searches of the library pages and the list-field splitting they share.

#include "ColloquayMac/Model/AliasText.h"
#include "ColloquayMac/Model/LibraryFilters.h"
#include "ColloquayMac/Model/PersonRename.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

PersonRecord person(const QString& id, const QString& name, const QStringList& aliases = {},
                    const QString& role = {}, const QString& organization = {},
                    const QString& note = {}) {
  PersonRecord p;
  p.id = id;
  p.name = name;
  p.aliases = aliases;
  p.role = role;
  p.organization = organization;
  p.note = note;
  return p;
}

QStringList idsOf(const auto& records) {
  QStringList ids;
  for (const auto& record : records)
    ids << record.id;
  return ids;
}

TEST(SplitAliases, SplitsAtEverySeparatorAndKeepsOrderAndRepeats) {
  struct Case {
    const char* name;
    QString text;
    QStringList expected;
  };
  // The ideographic, ASCII and full-width commas all separate. Trimming also takes line breaks,
  // tabs and the wide space U+3000, and a text of nothing but separators gives an empty list, not
  // a list of empty strings. Repeats stay in, so a caller that needs distinct entries has to
  // remove them itself.
  const Case cases[] = {
      {"three separators", QStringLiteral("王总、老王,Wang，小王"),
       {QStringLiteral("王总"), QStringLiteral("老王"), QStringLiteral("Wang"),
        QStringLiteral("小王")}},
      {"pieces trimmed, line breaks too", QStringLiteral("  a \n, \tb\u3000"),
       {QStringLiteral("a"), QStringLiteral("b")}},
      {"empty pieces dropped", QStringLiteral(",，、 , "), {}},
      {"repeats kept", QStringLiteral("a,a"), {QStringLiteral("a"), QStringLiteral("a")}},
      {"inner spaces kept", QStringLiteral("Old Wang"), {QStringLiteral("Old Wang")}},
      {"empty", QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitAliases(c.text), c.expected);
  }
}

TEST(SplitAliases, JoinsWithTheFullWidthCommaAndSplitsBackToTheSameEntries) {
  // The second entry contains a space, which is no separator and survives the round trip. An entry
  // containing a comma would not come back whole, because the join adds no quoting.
  const QStringList entries{QStringLiteral("王总"), QStringLiteral("老 王")};
  EXPECT_EQ(joinAliases(entries), QStringLiteral("王总，老 王"));
  EXPECT_EQ(splitAliases(joinAliases(entries)), entries);
}

// Every field counts, letter case does not, and a query of spaces keeps everybody.
TEST(FilterPeople, MatchesAnyFieldIgnoringCaseAndSurroundingBlanks) {
  // Each person carries the searched text in a different field, so a case that fails points at the
  // field that is no longer searched.
  const QList<PersonRecord> people{
      person("A", QStringLiteral("Alice"), {QStringLiteral("小爱")}),
      person("B", QStringLiteral("张三"), {}, QStringLiteral("Product Manager")),
      person("C", QStringLiteral("李四"), {}, {}, QStringLiteral("蓝海科技")),
      person("D", QStringLiteral("王五"), {}, {}, {}, QStringLiteral("喜欢 Rust")),
  };
  struct Case {
    const char* name;
    QString query;
    QStringList expected;
  };
  // The query is trimmed and then matched as a substring: "  manager " finds "Product Manager". A
  // query that is blank after trimming filters nothing, while one that matches nobody gives an
  // empty list.
  const Case cases[] = {
      {"blank", QStringLiteral(" \t "), {"A", "B", "C", "D"}},
      {"name in other case", QStringLiteral("ALICE"), {"A"}},
      {"alias", QStringLiteral("小爱"), {"A"}},
      {"role", QStringLiteral("  manager "), {"B"}},
      {"organization", QStringLiteral("蓝海"), {"C"}},
      {"note", QStringLiteral("rust"), {"D"}},
      {"nothing", QStringLiteral("赵六"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(filterPeople(people, c.query)), c.expected);
  }
}

TEST(FilterCards, GroupsByTypeInTypeOrderKeepingInputOrderWithinAGroup) {
  const auto card = [](const char* id, LearningCardType type, const QString& title,
                       const QString& holder = {}, const QStringList& tags = {}) {
    LearningCardRecord c;
    c.id = id;
    c.type = type;
    c.title = title;
    c.holder = holder;
    c.tags = tags;
    return c;
  };
  // The opinion card comes first and the two concept cards are separated by another type, so the
  // expected result needs real grouping and the type order, not just runs of neighbours in input
  // order.
  const QList<LearningCardRecord> cards{
      card("1", LearningCardType::opinion, QStringLiteral("长期主义"), QStringLiteral("老王")),
      card("2", LearningCardType::conceptCard, QStringLiteral("向量库")),
      card("3", LearningCardType::mechanism, QStringLiteral("限流"), {}, {QStringLiteral("Infra")}),
      card("4", LearningCardType::conceptCard, QStringLiteral("嵌入")),
  };
  const QList<CardGroup> all = filterCards(cards, QStringLiteral(" "));
  // Four cards fall into three groups, because cards 2 and 4 share a type. ASSERT is needed here
  // and below since the next lines index into the list.
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all[0].type, LearningCardType::conceptCard);
  EXPECT_EQ(idsOf(all[0].cards), (QStringList{"2", "4"}));
  EXPECT_EQ(all[1].type, LearningCardType::mechanism);
  EXPECT_EQ(all[2].type, LearningCardType::opinion);

  // Groups are made from the matching cards only: types without a match give no group, so one hit
  // means one group. The tag "Infra" is found in lower case.
  const QList<CardGroup> byTag = filterCards(cards, QStringLiteral("infra"));
  ASSERT_EQ(byTag.size(), 1);
  EXPECT_EQ(idsOf(byTag[0].cards), QStringList{"3"});
  const QList<CardGroup> byHolder = filterCards(cards, QStringLiteral("老王"));
  ASSERT_EQ(byHolder.size(), 1);
  EXPECT_EQ(byHolder[0].type, LearningCardType::opinion);
  EXPECT_TRUE(filterCards(cards, QStringLiteral("没有")).isEmpty());
}

TEST(FilterTodos, AppliesStatusOwnerAndTextTogether) {
  const auto todo = [](const char* id, TodoStatus status, std::optional<QString> owner,
                       const QString& task, const QString& ownerText = {},
                       const QList<TodoSubtask>& steps = {}, const QString& note = {}) {
    TodoRecord t;
    t.id = id;
    t.status = status;
    t.ownerPersonID = std::move(owner);
    t.task = task;
    t.ownerText = ownerText;
    t.subtasks = steps;
    t.note = note;
    return t;
  };
  const QList<TodoRecord> todos{
      todo("1", TodoStatus::open, QStringLiteral("P"), QStringLiteral("整理报价")),
      todo("2", TodoStatus::done, QStringLiteral("P"), QStringLiteral("发邮件")),
      todo("3", TodoStatus::open, std::nullopt, QStringLiteral("订会议室"), QStringLiteral("张三")),
      todo("4", TodoStatus::open, QStringLiteral("Q"), QStringLiteral("写周报"), {},
           {{QStringLiteral("收集 Metrics"), false}}),
      todo("5", TodoStatus::done, std::nullopt, QStringLiteral("复盘"), {}, {},
           QStringLiteral("记得带电脑")),
  };
  struct Case {
    const char* name;
    TodoStatusFilter status;
    std::optional<QString> owner;
    QString query;
    QStringList expected;
  };
  const Case cases[] = {
      {"open", TodoStatusFilter::open, std::nullopt, {}, {"1", "3", "4"}},
      {"done", TodoStatusFilter::done, std::nullopt, {}, {"2", "5"}},
      {"all of one owner", TodoStatusFilter::all, QStringLiteral("P"), {}, {"1", "2"}},
      {"owner text only found by search", TodoStatusFilter::all, std::nullopt,
       QStringLiteral(" 张三 "), {"3"}},
      {"step text", TodoStatusFilter::all, std::nullopt, QStringLiteral("METRICS"), {"4"}},
      {"note but wrong status", TodoStatusFilter::open, std::nullopt, QStringLiteral("电脑"), {}},
      {"note", TodoStatusFilter::all, std::nullopt, QStringLiteral("电脑"), {"5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(filterTodos(todos, c.status, c.owner, c.query)), c.expected);
  }
}

TEST(TodoStatusFilter, HasItsTitlesInOrder) {
  QStringList titles;
  // Walking the list itself pins both the titles and their order, and a filter added to the list
  // fails here until its title is added too.
  for (const TodoStatusFilter filter : allTodoStatusFilters)
    titles << title(filter);
  EXPECT_EQ(titles, (QStringList{QStringLiteral("未完成"), QStringLiteral("已完成"),
                                 QStringLiteral("全部")}));
}

// A new name keeps the old one as an alias; a new spelling of the same name does not.
TEST(PersonRenamed, KeepsTheFormerNameOnlyForAnotherName) {
  const PersonRecord before = person("P", QStringLiteral("Wang Wei"), {QStringLiteral("老王")});
  struct Case {
    const char* name;
    QString newName;
    QString expectedName;
    QStringList expectedAliases;
  };
  // The new name is trimmed before it is compared. "wangwei" equals "Wang Wei" once case and
  // spacing are ignored, so only the spelling changes and no alias is added. A blank name leaves
  // the person as it was, where PersonEditorState gives no record to save.
  const Case cases[] = {
      {"another name", QStringLiteral(" 王伟\n"), QStringLiteral("王伟"),
       {QStringLiteral("老王"), QStringLiteral("Wang Wei")}},
      {"case and spacing only", QStringLiteral("wangwei"), QStringLiteral("wangwei"),
       {QStringLiteral("老王")}},
      {"blank keeps the old name", QStringLiteral("  "), QStringLiteral("Wang Wei"),
       {QStringLiteral("老王")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PersonRecord after = renamed(before, c.newName);
    EXPECT_EQ(after.name, c.expectedName);
    EXPECT_EQ(after.aliases, c.expectedAliases);
    EXPECT_EQ(after.id, before.id);
  }
}

// Hotwords grouped by category in the categories' order, people's left out; the project's
// own apart from the global ones, each in input order.
TEST(GroupHotwords, GroupsByCategoryAndSplitsOwnFromGlobal) {
  const auto hotword = [](const char* id, HotwordCategory category, bool isGlobal) {
    HotwordRecord h{};
    h.id = QString::fromLatin1(id);
    h.category = category;
    h.isGlobal = isGlobal;
    return h;
  };
  // The list starts with the category expected last, and the two brands entries are apart, so
  // neither input order nor neighbourhood gives the expected groups. Only g1 is global.
  const QList<HotwordRecord> list{hotword("o1", HotwordCategory::other, false),
                                  hotword("b1", HotwordCategory::brands, false),
                                  hotword("p1", HotwordCategory::people, false),
                                  hotword("g1", HotwordCategory::terms, true),
                                  hotword("b2", HotwordCategory::brands, false)};
  const auto [own, global] = groupHotwords(list);
  // Of the four own hotwords, p1 is dropped as a person's. The rest form two groups, brands with
  // b1 and b2, then other with o1. A category without entries gets no group.
  ASSERT_EQ(own.size(), 2);
  EXPECT_EQ(own[0].category, HotwordCategory::brands);
  EXPECT_EQ(idsOf(own[0].hotwords), (QStringList{"b1", "b2"}));
  EXPECT_EQ(own[1].category, HotwordCategory::other);
  ASSERT_EQ(global.size(), 1);
  EXPECT_EQ(idsOf(global[0].hotwords), QStringList{"g1"});
  // With only people's hotwords the result has no groups at all, not one empty group.
  EXPECT_TRUE(groupHotwordsByCategory({hotword("p1", HotwordCategory::people, false)}).isEmpty());
  const auto [none, noneGlobal] = groupHotwords({});
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(noneGlobal.isEmpty());
}

// Renaming back and forth keeps one copy of each former name.
TEST(PersonRenamed, RenamingBackAndForthAddsNoDuplicateAlias) {
  PersonRecord record = person("P", QStringLiteral("张三"), {QStringLiteral("老张")});
  // The first round does all the adding: 张三 to 张总 appends 张三, and the way back appends 张总. The
  // next two rounds find both names already held. The current name 张三 stays among the aliases, as
  // it is not removed when it becomes the name again.
  for (int round = 0; round < 3; ++round)
    record = renamed(renamed(record, QStringLiteral("张总")), QStringLiteral("张三"));
  EXPECT_EQ(record.name, QStringLiteral("张三"));
  EXPECT_EQ(record.aliases, (QStringList{QStringLiteral("老张"), QStringLiteral("张三"),
                                         QStringLiteral("张总")}));
  // An alias spelled differently but of the same key counts as held.
  const PersonRecord spaced = person("Q", QStringLiteral("Li Lei"), {QStringLiteral("li-lei")});
  // The former name "Li Lei" is not appended, and the held alias keeps its own spelling.
  EXPECT_EQ(renamed(spaced, QStringLiteral("李雷")).aliases, QStringList{QStringLiteral("li-lei")});
}

} // namespace
} // namespace tov
