#include "StoreTestSupport.h"

#include "TovCore/Support/Text.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Errors/LibraryStoreError.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Records/RecordError.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Records/TodoRecord.h"

namespace tov {
namespace {

using namespace test;

// Tables that the before and after dumps cover. A write to a table not listed here goes unnoticed
// by those comparisons.
const QStringList storeTables{"person", "todo", "learningCard", "hotword", "correctionRule"};

class LibraryStore : public ::testing::Test {
protected:
  // Runs before each test body, on a fixture object that GoogleTest builds anew for that test, so
  // rows made by one test are not seen through another's members. M1 must exist because some
  // records name it as their source meeting.
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "M1", "A");
    });
  }

  // The id must have a row, since the result is unwrapped without a check. Rows marked as deleted
  // are returned as well, which the deletion tests need in order to read deletedAt.
  template <class Record> Record stored(const QString& id) const {
    return database->read([&](Transaction& tx) { return fetchRecord<Record>(tx, id).value(); });
  }
  // Taken once before and once after a call that must change nothing; equal lists mean that no row
  // in the listed tables was added, removed or altered.
  QStringList dump() const {
    return database->read([](Transaction& tx) { return tableDump(tx, storeTables); });
  }
  // Only the owner text and the project vary, so a test about ownership or status is not disturbed
  // by other fields. Creation is at instant 1; later edits use 2 and up to stay distinguishable.
  TodoRecord todoOwnedBy(const QString& ownerText, const QString& projectID = "A") const {
    return database->createTodo(projectID, "任务", ownerText, "", {}, "", std::nullopt, "",
                                instant(1));
  }
  // Passes both projectID and isGlobal on unchanged, so callers can also build contradictory
  // pairs, such as a global hotword with a project, and see how the store settles them.
  HotwordRecord hotword(const std::optional<QString>& projectID, HotwordCategory category,
                        const QString& term, bool isGlobal, int second = 1) const {
    return database->createHotword(projectID, category, term, isGlobal, std::nullopt,
                                   instant(second));
  }

  // Declared before the database pointer because members are destroyed in reverse order: the
  // fixture's reference to the database is released before the folder goes away.
  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
};

