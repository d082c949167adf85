/*
 * Checks what can be read from a project's library: the full listing, the matching index, the
 * vocabulary, the enabled rules of a meeting, and the streams that follow changes. The first test
 * measures cost: StatementTrace hooks into SQLite and records each statement, and rereadStatements
 * picks out those of the stream's re-read, so that a small and a large library can be compared.
 * The other tests share a fixture whose rows are created in an order unlike the expected one, with
 * deleted, disabled, global and foreign rows mixed in. In the stream tests the initial value is
 * taken before the first write, then one value per commit.
 */
#include "StoreTestSupport.h"

#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Records/RecordOperations.h"

#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <mutex>
#include <utility>
#include <vector>

namespace tov {
namespace {

using namespace test;

// Takes any list whose records have an id and keeps its order, so comparing the result also checks
// the sorting.
QStringList idsOf(const auto& records) {
  QStringList ids;
  for (const auto& record : records)
    ids << record.id;
  return ids;
}

// The SQL of every statement started on a connection opened while a trace is alive, with
// the connection it ran on. One trace at a time.
class StatementTrace {
public:
  using Entry = std::pair<const void*, QString>;

  // SQLite calls install for every connection opened after this, so the trace must be created
  // before the database is opened. The cast is needed because the registration takes a plain
  // function pointer without parameters.
  StatementTrace() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
  // This ends the hooking of new connections. Those already open keep their callback, which still
  // works because it writes to static storage and not to this object.
  ~StatementTrace() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
  // A copy would cancel the registration in its destructor while the original was still in use.
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  // What ran since the last call.
  std::vector<Entry> take() {
    // Hands over the collected entries and leaves an empty list in one step under the lock, so a
    // statement recorded by another thread falls either into this batch or into the next.
    std::lock_guard lock(mutex());
    return std::exchange(entries(), {});
  }

private:
  // Runs while a connection is being opened. It must return SQLITE_OK, since any other result
  // makes the opening fail.
  static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &note, nullptr);
    return SQLITE_OK;
  }
  // For this event SQLite passes the prepared statement and its SQL text before parameters are
  // filled in. Runs that differ only in bound values therefore give equal texts, which the cost
  // test depends on.
  static int note(unsigned, void*, void* statement, void* sql) {
    std::lock_guard lock(mutex());
    // The connection is used merely as an identity, to tell the writer from the readers; the text
    // is copied because it belongs to SQLite.
    entries().emplace_back(sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)),
                           QString::fromUtf8(static_cast<const char*>(sql)));
    return 0;
  }
  // The callbacks get no pointer to a trace object, so the lock and the list are static.
  // Connections may be used on different threads, which is why each access takes the lock.
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<Entry>& entries() {
    static std::vector<Entry> instance;
    return instance;
  }
};

// The statements of the one re-read a write caused: those on the connections the write
// did not use, without the COMMIT that ends a read (it may come after the delivery) and
// without the set-up of a reader opened for it (the reader of the fetch before may not be
// back in the pool yet when the write commits).
QStringList rereadStatements(const std::vector<StatementTrace::Entry>& entries) {
  // The writer is recognised by BEGIN IMMEDIATE. This needs its own pass, because statements of a
  // reader may have been recorded before it.
  const void* writer = nullptr;
  for (const auto& [connection, sql] : entries)
    if (sql.startsWith("BEGIN IMMEDIATE"))
      writer = connection;
  // Collects the connections that are left, to show that the re-read did not spread over several
  // of them.
  QSet<const void*> readers;
  QStringList statements;
  for (const auto& [connection, sql] : entries) {
    if (connection == writer || sql == "COMMIT" || sql.startsWith("PRAGMA"))
      continue;
    readers.insert(connection);
    statements << sql;
  }
  // A second reader would mean that the library was not read from a single snapshot; the message
  // then lists the statements.
  EXPECT_EQ(readers.size(), 1) << statements.join("\n").toStdString();
  return statements;
}

