#include "StoreTestSupport.h"

#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Records/TodoRecord.h"

#include <QRegularExpression>

namespace tov {
namespace {

using namespace test;

// dump() covers these tables, which hold the rows that the operations on people could leave half
// changed.
const QStringList peopleTables{"person", "personMention", "personIgnore", "todo"};

// Two projects; meetings M1 (oldest) to M3 in project A, M4 in project B.
class PeopleStore : public ::testing::Test {
protected:
  // The projects go in before the meetings that name them. The meetings start one day apart, so
  // tests can tell an order by time from an order of insertion.
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "M1", "A", "2025-03-01 09:00:00.000");
      insertMeetingInProject(tx, "M2", "M2", "A", "2025-03-02 09:00:00.000");
      insertMeetingInProject(tx, "M3", "M3", "A", "2025-03-03 09:00:00.000");
      insertMeetingInProject(tx, "M4", "M4", "B", "2025-03-04 09:00:00.000");
    });
  }

  // Deleted people are found as well, which the tests use to look at deletedAt. An ID with no row
  // makes value() throw and so fails the test.
  PersonRecord person(const QString& id) const {
    return database->read(
        [&](Transaction& tx) { return fetchRecord<PersonRecord>(tx, id).value(); });
  }
  TodoRecord todo(const QString& id) const {
    return database->read([&](Transaction& tx) { return fetchRecord<TodoRecord>(tx, id).value(); });
  }
  // "personID|meetingID|origin" of every mention, sorted.
  QStringList mentions() const {
    QStringList rows = database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT personID, meetingID, origin FROM personMention");
    });
    // The query has no order and people's IDs are generated, so sorting here is what makes the
    // result comparable. An expected list that holds several people has to be sorted the same way.
    rows.sort();
    return rows;
  }
  QStringList dump() const {
    return database->read([](Transaction& tx) { return tableDump(tx, peopleTables); });
  }
  // A todo owned by `personID` whatever its owner text says.
  TodoRecord ownedTodo(const QString& task, const QString& personID) const {
    TodoRecord todo =
        database->createTodo("A", task, "某人", "", {}, "", std::nullopt, "", instant(0));
    // The link is set with SQL because createTodo takes only an owner text. This lets a test tell
    // following the link from matching the name again.
    database->write([&](Transaction& tx) {
      tx.execute("UPDATE todo SET ownerPersonID = ? WHERE id = ?", personID, todo.id);
    });
    // The returned copy was made before the update, so it is brought in line with the row by hand.
    todo.ownerPersonID = personID;
    return todo;
  }

  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the fixture lets go of the database while the folder still exists.
  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
};