TEST_F(LibraryStore, ATodoIsOwnedByTheOnePersonItsOwnerTextNames) {
  const PersonRecord zhang = database->createPerson("A", "张三", {"老张"}, "", "", "", instant(0));
  const PersonRecord li =
      database->createPerson("A", "李四", {"小李", "Boss"}, "", "", "", instant(0));
  // Differs from the alias of 李四 only in case, so the owner text BOSS fits two people and yields
  // no owner.
  database->createPerson("A", "王五", {"boss"}, "", "", "", instant(0));
  database->createPerson("B", "赵六", {}, "", "", "", instant(0));
  const PersonRecord gone = database->createPerson("A", "钱七", {}, "", "", "", instant(0));
  database->deletePerson(gone.id, instant(0));
  struct Case {
    const char* name;
    QString ownerText;
    std::optional<QString> expected;
  };
  // For example, " 小 李！" loses its spaces and the full-width exclamation mark, becomes 小李 and
  // finds 李四 by alias. "？" has nothing left after the same step and must match nobody.
  const Case cases[] = {
      {"name", "张三", zhang.id},
      {"alias, spaced and punctuated", " 小 李！", li.id},
      {"trimmed owner text", "\n老张 ", zhang.id},
      {"an alias two people share", "BOSS", std::nullopt},
      {"empty owner", "", std::nullopt},
      {"owner of only punctuation", "？", std::nullopt},
      {"a person of another project", "赵六", std::nullopt},
      {"a deleted person", "钱七", std::nullopt},
      {"nobody", "孙八", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TodoRecord todo = todoOwnedBy(c.ownerText);
    EXPECT_EQ(todo.ownerPersonID, c.expected);
    // The record handed back by createTodo has to equal the row, so a caller may keep using it
    // without reading again.
    EXPECT_EQ(stored<TodoRecord>(todo.id), todo);
  }
}

// Only the task and the owner text are trimmed. Due text and note keep their spaces, and even a
// blank subtask is stored, whereas updateTodo drops blank ones.
TEST_F(LibraryStore, CreateTodoTrimsTaskAndOwnerAndStoresTheRestAsGiven) {
  const QList<TodoSubtask> subtasks{{" 订会议室 ", false}, {"", true}};
  const TodoRecord todo = database->createTodo("A", "  写周报\n", " 某人 ", " 周五 ", subtasks,
                                               " 备注", QString("M1"), "12:30", instant(3));
  EXPECT_EQ(todo.task, "写周报");
  EXPECT_EQ(todo.ownerText, "某人");
  EXPECT_EQ(todo.dueText, " 周五 ");
  EXPECT_EQ(todo.subtasks, subtasks);
  EXPECT_EQ(todo.status, TodoStatus::open);
  EXPECT_FALSE(todo.completedAt);
  EXPECT_EQ(todo.sourceMeetingID, "M1");
  EXPECT_EQ(stored<TodoRecord>(todo.id), todo);

  const QStringList before = dump();
  expectErrorCase(LibraryStoreErrorCase::emptyText, [&] {
    database->createTodo("A", " \n\t", "张三", "", {}, "", std::nullopt, "", instant(4));
  });
  EXPECT_EQ(dump(), before);
}

// An edit supplies the task and the owner text, but status, completion time and project come from
// the stored row. The owner link is also kept from the row while the owner text stays the same,
// and is matched anew once the text changes.
TEST_F(LibraryStore, UpdateTodoKeepsStatusProjectAndAnOwnerTheTextStillNames) {
  const PersonRecord zhang = database->createPerson("A", "张三", {}, "", "", "", instant(0));
  const PersonRecord other = database->createPerson("A", "张老三", {}, "", "", "", instant(0));
  const PersonRecord li = database->createPerson("A", "李四", {}, "", "", "", instant(0));
  TodoRecord todo = todoOwnedBy("张三");
  // A merge makes the other person the owner; then a third person takes the alias 张三, so
  // matching the owner text again would find no single owner.
  database->mergePerson(other.id, zhang.id, instant(2));
  database->createPerson("A", "张三三", {"张三"}, "", "", "", instant(2));
  database->setTodoDone(todo.id, true, instant(3));
  const TodoRecord done = stored<TodoRecord>(todo.id);
  ASSERT_EQ(done.ownerPersonID, other.id);

  TodoRecord edit = todo;  // an old copy: open, not completed
  edit.task = " 写月报 ";
  edit.projectID = "B";
  edit.status = TodoStatus::open;
  edit.completedAt = std::nullopt;
  edit.ownerPersonID = std::nullopt;
  database->updateTodo(edit, instant(4));
  // Built from the stored row and not from the edit: done status, completion at instant 3, project
  // A and the merged owner must all survive, although the edit says open, B and no owner.
  TodoRecord expected = done;
  expected.task = "写月报";
  expected.updatedAt = instant(4);
  EXPECT_EQ(stored<TodoRecord>(todo.id), expected);

  // New text starts a new match. The leading space does not matter, and 李四 is borne by one person
  // only, so the link moves there.
  edit.ownerText = " 李四";
  database->updateTodo(edit, instant(5));
  EXPECT_EQ(stored<TodoRecord>(todo.id).ownerPersonID, li.id);
  // Text that names nobody clears the link; the previous owner is not kept as a fallback.
  edit.ownerText = "没人";
  database->updateTodo(edit, instant(6));
  EXPECT_FALSE(stored<TodoRecord>(todo.id).ownerPersonID);
  EXPECT_EQ(stored<TodoRecord>(todo.id).status, TodoStatus::done);
  EXPECT_EQ(stored<TodoRecord>(todo.id).projectID, "A");
}

TEST_F(LibraryStore, UpdateTodoDropsBlankSubtasksOnly) {
  TodoRecord todo = todoOwnedBy("");
  // Blank here means nothing but spaces, tabs or ideographic spaces. Of the six, the first three
  // go, even the one ticked as done; those made of line breaks count as content and stay. Kept
  // titles are not trimmed, so " 订票 " retains its spaces.
  todo.subtasks = {{"", false},   {"  ", true},     {"\t\u3000", false},
                   {"\n", false}, {" 订票 ", true}, {"\r\n\u2028", true}};
  database->updateTodo(todo, instant(2));
  EXPECT_EQ(stored<TodoRecord>(todo.id).subtasks,
            (QList<TodoSubtask>{{"\n", false}, {" 订票 ", true}, {"\r\n\u2028", true}}));
}

TEST_F(LibraryStore, UpdateTodoRefusesABlankTaskOrAMissingRow) {
  TodoRecord todo = todoOwnedBy("");
  const QStringList before = dump();
  // An ideographic space alone is trimmed away, so the task counts as blank just like an empty
  // string.
  todo.task = "\u3000";
  expectErrorCase(LibraryStoreErrorCase::emptyText,
                  [&] { database->updateTodo(todo, instant(2)); });
  // A valid task is put back first, so that the second refusal can only come from the unknown id.
  todo.task = "任务";
  todo.id = "NO-SUCH-TODO";
  expectErrorCase(LibraryStoreErrorCase::notFound, [&] { database->updateTodo(todo, instant(2)); });
  EXPECT_EQ(dump(), before);
}

TEST_F(LibraryStore, TickingATodoSetsTheCompletionTimeExactlyWhileDone) {
  const TodoRecord todo = todoOwnedBy("");
  database->setTodoDone(todo.id, true, instant(2));
  EXPECT_EQ(stored<TodoRecord>(todo.id).completedAt, instant(2));
  database->setTodoDone(todo.id, true, instant(3));
  EXPECT_EQ(stored<TodoRecord>(todo.id).completedAt, instant(3));
  EXPECT_EQ(stored<TodoRecord>(todo.id).status, TodoStatus::done);
  database->setTodoDone(todo.id, false, instant(4));
  const TodoRecord reopened = stored<TodoRecord>(todo.id);
  EXPECT_EQ(reopened.status, TodoStatus::open);
  EXPECT_FALSE(reopened.completedAt);
  EXPECT_EQ(reopened.updatedAt, instant(4));
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->setTodoDone("NO-SUCH-TODO", true, instant(5)); });
}