// However large the library grows, its stream re-reads it in one read transaction with the
// same statements: nothing is read per person, mention, todo or card.
TEST(LibraryReadCost, TheStreamRereadsAnyLibraryWithTheSameStatementsInOneTransaction) {
  // Declared first so that it exists before the connections are opened, and so that it is
  // destroyed after the database.
  StatementTrace trace;
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write([](Transaction& tx) {
    insertRecord(tx, projectRow("A", "项目甲"));
    // Three meetings give every person three mentions, so a query per mention would show up as
    // well as one per person.
    for (int m = 0; m < 3; ++m)
      insertMeetingInProject(tx, QString("M%1").arg(m), "会议", "A");
  });
  // Taking the initial value here keeps the first full read out of the measured statements.
  ChangeStream<ProjectLibrary> stream = database->observeProjectLibrary("A");
  ASSERT_TRUE(nextValue(stream));

  std::vector<QStringList> rereads;
  int total = 0;
  // The first round leaves 1 entry of each kind, the second 41, so any read per row would add
  // dozens of statements.
  for (const int added : {1, 40}) {
    // Throws away what was recorded up to now, so the next take covers this write and the re-read
    // it causes.
    trace.take();
    database->write([&](Transaction& tx) {
      // Numbering goes on from the previous total, 0 and then 1 to 40, so that ids and names do
      // not repeat across the rounds.
      for (int n = total; n < total + added; ++n) {
        const QString id = QString::number(n);
        insertRecord(tx, personRow("P" + id, "A", "人" + id));
        for (int m = 0; m < 3; ++m)
          insertRecord(tx, mentionRow(QString("PM%1-%2").arg(n).arg(m), "P" + id,
                                      QString("M%1").arg(m)));
        insertRecord(tx, todoRow("T" + id, "A", "任务" + id));
        insertRecord(tx, cardRow("C" + id, "A", "卡片" + id));
        insertRecord(tx, hotwordRow("H" + id, QString("A"), false, "词" + id));
        insertRecord(tx, ruleRow("R" + id, QString("A"), false, "错" + id));
      }
    });
    total += added;
    // The value must be taken before the trace is read, because its arrival shows that the library
    // queries have run.
    const ProjectLibrary library = nextValue(stream).value();
    // Confirms that the re-read saw the new rows; otherwise equal statements would prove nothing.
    // Each person has one entry in the counts, however many mentions there are.
    ASSERT_EQ(library.todos.size(), total);
    ASSERT_EQ(library.mentionCounts.size(), total);
    rereads.push_back(rereadStatements(trace.take()));
  }
  // A single BEGIN on the reader means that all parts of the library come from one transaction.
  EXPECT_EQ(rereads.front().filter(QRegularExpression("^BEGIN")).size(), 1);
  // Guards against an empty recording, since two empty lists would be equal too.
  EXPECT_FALSE(rereads.front().filter("FROM personMention").isEmpty());
  // The lists must agree in text and in order, with 1 entry of each kind and with 41.
  EXPECT_EQ(rereads.back(), rereads.front());
}