// Names and aliases are trimmed; an alias is dropped when blank or when the name or an
// earlier alias has its normalized key.
TEST(PersonNormalisation, KeepsOneAliasPerNormalizedKey) {
  struct Case {
    const char* name;
    QString personName;
    QStringList aliases;
    QString expectedName;
    QStringList expectedAliases;
  };
  const Case cases[] = {
      {"spaces, case and repeats",
       "  Zhang San ",
       {"zhangsan", " 老张 ", "老张", "", "Zhang San"},
       "Zhang San",
       {"老张"}},
      {"punctuation and width of space do not make a new key",
       "李四",
       {"李 四", "李·四", "\u3000李四\u3000", "四哥"},
       "李四",
       {"四哥"}},
      {"line breaks are trimmed from both ends", "\n王五\r\n", {"\t老王\u2028"}, "王五", {"老王"}},
      {"the first alias of only punctuation stays",
       "赵六",
       {"??", "!!", "六"},
       "赵六",
       {"??", "六"}},
      {"none when the name's key is empty too", "——", {"??", "小七"}, "——", {"小七"}},
      {"case folds beyond ASCII", "ÉMILE", {"émile", "Emile"}, "ÉMILE", {"Emile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PersonRecord person{.name = c.personName, .aliases = c.aliases, .role = " 角色 "};
    AppDatabase::normalizePerson(person);
    EXPECT_EQ(person.name, c.expectedName);
    EXPECT_EQ(person.aliases, c.expectedAliases);
    EXPECT_EQ(person.role, " 角色 ");  // stored as given
  }
}

TEST(PersonNormalisation, RefusesABlankName) {
  // Null, plain spaces, and a wide space with a line break and tab are each blank after trimming.
  for (const QString& name : {QString(), QString("   "), QString("\u3000\n\t")}) {
    SCOPED_TRACE(name.toStdString());
    // A usable alias is given to show that it doesn't stand in for the missing name.
    PersonRecord person{.name = name, .aliases = {"别名"}};
    expectErrorCase(LibraryStoreErrorCase::emptyText,
                    [&] { AppDatabase::normalizePerson(person); });
  }
}

TEST_F(PeopleStore, CreateStoresTheNormalisedPersonAndRefusesABlankName) {
  const PersonRecord created =
      database->createPerson("A", "  Zhang San ", {"zhangsan", " 老张 ", "老张", "", "Zhang San"},
                             " 经理", "", "备注 ", instant(1));
  // The returned record must equal the stored row, so callers get the trimmed name and reduced
  // aliases and not their own input.
  EXPECT_EQ(person(created.id), created);
  EXPECT_EQ(created.name, "Zhang San");
  EXPECT_EQ(created.aliases, QStringList{"老张"});
  EXPECT_EQ(created.role, " 经理");
  EXPECT_EQ(created.note, "备注 ");
  EXPECT_EQ(created.projectID, "A");
  EXPECT_EQ(created.deviceID, "DEVICE-TEST");
  EXPECT_EQ(created.createdAt, instant(1));
  EXPECT_EQ(created.updatedAt, instant(1));
  EXPECT_FALSE(created.deletedAt);
  // The ID is an upper-case random UUID without braces: the third group starts with 4 for the
  // version, and the fourth with 8, 9, A or B for the variant.
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                 "[0-9A-F]{12}$")
                  .match(created.id)
                  .hasMatch())
      << created.id.toStdString();

  // Taken after the successful creation, so the comparison below is about the refused call alone.
  const QStringList before = dump();
  expectErrorCase(LibraryStoreErrorCase::emptyText,
                  [&] { database->createPerson("A", "   ", {"别名"}, "", "", "", instant(2)); });
  EXPECT_EQ(dump(), before);
}

TEST_F(PeopleStore, UpdateKeepsTheStoredProjectAndDeletion) {
  const PersonRecord created = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  PersonRecord edit = created;
  edit.name = " 张三丰 ";
  // The first alias equals the new name once that is trimmed, so it is dropped and only "老张"
  // remains.
  edit.aliases = {"张三丰", "老张"};
  // A different project in the edited record is ignored: the person stays in A, as the expected
  // record shows.
  edit.projectID = "B";
  edit.role = "顾问";
  database->updatePerson(edit, instant(2));
  // Built from the created record, so a change to a field not set here, such as the creation time
  // or the device, fails the comparison.
  PersonRecord expected = created;
  expected.name = "张三丰";
  expected.aliases = {"老张"};
  expected.role = "顾问";
  expected.updatedAt = instant(2);
  EXPECT_EQ(person(created.id), expected);

  // An edit of a deleted person, from a copy taken before the deletion, keeps it deleted.
  database->deletePerson(created.id, instant(3));
  database->updatePerson(edit, instant(4));
  EXPECT_EQ(person(created.id).deletedAt, instant(3));
  EXPECT_EQ(person(created.id).projectID, "A");

  const QStringList before = dump();
  edit.name = " ";
  expectErrorCase(LibraryStoreErrorCase::emptyText,
                  [&] { database->updatePerson(edit, instant(5)); });
  // The name is made valid again, so that the unknown ID is the only reason left for the refusal.
  edit.name = "某人";
  edit.id = "NO-SUCH-PERSON";
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->updatePerson(edit, instant(5)); });
  EXPECT_EQ(dump(), before);
}