// The card's title loses spaces and tabs at its ends when made, and line breaks too when
// edited.
TEST_F(LibraryStore, CardTitlesAreTrimmedDifferentlyOnCreateAndUpdate) {
  struct Case {
    const char* name;
    QString title;
    std::optional<QString> created;  // nothing: refused
    std::optional<QString> updated;
  };
  // In the first row creation removes the leading space but leaves the line break, while an update
  // removes both. In the second, creation finds no space or tab to cut and accepts the line breaks
  // as a title; an update trims them to nothing and refuses.
  const Case cases[] = {
      {"trailing line break", " 复盘方法\n", "复盘方法\n", "复盘方法"},
      {"only line breaks", "\n\r\n", "\n\r\n", std::nullopt},
      {"ideographic space", "\u3000标题\t", "标题", "标题"},
      {"only spaces", " \t\u3000", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.created) {
      expectErrorCase(LibraryStoreErrorCase::emptyText, [&] {
        database->createLearningCard("A", LearningCardType::opinion, c.title, "", "", "", {},
                                     std::nullopt, "", instant(1));
      });
      continue;
    }
    const LearningCardRecord card =
        database->createLearningCard("A", LearningCardType::opinion, c.title, " 摘要 ", "张三",
                                     "一句话", {"流程"}, QString("M1"), "01:02", instant(1));
    EXPECT_EQ(card.title, *c.created);
    EXPECT_EQ(stored<LearningCardRecord>(card.id), card);

    LearningCardRecord edit = card;
    // Uses the raw title again, not the one creation already trimmed, so the trimming done by the
    // update is tested by itself.
    edit.title = c.title;
    // Must have no effect: the expected record below is derived from the card, which stays in
    // project A.
    edit.projectID = "B";
    edit.summary = "新摘要";
    if (!c.updated) {
      expectErrorCase(LibraryStoreErrorCase::emptyText,
                      [&] { database->updateLearningCard(edit, instant(2)); });
      // A refused title holds back the whole edit, so the new summary is not written either.
      EXPECT_EQ(stored<LearningCardRecord>(card.id), card);
      continue;
    }
    database->updateLearningCard(edit, instant(2));
    LearningCardRecord expected = card;
    expected.title = *c.updated;
    expected.summary = "新摘要";
    expected.updatedAt = instant(2);
    EXPECT_EQ(stored<LearningCardRecord>(card.id), expected);
  }
  LearningCardRecord missing;
  // The title is valid, so the refusal is due to the missing row and not to a blank title.
  missing.id = "NO-SUCH-CARD";
  missing.title = "标题";
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->updateLearningCard(missing, instant(3)); });
}