// Projects A and B, a deleted project C and the system project. A holds people, mentions,
// todos, cards, hotwords and rules, alive and deleted; B a few; some hotwords and rules
// are global.
class LibraryReads : public ::testing::Test {
protected:
  // The expected records are kept as members, while rows that must not appear, such as deleted
  // ones, stay local or are not kept. The times passed here decide several of the orders checked
  // later.
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertRecord(tx, projectRow("C", "已删项目"));
      tx.execute("UPDATE project SET deletedAt = ? WHERE id = 'C'", someInstant);
      insertMeetingInProject(tx, "MA1", "MA1", "A", "2025-03-01 09:00:00.000");
      insertMeetingInProject(tx, "MA2", "MA2", "A", "2025-03-02 09:00:00.000");
      insertMeetingInProject(tx, "MB1", "MB1", "B", "2025-03-03 09:00:00.000");
      tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'MA2'", someInstant);
    });

    // 王五 is created before 张三 but must be listed after him: people are sorted by name, and 张
    // (U+5F20) comes before 王 (U+738B).
    wang = database->createPerson("A", "王五", {"老王"}, "工程师", "总部", "", instant(1));
    zhang = database->createPerson("A", "张三", {"老张"}, "经理", "", "", instant(2));
    const PersonRecord gone = database->createPerson("A", "李四", {}, "", "", "", instant(3));
    database->deletePerson(gone.id, instant(4));
    zhao = database->createPerson("B", "赵六", {}, "", "", "", instant(1));
    database->addPersonMention(zhang.id, "MA1", MentionOrigin::review, instant(5));
    // This mention belongs to the deleted meeting MA2 and shows whether counting looks at the
    // meeting's state.
    database->addPersonMention(zhang.id, "MA2", MentionOrigin::review, instant(5));
    database->addPersonMention(zhao.id, "MB1", MentionOrigin::review, instant(5));

    // The times 1, 3 and 2 differ from the order of the calls, so the listing shows whether it
    // sorts by creation time.
    todoOld = createTodo("A", "写周报", 1);
    todoNew = createTodo("A", "订机票", 3);
    todoDone = createTodo("A", "开周会", 2);
    database->setTodoDone(todoDone.id, true, instant(6));
    const TodoRecord deletedTodo = createTodo("A", "删掉的任务", 4);
    database->deleteTodo(deletedTodo.id, instant(6));
    createTodo("B", "乙的任务", 1);

    cardOld = createCard("A", "复盘方法", 1);
    cardNew = createCard("A", "Review Loop", 2);
    database->deleteLearningCard(createCard("A", "删掉的卡片", 3).id, instant(6));

    // Zeta is created before Alpha but is listed after it, because the category brands sorts
    // before terms.
    zeta = createHotword(QString("A"), HotwordCategory::terms, "Zeta", false, 1);
    alpha = createHotword(QString("A"), HotwordCategory::brands, "Alpha", false, 2);
    globalTerm = createHotword(std::nullopt, HotwordCategory::terms, "Global", true, 3);
    globalOther = createHotword(std::nullopt, HotwordCategory::other, "Misc", true, 4);
    createHotword(QString("B"), HotwordCategory::terms, "Bee", false, 1);
    database->deleteHotword(createHotword(QString("A"), HotwordCategory::terms, "Old", false, 5).id,
                            instant(6));
    // The writes refuse this category; an older row may hold it.
    database->write([](Transaction& tx) {
      tx.execute(
          "INSERT INTO hotword (id, createdAt, updatedAt, deviceID, projectID, isGlobal, "
          "category, term) VALUES ('H-PEOPLE', ?, ?, 'DEVICE-TEST', 'A', 0, 'people', '张三')",
          someInstant, someInstant);
    });
    // The row was written with plain SQL, so it is read back to get a full record for the
    // comparisons.
    peopleWord = database->read(
        [](Transaction& tx) { return fetchRecord<HotwordRecord>(tx, "H-PEOPLE").value(); });

    ruleOn = createRule(QString("A"), "机器学系", "机器学习", false, 2);
    ruleOff = createRule(QString("A"), "深度求索", "DeepSeek", false, 3);
    // The update takes a whole record and stamps it with its own time. The local copy gets the
    // same time by hand afterwards, so that it equals the stored row.
    ruleOff.enabled = false;
    database->updateCorrectionRule(ruleOff, instant(3));
    ruleOff.updatedAt = instant(3);
    // The later rule is inserted first, with time 4 against 1, so the order of insertion gives the
    // wrong answer for the global rules.
    globalLate = createRule(std::nullopt, "GPT 4", "GPT-4", true, 4);
    globalEarly = createRule(std::nullopt, "阿尔法狗", "AlphaGo", true, 1);
    createRule(QString("B"), "乙错", "乙对", false, 1);
    database->deleteCorrectionRule(createRule(QString("A"), "删错", "删对", false, 5).id,
                                   instant(6));
  }

  TodoRecord createTodo(const QString& projectID, const QString& task, int second) {
    return database->createTodo(projectID, task, "", "", {}, "", std::nullopt, "", instant(second));
  }
  LearningCardRecord createCard(const QString& projectID, const QString& title, int second) {
    return database->createLearningCard(projectID, LearningCardType::conceptCard, title, "", "", "",
                                        {}, std::nullopt, "", instant(second));
  }
  HotwordRecord createHotword(const std::optional<QString>& projectID, HotwordCategory category,
                              const QString& term, bool isGlobal, int second) {
    return database->createHotword(projectID, category, term, isGlobal, std::nullopt,
                                   instant(second));
  }
  CorrectionRuleRecord createRule(const std::optional<QString>& projectID, const QString& from,
                                  const QString& to, bool isGlobal, int second) {
    return database->createCorrectionRule(projectID, from, to, isGlobal, std::nullopt,
                                          instant(second));
  }

  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
  // Records as returned by the writes, so the tests compare complete rows with generated ids and
  // not just names.
  PersonRecord wang, zhang, zhao;
  TodoRecord todoOld, todoNew, todoDone;
  LearningCardRecord cardOld, cardNew;
  HotwordRecord zeta, alpha, globalTerm, globalOther, peopleWord;
  CorrectionRuleRecord ruleOn, ruleOff, globalLate, globalEarly;
};