TEST_F(PeopleStore, DeleteRemovesMentionsAndUnlinksTodosKeepingTheirOwnerText) {
  const PersonRecord zhang = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  const PersonRecord li = database->createPerson("A", "李四", {}, "", "", "", instant(1));
  database->addPersonMention(zhang.id, "M1", MentionOrigin::review, instant(2));
  database->addPersonMention(li.id, "M1", MentionOrigin::manual, instant(2));
  const TodoRecord owned =
      database->createTodo("A", "写周报", "张三", "", {}, "", std::nullopt, "", instant(2));
  ASSERT_EQ(owned.ownerPersonID, zhang.id);

  database->deletePerson(zhang.id, instant(5));
  EXPECT_EQ(person(zhang.id).deletedAt, instant(5));
  EXPECT_EQ(person(zhang.id).updatedAt, instant(5));
  // Only the deleted person's mention goes; the other person's mention of the same meeting stays.
  EXPECT_EQ(mentions(), QStringList{li.id + "|M1|manual"});
  EXPECT_FALSE(todo(owned.id).ownerPersonID);
  EXPECT_EQ(todo(owned.id).ownerText, "张三");
  EXPECT_EQ(todo(owned.id).updatedAt, instant(5));

  // Deleting again is no error and moves the deletion time.
  database->deletePerson(zhang.id, instant(6));
  EXPECT_EQ(person(zhang.id).deletedAt, instant(6));
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->deletePerson("NO-SUCH-PERSON", instant(7)); });
}

TEST_F(PeopleStore, MergeMovesTheOtherPersonIntoTheKeptOne) {
  const PersonRecord kept =
      database->createPerson("A", "张三", {"老张"}, "经理", "", "", instant(1));
  // The aliases cover three outcomes: "老张" repeats one the kept person has, "张-三" has the key of
  // the kept person's name, and "三哥" is new.
  const PersonRecord merged = database->createPerson("A", "张老三", {"老张", "张-三", "三哥"},
                                                     "工程师", "总部", "爱喝茶", instant(1));
  database->addPersonMention(kept.id, "M1", MentionOrigin::manual, instant(2));
  database->addPersonMention(merged.id, "M1", MentionOrigin::review, instant(2));
  database->addPersonMention(merged.id, "M2", MentionOrigin::review, instant(2));
  const TodoRecord todoOfMerged = ownedTodo("订机票", merged.id);
  const TodoRecord deletedTodoOfMerged = ownedTodo("旧任务", merged.id);
  database->deleteTodo(deletedTodoOfMerged.id, instant(3));

  const PersonRecord result = database->mergePerson(kept.id, merged.id, instant(10));

  // The order is the kept person's aliases, then the merged person's name, then that person's
  // aliases, with repeated keys left out.
  EXPECT_EQ(result.aliases, (QStringList{"老张", "张老三", "三哥"}));  // "张-三" has the name's key
  EXPECT_EQ(result.role, "经理");                                      // not empty: kept
  EXPECT_EQ(result.organization, "总部");                              // empty: filled
  EXPECT_EQ(result.note, "爱喝茶");
  EXPECT_EQ(result.updatedAt, instant(10));
  EXPECT_EQ(person(kept.id), result);

  // The merged person is marked deleted at the time of the merge and is otherwise left as it was,
  // so its row still shows what was merged.
  PersonRecord gone = merged;
  gone.deletedAt = instant(10);
  gone.updatedAt = instant(10);
  EXPECT_EQ(person(merged.id), gone);  // name and aliases as they were

  // Both were in M1: only the kept person's mention stays, with its own origin.
  EXPECT_EQ(mentions(), (QStringList{kept.id + "|M1|manual", kept.id + "|M2|review"}));
  EXPECT_EQ(todo(todoOfMerged.id).ownerPersonID, kept.id);
  EXPECT_EQ(todo(deletedTodoOfMerged.id).ownerPersonID, kept.id);
  EXPECT_EQ(todo(todoOfMerged.id).updatedAt, instant(10));
}