// A hotword repeats another when its category and normalized term are the same within the
// same scope: the project's own hotwords, or the global ones.
TEST_F(LibraryStore, AddingAHotwordThatIsThereReturnsTheOneThere) {
  const HotwordRecord projectTerm =
      hotword(QString("A"), HotwordCategory::terms, "WebSocket", false);
  const HotwordRecord globalBrand =
      hotword(std::nullopt, HotwordCategory::brands, "Colloquay", true);
  struct Case {
    const char* name;
    std::optional<QString> projectID;
    HotwordCategory category;
    QString term;
    bool isGlobal;
    std::optional<QString> existing;  // the id returned; nothing when a new hotword is made
  };
  // The cases run in order on one database and rows made by earlier ones stay. A case that expects
  // a new hotword therefore needs a scope, category and normalized term that no earlier case has
  // used. " web socket " and "Web-Socket!" both normalize to the form of WebSocket.
  const Case cases[] = {
      {"spaced and lower-cased", "A", HotwordCategory::terms, " web socket ", false,
       projectTerm.id},
      {"with punctuation", "A", HotwordCategory::terms, "Web-Socket!", false, projectTerm.id},
      {"another category", "A", HotwordCategory::other, "web socket", false, std::nullopt},
      {"another project", "B", HotwordCategory::terms, "web socket", false, std::nullopt},
      {"global beside the project's", std::nullopt, HotwordCategory::terms, "WebSocket", true,
       std::nullopt},
      {"global repeats a global", "B", HotwordCategory::brands, "colloquay", true, globalBrand.id},
      {"a project's beside a global", "B", HotwordCategory::brands, "Colloquay", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = database->read(
        [](Transaction& tx) { return int(scalar(tx, "SELECT COUNT(*) FROM hotword")); });
    const HotwordRecord result = hotword(c.projectID, c.category, c.term, c.isGlobal, 5);
    const int after = database->read(
        [](Transaction& tx) { return int(scalar(tx, "SELECT COUNT(*) FROM hotword")); });
    if (c.existing) {
      EXPECT_EQ(result.id, *c.existing);
      EXPECT_EQ(result, stored<HotwordRecord>(*c.existing));
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after, before + 1);
      // Normalizing serves comparison only. The stored term keeps its case, inner spaces and
      // punctuation, and loses just the blanks at its ends.
      EXPECT_EQ(result.term, text::trimmed(c.term));
      EXPECT_EQ(result.isGlobal, c.isGlobal);
      // For a global hotword a given project is discarded, so the scope is never stored two ways.
      EXPECT_EQ(result.projectID, c.isGlobal ? std::nullopt : c.projectID);
      EXPECT_EQ(stored<HotwordRecord>(result.id), result);
    }
  }
}