TEST_F(LibraryReads, TheProjectLibraryListsAliveRowsInTheirOrder) {
  const ProjectLibrary library = database->fetchProjectLibrary("A");
  EXPECT_EQ(library.people, (QList<PersonRecord>{zhang, wang}));  // by name
  // The mention in the deleted meeting counts; a person without mentions has no entry.
  EXPECT_EQ(library.mentionCounts, (QHash<QString, int>{{zhang.id, 2}}));
  // Reads the row again to pick up the done state that the fixture set after creating it.
  todoDone = database->read(
      [&](Transaction& tx) { return fetchRecord<TodoRecord>(tx, todoDone.id).value(); });
  EXPECT_EQ(library.todos, (QList<TodoRecord>{todoNew, todoDone, todoOld}));
  EXPECT_EQ(library.cards, (QList<LearningCardRecord>{cardNew, cardOld}));
  // The project's by category and term, then the global ones likewise.
  EXPECT_EQ(library.hotwords,
            (QList<HotwordRecord>{alpha, peopleWord, zeta, globalOther, globalTerm}));
  // The project's by creation, then the global ones likewise; disabled ones too.
  EXPECT_EQ(library.corrections,
            (QList<CorrectionRuleRecord>{ruleOn, ruleOff, globalEarly, globalLate}));

  // B has one hotword and one rule of its own, whose records the fixture does not keep. Dropping
  // the first entry with mid(1) leaves the global ones, in the same order as for A.
  const ProjectLibrary other = database->fetchProjectLibrary("B");
  EXPECT_EQ(other.people, QList<PersonRecord>{zhao});
  EXPECT_EQ(idsOf(other.hotwords).mid(1), (QStringList{globalOther.id, globalTerm.id}));
  EXPECT_EQ(idsOf(other.corrections).mid(1), (QStringList{globalEarly.id, globalLate.id}));
}

TEST_F(LibraryReads, AProjectWithoutRowsHasAnEmptyLibraryAndIndex) {
  // The system project exists in the fixture but owns nothing.
  const ProjectLibrary library = database->fetchProjectLibrary("project-uncategorized");
  EXPECT_TRUE(library.people.isEmpty());
  EXPECT_TRUE(library.mentionCounts.isEmpty());
  EXPECT_TRUE(library.todos.isEmpty());
  EXPECT_TRUE(library.cards.isEmpty());
  // Only the global entries, which every project shares.
  EXPECT_EQ(idsOf(library.hotwords), (QStringList{globalOther.id, globalTerm.id}));
  EXPECT_EQ(idsOf(library.corrections), (QStringList{globalEarly.id, globalLate.id}));

  // With no global rows either, everything is empty.
  DatabaseFolder emptyFolder;
  // A second database is needed, because the fixture's global rows would show up in every project.
  // An unknown project id gives default values and does not throw.
  const auto empty = emptyFolder.open();
  EXPECT_EQ(empty->fetchProjectLibrary("NO-SUCH-PROJECT"), ProjectLibrary{});
  EXPECT_EQ(empty->fetchLibraryIndex("NO-SUCH-PROJECT"), SedimentLibraryIndex{});
  EXPECT_EQ(empty->fetchVocabularySource("NO-SUCH-PROJECT"), VocabularySource{});
}