TEST_F(PeopleStore, MergeRefusesWhatCannotBeMergedAndChangesNothing) {
  const PersonRecord a1 = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  const PersonRecord a2 = database->createPerson("A", "李四", {}, "", "", "", instant(1));
  const PersonRecord a3 = database->createPerson("A", "王五", {}, "", "", "", instant(1));
  const PersonRecord b1 = database->createPerson("B", "赵六", {}, "", "", "", instant(1));
  // Gives the second person something to move, so a merge into a deleted or missing person that
  // stopped halfway would show in the dump.
  database->addPersonMention(a2.id, "M1", MentionOrigin::review, instant(2));
  // Done before the dump, so that this deletion is part of the state that must stay unchanged.
  database->deletePerson(a3.id, instant(2));
  const QStringList before = dump();
  struct Case {
    const char* name;
    QString kept;
    QString merged;
  };
  // Merging a person into itself or across projects gives the same notFound error as a deleted or
  // missing person on either side.
  const Case cases[] = {
      {"into itself", a1.id, a1.id},
      {"across projects", a1.id, b1.id},
      {"a deleted person merged away", a1.id, a3.id},
      {"into a deleted person", a3.id, a2.id},
      {"a missing person", a1.id, "NO-SUCH-PERSON"},
      {"into a missing person", "NO-SUCH-PERSON", a2.id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorCase(LibraryStoreErrorCase::notFound,
                    [&] { database->mergePerson(c.kept, c.merged, instant(9)); });
    // Compared after each case, so a change is reported under the name of the case that made it.
    EXPECT_EQ(dump(), before);
  }
}

TEST_F(PeopleStore, SplitMovesMatchingAliasesChosenMentionsAndOwnedTodos) {
  const PersonRecord source = database->createPerson(
      "A", "张三", {"老张", "Zhang Laosan", "张老三", "三哥"}, "经理", "总部", "备注", instant(1));
  // An alias the normaliser would have kept apart but that shares a key with the split name.
  database->write([&](Transaction& tx) {
    // "zhang-laosan" has the same key as "Zhang Laosan", so createPerson would have dropped it.
    // Writing the column directly gives the source two aliases with one key, and the split must
    // remove both.
    tx.execute("UPDATE person SET aliases = ? WHERE id = ?",
               QString(R"(["老张","Zhang Laosan","张老三","三哥","zhang-laosan"])"), source.id);
  });
  database->addPersonMention(source.id, "M1", MentionOrigin::review, instant(2));
  database->addPersonMention(source.id, "M2", MentionOrigin::manual, instant(2));
  const TodoRecord moved = ownedTodo("订机票", source.id);
  const TodoRecord stays = ownedTodo("写周报", source.id);
  const PersonRecord other = database->createPerson("A", "李四", {}, "", "", "", instant(1));
  const TodoRecord othersTodo = ownedTodo("开会", other.id);

  const PersonRecord split =
      database->splitPerson(source.id, " 张老三 ", {"zhanglaosan", "三哥", ""}, {"M2", "M3"},
                            {moved.id, othersTodo.id, "NO-SUCH-TODO"}, instant(10));

  EXPECT_EQ(person(split.id), split);
  EXPECT_EQ(split.name, "张老三");
  // The new person keeps the spelling passed in, "zhanglaosan", not the source's "Zhang Laosan".
  // The blank alias is dropped.
  EXPECT_EQ(split.aliases, (QStringList{"zhanglaosan", "三哥"}));
  EXPECT_EQ(split.projectID, "A");
  // The source has a role, an organization and a note, but none of them is copied to the new
  // person.
  EXPECT_TRUE(split.role.isEmpty() && split.organization.isEmpty() && split.note.isEmpty());

  const PersonRecord after = person(source.id);
  // "Zhang Laosan" and "zhang-laosan" go by the key of the alias "zhanglaosan", "张老三" by the new
  // name, and "三哥" by the other alias. Only "老张" matches nothing that moved.
  EXPECT_EQ(after.aliases, QStringList{"老张"});  // every alias with a moved key went
  EXPECT_EQ(after.role, "经理");
  EXPECT_EQ(after.updatedAt, instant(10));

  // M3 had no mention of the source: no mention is made there.
  QStringList expectedMentions{source.id + "|M1|review", split.id + "|M2|manual"};
  // The two IDs are generated, so which line sorts first differs from run to run.
  expectedMentions.sort();
  EXPECT_EQ(mentions(), expectedMentions);
  EXPECT_EQ(todo(moved.id).ownerPersonID, split.id);
  EXPECT_EQ(todo(moved.id).ownerText, "某人");
  EXPECT_EQ(todo(stays.id).ownerPersonID, source.id);
  EXPECT_EQ(todo(othersTodo.id).ownerPersonID, other.id);
}

TEST_F(PeopleStore, AFailedSplitLeavesNoNewPerson) {
  const PersonRecord source = database->createPerson("A", "张三", {"老张"}, "", "", "", instant(1));
  database->addPersonMention(source.id, "M1", MentionOrigin::review, instant(2));
  // Holds the source with its alias and its mention of M1, both of which the refused calls ask to
  // move.
  const QStringList before = dump();
  expectErrorCase(LibraryStoreErrorCase::emptyText, [&] {
    database->splitPerson(source.id, " \n", {"老张"}, {"M1"}, {}, instant(3));
  });
  expectErrorCase(LibraryStoreErrorCase::notFound, [&] {
    // The name is valid here, so the refusal comes from the source that doesn't exist. The new
    // person must not be left behind in that case either.
    database->splitPerson("NO-SUCH-PERSON", "老张", {}, {"M1"}, {}, instant(3));
  });
  EXPECT_EQ(dump(), before);
}

TEST_F(PeopleStore, AMentionIsAddedOnceAndKeepsItsFirstOrigin) {
  const PersonRecord zhang = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  database->addPersonMention(zhang.id, "M1", MentionOrigin::manual, instant(2));
  // Adding the mention again with another origin is no error: it makes no second row and doesn't
  // change "manual" to "review".
  database->addPersonMention(zhang.id, "M1", MentionOrigin::review, instant(3));
  EXPECT_EQ(mentions(), QStringList{zhang.id + "|M1|manual"});
}

TEST_F(PeopleStore, IgnoresAreAddedPerKeyAndReportedOnlyWhenNew) {
  const QStringList first =
      database->addPersonIgnores("A", "张三", {"老张", "Zhang San", "zhangsan"}, instant(1));
  // Four texts were given, counting the name, but "Zhang San" and "zhangsan" share a key, so three
  // ignores are new.
  ASSERT_EQ(first.size(), 3);
  // "张三" is there already; "老 张" has the key of "老张"; "??" has no key.
  const QStringList second =
      database->addPersonIgnores("A", "张三", {"老 张", "??", "三哥"}, instant(2));
  ASSERT_EQ(second.size(), 1);
  // A name made only of punctuation has no key, so nothing is stored and nothing is reported.
  EXPECT_TRUE(database->addPersonIgnores("A", "……", {}, instant(3)).isEmpty());
  // Keys are kept apart by project: "张三" is already ignored in A but is still new in B.
  EXPECT_EQ(database->addPersonIgnores("B", "张三", {}, instant(3)).size(), 1);

  const QStringList rows = database->read([](Transaction& tx) {
    return rowTexts(tx, "SELECT projectID, key, name FROM personIgnore ORDER BY createdAt, key");
  });
  // The first spelling of a key is the one stored: "Zhang San", not the later "zhangsan". The
  // first three rows share a creation time and are ordered by key.
  EXPECT_EQ(rows, (QStringList{"A|zhangsan|Zhang San", "A|张三|张三", "A|老张|老张", "A|三哥|三哥",
                               "B|张三|张三"}));
  const QString newest = database->read([&](Transaction& tx) {
    return scalarText(tx, "SELECT id FROM personIgnore WHERE key = '三哥'");
  });
  // What is returned are the IDs of the new rows, not their names or keys.
  EXPECT_EQ(second, QStringList{newest});
}

TEST_F(PeopleStore, MeetingReadsKeepOrLeaveOutDeletedMeetingsAndPeople) {
  const PersonRecord zhang = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  const PersonRecord li = database->createPerson("A", "李四", {}, "", "", "", instant(1));
  const PersonRecord gone = database->createPerson("A", "王五", {}, "", "", "", instant(1));
  const PersonRecord silent = database->createPerson("A", "赵六", {}, "", "", "", instant(1));
  // The mentions are added out of order and with the same time, so the orders expected below can
  // only come from the meetings.
  for (const char* meeting : {"M3", "M1", "M2"})
    database->addPersonMention(zhang.id, meeting, MentionOrigin::review, instant(2));
  database->addPersonMention(li.id, "M2", MentionOrigin::review, instant(2));
  database->addPersonMention(gone.id, "M1", MentionOrigin::review, instant(2));
  database->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M2'", someInstant);
  });
  // Marked deleted with SQL because deletePerson would also remove the mentions, and then there
  // would be nothing for the reads to leave out.
  database->write([&](Transaction& tx) {
    tx.execute("UPDATE person SET deletedAt = ? WHERE id = ?", someInstant, gone.id);
  });

  // The list for one person runs from the newest meeting to the oldest and includes M2 although it
  // is deleted.
  EXPECT_EQ(database->fetchPersonMeetingIDs(zhang.id), (QStringList{"M3", "M2", "M1"}));
  const QHash<QString, QStringList> map = database->fetchPersonMeetingMap("A");
  // The map for a project runs from the oldest meeting to the newest and leaves out deleted
  // meetings and people. The person mentioned only in the deleted M2 gets no entry at all, not an
  // empty list.
  EXPECT_EQ(map, (QHash<QString, QStringList>{{zhang.id, {"M1", "M3"}}}));
  EXPECT_FALSE(map.contains(silent.id));
  EXPECT_TRUE(database->fetchPersonMeetingMap("B").isEmpty());
}