TEST_F(LibraryStore, ADeletedHotwordIsNoRepeat) {
  const HotwordRecord first = hotword(QString("A"), HotwordCategory::terms, "WebSocket", false);
  database->deleteHotword(first.id, instant(2));
  // Same project, category and term as the deleted row, yet a new row with its own id is made; the
  // old one is not revived.
  const HotwordRecord second = hotword(QString("A"), HotwordCategory::terms, "WebSocket", false, 3);
  EXPECT_NE(second.id, first.id);
}

TEST_F(LibraryStore, HotwordsRefuseBlankTermsMissingProjectsAndThePeopleCategory) {
  const HotwordRecord existing = hotword(QString("A"), HotwordCategory::terms, "术语", false);
  const QStringList before = dump();
  struct Case {
    const char* name;
    std::optional<QString> projectID;
    HotwordCategory category;
    QString term;
    bool isGlobal;
    LibraryStoreErrorCase expected;
  };
  // An empty project string counts as no project, and a missing project is reported as emptyText,
  // the same case as a blank term. The people category is refused in either scope.
  const Case cases[] = {
      {"blank term", "A", HotwordCategory::terms, " \n", false, LibraryStoreErrorCase::emptyText},
      {"project hotword without project", std::nullopt, HotwordCategory::terms, "术语", false,
       LibraryStoreErrorCase::emptyText},
      {"project hotword with an empty project", QString(), HotwordCategory::terms, "术语", false,
       LibraryStoreErrorCase::emptyText},
      {"people", "A", HotwordCategory::people, "张三", false,
       LibraryStoreErrorCase::invalidCategory},
      {"global people", std::nullopt, HotwordCategory::people, "张三", true,
       LibraryStoreErrorCase::invalidCategory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorCase(c.expected, [&] { hotword(c.projectID, c.category, c.term, c.isGlobal, 2); });
    // Puts the same bad values on a row that exists, so the update must refuse them for what they
    // are and not for a missing row.
    HotwordRecord edit = existing;
    edit.projectID = c.projectID;
    edit.category = c.category;
    edit.term = c.term;
    edit.isGlobal = c.isGlobal;
    expectErrorCase(c.expected, [&] { database->updateHotword(edit, instant(2)); });
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(LibraryStore, MakingAHotwordGlobalWhereTheTermIsGlobalAlreadyDropsTheProjectRow) {
  const HotwordRecord global = hotword(std::nullopt, HotwordCategory::terms, "Kubernetes", true);
  const HotwordRecord local = hotword(QString("A"), HotwordCategory::terms, "kubernetes", false);
  HotwordRecord edit = local;
  edit.isGlobal = true;
  // Normalizes to kubernetes, the same as the global Kubernetes, so the edit collides with it
  // despite the hyphen.
  edit.term = "K-ubernetes";
  // The returned record is the global row, with another id than the one passed in. A caller must
  // go on with the result and not with its own copy.
  EXPECT_EQ(database->updateHotword(edit, instant(5)), global);
  HotwordRecord dropped = local;
  dropped.deletedAt = instant(5);
  dropped.updatedAt = instant(5);
  EXPECT_EQ(stored<HotwordRecord>(local.id), dropped);  // its other changes are not written
  EXPECT_EQ(stored<HotwordRecord>(global.id), global);
}

TEST_F(LibraryStore, UpdateHotwordWritesTheEditWhereNothingRepeatsIt) {
  const HotwordRecord global = hotword(std::nullopt, HotwordCategory::terms, "Kubernetes", true);
  const HotwordRecord local = hotword(QString("A"), HotwordCategory::brands, "Docker", false);
  const HotwordRecord twin = hotword(QString("A"), HotwordCategory::brands, "Podman", false);

  // A project hotword is not compared with others: it may take a sibling's term.
  HotwordRecord edit = twin;
  // Matches the sibling Docker in the same project and category. Creating this hotword would have
  // returned that sibling; the update writes it instead.
  edit.term = " docker ";
  HotwordRecord expected = edit;
  expected.term = "docker";
  expected.updatedAt = instant(5);
  EXPECT_EQ(database->updateHotword(edit, instant(5)), expected);
  EXPECT_EQ(stored<HotwordRecord>(twin.id), expected);

  // A global edit compares with the other globals, not with itself.
  HotwordRecord globalEdit = global;
  // Its normalized form equals that of its own stored row. If the row were compared with itself,
  // changing only the case would count as a repeat and drop it.
  globalEdit.term = "kubernetes";
  globalEdit.projectID = "A";  // a global hotword has no project
  HotwordRecord expectedGlobal = global;
  expectedGlobal.term = "kubernetes";
  expectedGlobal.updatedAt = instant(6);
  EXPECT_EQ(database->updateHotword(globalEdit, instant(6)), expectedGlobal);
  EXPECT_EQ(stored<HotwordRecord>(global.id), expectedGlobal);
  EXPECT_EQ(stored<HotwordRecord>(local.id), local);

  HotwordRecord missing = local;
  missing.id = "NO-SUCH-HOTWORD";
  EXPECT_THROW(database->updateHotword(missing, instant(7)), RecordError);
}

// An edit made from a copy read before the row was deleted does not bring the row back.
TEST_F(LibraryStore, AnEditFromAnOldCopyDoesNotReviveADeletedRow) {
  const HotwordRecord word = hotword(QString("A"), HotwordCategory::terms, "术语", false);
  const CorrectionRuleRecord rule = database->createCorrectionRule(
      QString("A"), "机器学系", "机器学习", false, std::nullopt, instant(1));
  database->deleteHotword(word.id, instant(2));
  database->deleteCorrectionRule(rule.id, instant(2));
  const QStringList before = dump();

  // The copy still has an empty deletedAt while the row has one set. That mismatch is what the
  // update refuses, with notFound.
  HotwordRecord wordEdit = word;
  wordEdit.term = "新术语";
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->updateHotword(wordEdit, instant(3)); });
  wordEdit.isGlobal = true;  // the path that looks for a global twin first
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->updateHotword(wordEdit, instant(3)); });
  CorrectionRuleRecord ruleEdit = rule;
  ruleEdit.enabled = false;
  expectErrorCase(LibraryStoreErrorCase::notFound,
                  [&] { database->updateCorrectionRule(ruleEdit, instant(3)); });
  EXPECT_EQ(dump(), before);

  // A copy that knows of the deletion is written, and stays deleted.
  ruleEdit.deletedAt = instant(2);
  database->updateCorrectionRule(ruleEdit, instant(4));
  // The edit reaches the deleted row, and its deletion time is left as it was.
  EXPECT_FALSE(stored<CorrectionRuleRecord>(rule.id).enabled);
  EXPECT_EQ(stored<CorrectionRuleRecord>(rule.id).deletedAt, instant(2));
}