TEST_F(LibraryReads, AMeetingsEnabledRulesAreItsProjectsThenTheGlobalOnes) {
  // The disabled rule is left out here, though the full library lists it.
  EXPECT_EQ(idsOf(database->fetchEnabledCorrectionRules("MA1")),
            (QStringList{ruleOn.id, globalEarly.id, globalLate.id}));
  // The meeting's deletion plays no part; callers decide whether the library applies.
  EXPECT_EQ(idsOf(database->fetchEnabledCorrectionRules("MA2")),
            (QStringList{ruleOn.id, globalEarly.id, globalLate.id}));
  // One rule of B and the two global ones.
  EXPECT_EQ(database->fetchEnabledCorrectionRules("MB1").size(), 3);
  // An unknown meeting gets no rules at all, not even the global ones.
  EXPECT_TRUE(database->fetchEnabledCorrectionRules("NO-SUCH-MEETING").isEmpty());
}

// The vocabulary of a meeting's project: its own people and terms and the global terms,
// nothing of another project, no people-category hotword.
TEST_F(LibraryReads, TheVocabularySourceHoldsTheProjectsAndTheGlobalEntriesOnly) {
  const VocabularySource source = database->fetchVocabularySource("A");
  // The update time of 张三 is still 2 although mentions were added at 5, so a mention does not
  // count as a change to the person.
  const QList<VocabularyPerson> people{
      {.name = "张三",
       .aliases = {"老张"},
       .role = "经理",
       .organization = "",
       .updatedAt = instant(2)},
      {.name = "王五",
       .aliases = {"老王"},
       .role = "工程师",
       .organization = "总部",
       .updatedAt = instant(1)},
  };
  // Categories sort by their names: brands before terms among the project's own, and other before
  // terms among the global ones. Hence Misc precedes Global, although the terms alone would sort
  // the other way. The hotword 张三 is missing because of its category.
  const QList<VocabularyTerm> terms{
      {.term = "Alpha", .isGlobal = false, .updatedAt = instant(2)},
      {.term = "Zeta", .isGlobal = false, .updatedAt = instant(1)},
      {.term = "Misc", .isGlobal = true, .updatedAt = instant(4)},
      {.term = "Global", .isGlobal = true, .updatedAt = instant(3)},
  };
  EXPECT_EQ(source.people, people);
  EXPECT_EQ(source.terms, terms);
  EXPECT_EQ(database->fetchVocabularySource("B").terms.front().term, "Bee");
}

TEST_F(LibraryReads, TheIndexHoldsTheKeysOfWhatTheLibraryHolds) {
  // The name and the alias each become an ignored key of their own. The entry for B must not
  // appear in the index of A.
  database->addPersonIgnores("A", "孙八", {"小孙"}, instant(7));
  database->addPersonIgnores("B", "周九", {}, instant(7));
  // An ignore row marked deleted still ignores.
  database->write([](Transaction& tx) {
    tx.execute("UPDATE personIgnore SET deletedAt = ? WHERE key = '小孙'", someInstant);
  });

  const SedimentLibraryIndex index = database->fetchLibraryIndex("A");
  // Ordered by name like the library listing, and reduced to id, name and aliases.
  EXPECT_EQ(index.people,
            (QList<LibraryPerson>{{zhang.id, "张三", {"老张"}}, {wang.id, "王五", {"老王"}}}));
  EXPECT_EQ(index.ignoredPersonKeys, (QSet<QString>{"孙八", "小孙"}));
  EXPECT_EQ(index.todoKeys, (QSet<QString>{"写周报", "订机票", "开周会"}));  // not the deleted one
  // Keys are normalised: Review Loop loses its space and its capitals and becomes reviewloop.
  EXPECT_EQ(index.cardKeys, (QSet<QString>{"复盘方法", "reviewloop"}));
  // A hotword key is the category, a colon and the normalised term. Global hotwords are included,
  // and so is the people-category row that the vocabulary leaves out.
  EXPECT_EQ(index.hotwordKeys, (QSet<QString>{"brands:alpha", "people:张三", "terms:zeta",
                                              "other:misc", "terms:global"}));
  // The disabled rule 深度求索 counts as held, so it would not be proposed again. The key comes from
  // the wrong spelling: GPT 4 gives gpt4.
  EXPECT_EQ(index.correctionKeys, (QSet<QString>{"机器学系", "深度求索", "gpt4", "阿尔法狗"}));
  // The function used inside an open transaction must give the same index as the fetch that reads
  // on its own.
  EXPECT_EQ(database->read([](Transaction& tx) { return store::loadLibraryIndex(tx, "A"); }),
            index);
}