TEST_F(PeopleStore, LoadersListTheProjectsAlivePeopleByName) {
  // Created out of name order, so returning people in order of creation would give Wang before
  // Anna and fail.
  const PersonRecord wang = database->createPerson("A", "Wang", {"小王"}, "", "", "", instant(1));
  const PersonRecord anna = database->createPerson("A", "Anna", {}, "", "", "", instant(1));
  const PersonRecord zhang = database->createPerson("A", "张三", {}, "", "", "", instant(1));
  const PersonRecord gone = database->createPerson("A", "Bob", {}, "", "", "", instant(1));
  database->createPerson("B", "Carl", {}, "", "", "", instant(1));
  database->deletePerson(gone.id, instant(2));

  // Both loaders run in one transaction and so see the same people.
  const auto [people, libraryPeople] = database->read([](Transaction& tx) {
    return std::pair(store::loadProjectPeople(tx, "A"),
                     store::loadLibraryPeople(tx, "A"));
  });
  EXPECT_EQ(people, (QList<PersonRecord>{anna, wang, zhang}));
  // This form carries only the ID, name and aliases, but must list the same people in the same
  // order as the full records.
  EXPECT_EQ(libraryPeople,
            (QList<LibraryPerson>{
                {anna.id, "Anna", {}}, {wang.id, "Wang", {"小王"}}, {zhang.id, "张三", {}}}));
}

} // namespace
} // namespace tov