TEST_F(LibraryStore, CorrectionRulesAreTrimmedAndValidated) {
  // Global wins over the given project, which is dropped. Both texts are trimmed, line breaks
  // included, so "DeepSeek\n" is stored as DeepSeek.
  const CorrectionRuleRecord global = database->createCorrectionRule(
      QString("A"), " deep seek ", "DeepSeek\n", true, QString("M1"), instant(1));
  EXPECT_FALSE(global.projectID);
  EXPECT_TRUE(global.isGlobal);
  EXPECT_EQ(global.fromText, "deep seek");
  EXPECT_EQ(global.toText, "DeepSeek");
  EXPECT_TRUE(global.enabled);
  EXPECT_EQ(stored<CorrectionRuleRecord>(global.id), global);
  // Rules are not de-duplicated.
  const CorrectionRuleRecord again = database->createCorrectionRule(
      QString("A"), "deep seek", "DeepSeek", true, std::nullopt, instant(2));
  EXPECT_NE(again.id, global.id);

  const QStringList before = dump();
  struct Case {
    const char* name;
    std::optional<QString> projectID;
    QString from;
    QString to;
    bool isGlobal;
  };
  // Texts are compared after trimming, so 机器学习 and " 机器学习 " count as a rule that changes nothing.
  // All four refusals, the missing project too, are reported as invalidRule, where hotwords report
  // a missing project as emptyText.
  const Case cases[] = {
      {"same text", "A", "机器学习", " 机器学习 ", false},
      {"blank from", "A", " ", "机器学习", false},
      {"blank to", "A", "机器学系", "\n", true},
      {"no scope", std::nullopt, "机器学系", "机器学习", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectErrorCase(LibraryStoreErrorCase::invalidRule, [&] {
      database->createCorrectionRule(c.projectID, c.from, c.to, c.isGlobal, std::nullopt,
                                     instant(3));
    });
    // Starts from a valid stored rule, so each refusal comes from the values of the case.
    CorrectionRuleRecord edit = again;
    edit.projectID = c.projectID;
    edit.fromText = c.from;
    edit.toText = c.to;
    edit.isGlobal = c.isGlobal;
    expectErrorCase(LibraryStoreErrorCase::invalidRule,
                    [&] { database->updateCorrectionRule(edit, instant(3)); });
  }
  EXPECT_EQ(dump(), before);

  // Switching a rule off, and making it the project's, are updates.
  CorrectionRuleRecord edit = again;
  edit.enabled = false;
  edit.isGlobal = false;
  edit.projectID = "B";
  edit.toText = " Deep Seek ";
  database->updateCorrectionRule(edit, instant(4));
  CorrectionRuleRecord expected = edit;
  expected.toText = "Deep Seek";
  expected.updatedAt = instant(4);
  EXPECT_EQ(stored<CorrectionRuleRecord>(again.id), expected);
  // and back to global, which drops the project.
  edit = expected;
  edit.isGlobal = true;
  // The edit still carries project B; the update clears it because the rule is global.
  database->updateCorrectionRule(edit, instant(5));
  EXPECT_FALSE(stored<CorrectionRuleRecord>(again.id).projectID);
}

TEST_F(LibraryStore, DeletingMarksTheRowAndAnUnknownIdChangesNothing) {
  const TodoRecord todo = todoOwnedBy("");
  const LearningCardRecord card = database->createLearningCard(
      "A", LearningCardType::conceptCard, "卡片", "", "", "", {}, std::nullopt, "", instant(1));
  const HotwordRecord word = hotword(QString("A"), HotwordCategory::terms, "术语", false);
  const CorrectionRuleRecord rule =
      database->createCorrectionRule(QString("A"), "甲", "乙", false, std::nullopt, instant(1));

  // Deleting an unknown id is silent, unlike updating one, so these four calls must neither throw
  // nor touch a row.
  const QStringList before = dump();
  database->deleteTodo("NO-SUCH-ROW", instant(2));
  database->deleteLearningCard("NO-SUCH-ROW", instant(2));
  database->deleteHotword("NO-SUCH-ROW", instant(2));
  database->deleteCorrectionRule("NO-SUCH-ROW", instant(2));
  EXPECT_EQ(dump(), before);

  // Deletion keeps the row and stamps it with the given time, which is why the rows can still be
  // read back below.
  database->deleteTodo(todo.id, instant(3));
  database->deleteLearningCard(card.id, instant(3));
  database->deleteHotword(word.id, instant(3));
  database->deleteCorrectionRule(rule.id, instant(3));
  database->deleteTodo(todo.id, instant(4));  // again: the later time
  EXPECT_EQ(stored<TodoRecord>(todo.id).deletedAt, instant(4));
  EXPECT_EQ(stored<LearningCardRecord>(card.id).deletedAt, instant(3));
  EXPECT_EQ(stored<HotwordRecord>(word.id).deletedAt, instant(3));
  EXPECT_EQ(stored<CorrectionRuleRecord>(rule.id).deletedAt, instant(3));
  EXPECT_EQ(stored<CorrectionRuleRecord>(rule.id).updatedAt, instant(3));
  // Only the two columns change.
  CorrectionRuleRecord expected = rule;
  expected.deletedAt = instant(3);
  expected.updatedAt = instant(3);
  EXPECT_EQ(stored<CorrectionRuleRecord>(rule.id), expected);
}

} // namespace
} // namespace tov