TEST_F(LibraryReads, CountsCoverEveryAliveProjectAndFollowCommits) {
  ChangeStream<QHash<QString, LibraryCounts>> counts = database->observeLibraryCounts();
  const QHash<QString, LibraryCounts> first = nextValue(counts).value();
  // A's vocabulary: three hotwords (the people-category one too) and two rules; the global
  // ones count nowhere.
  EXPECT_EQ(first, (QHash<QString, LibraryCounts>{
                       {"A", {.people = 2, .openTodos = 2, .cards = 2, .vocabulary = 5}},
                       {"B", {.people = 1, .openTodos = 1, .cards = 0, .vocabulary = 2}},
                       {"project-uncategorized", {}},
                   }));

  database->setTodoDone(todoOld.id, true, instant(10));
  EXPECT_EQ(nextValue(counts).value().value("A").openTodos, 1);
  database->deletePerson(wang.id, instant(11));
  EXPECT_EQ(nextValue(counts).value().value("A").people, 1);
  // A global hotword changes no project's count, yet one more value is taken from the stream, and
  // A must still have 5.
  database->createHotword(std::nullopt, HotwordCategory::terms, "又一个", true, std::nullopt,
                          instant(12));
  EXPECT_EQ(nextValue(counts).value().value("A").vocabulary, 5);
  database->write([](Transaction& tx) { insertRecord(tx, projectRow("D", "新项目")); });
  // The fallback has a people count of -1, which differs from empty counts, so a missing entry for
  // D fails and is not mistaken for zeros.
  EXPECT_EQ(nextValue(counts).value().value("D", {.people = -1}), LibraryCounts{});
}

// A deleted project's items pass to the system project, and are counted there.
TEST_F(LibraryReads, ADeletedProjectsItemsCountUnderTheSystemProject) {
  ChangeStream<QHash<QString, LibraryCounts>> counts = database->observeLibraryCounts();
  const QHash<QString, LibraryCounts> before = nextValue(counts).value();
  // The system project has to start empty; only then can its counts afterwards equal those A had
  // before.
  ASSERT_EQ(before.value("project-uncategorized"), LibraryCounts{});

  database->deleteProject("A", instant(30));
  const QHash<QString, LibraryCounts> after = nextValue(counts).value();
  // The entry for A disappears and its counts move over whole, while B is untouched.
  EXPECT_EQ(after, (QHash<QString, LibraryCounts>{
                       {"B", before.value("B")},
                       {"project-uncategorized", before.value("A")},
                   }));
  EXPECT_EQ(database->fetchProjectLibrary("project-uncategorized").todos.size(), 3);
}

TEST_F(LibraryReads, TheLibraryStreamDeliversAFreshLibraryAfterEachLibraryCommit) {
  ChangeStream<ProjectLibrary> stream = database->observeProjectLibrary("A");
  // The initial value equals a direct fetch, so stream and fetch can be compared again at the end.
  EXPECT_EQ(nextValue(stream).value(), database->fetchProjectLibrary("A"));

  const TodoRecord todo = createTodo("A", "新任务", 20);
  EXPECT_EQ(nextValue(stream).value().todos.front(), todo);
  // 王五 had no mentions until now, so his entry first appears with this write.
  database->addPersonMention(wang.id, "MA1", MentionOrigin::manual, instant(21));
  EXPECT_EQ(nextValue(stream).value().mentionCounts.value(wang.id), 1);
  database->deleteCorrectionRule(ruleOn.id, instant(22));
  const ProjectLibrary latest = nextValue(stream).value();
  EXPECT_FALSE(idsOf(latest.corrections).contains(ruleOn.id));
  // After several kinds of change the delivered library as a whole still equals a fresh fetch,
  // including the parts not checked one by one.
  EXPECT_EQ(latest, database->fetchProjectLibrary("A"));
}

} // namespace
} // namespace tov
