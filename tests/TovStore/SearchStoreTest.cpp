#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Values/SearchResults.h"

using namespace tov;
using namespace tov::test;

namespace {

// Only a transcript hit carries a position, its segment's start in milliseconds, so a segment
// starting at 12000 gives "transcript@12000".
QString placeText(const SearchHitPlace& place) {
  switch (place.kind) {
  case SearchHitPlace::Kind::transcript:
    return QStringLiteral("transcript@%1").arg(place.startMs);
  case SearchHitPlace::Kind::title:
    return QStringLiteral("title");
  case SearchHitPlace::Kind::note:
    return QStringLiteral("note");
  case SearchHitPlace::Kind::outline:
    return QStringLiteral("outline");
  }
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point here when a kind is added. A value outside the listed kinds gives an empty place, which
  // shows up as two bars side by side.
  return {};
}

// "id|title|project name|place|snippet" per meeting hit.
QStringList meetingTexts(const QList<MeetingSearchHit>& hits) {
  // One string per hit lets a single list comparison check fields, order and count at once. The
  // start time and project id are left out here and are checked by
  // ReportsTimesAndKindsOfTheRowsFound.
  QStringList texts;
  for (const MeetingSearchHit& hit : hits)
    texts << QStringList{hit.meetingID, hit.title, hit.projectName, placeText(hit.place), hit.snippet}
                 .join(u'|');
  return texts;
}

// "id|project name|title|subtitle|snippet" per library hit.
QStringList libraryTexts(const QList<LibrarySearchHit>& hits) {
  QStringList texts;
  for (const LibrarySearchHit& hit : hits)
    texts << QStringList{hit.id, hit.projectName, hit.title, hit.subtitle, hit.snippet}.join(u'|');
  return texts;
}

// The text must be in the stored date form, because the parsed result is dereferenced without a
// check.
QDateTime utc(const QString& storedText) {
  return *dateFromStoredText(storedText);
}

// A small library and six meetings of project "产品线" that hold "张三" in their title,
// notes, outline or transcript (and "%", "_" or "\" elsewhere), beside rows that must
// never be found: deleted meetings, segments, notes, outline nodes and library items, a
// note that is not current, and a meeting and a todo of a deleted project.
class MeetingAndLibrarySearch : public ::testing::Test {
protected:
  // GoogleTest runs this once before the first test of the suite. The expected lists below depend
  // on each text, start time and update time set here, so changing a row means going through every
  // case again.
  static void SetUpTestSuite() {
    s_folder = std::make_unique<DatabaseFolder>();
    s_database = s_folder->open();
    s_database->write([](Transaction& tx) {
      insertRecord(tx, projectRow("P", "产品线"));
      ProjectRecord deletedProject = projectRow("PD", "旧项目");
      deletedProject.deletedAt = fixtureInstant();
      insertRecord(tx, deletedProject);
      // Deletion time as stored text, for the raw UPDATE statements and the insert helpers that
      // take it; record structs get fixtureInstant() instead.
      const QString deleted = someInstant;

      // Holds the name in both title and transcript. The expected place is the title, so a title
      // match outranks a transcript match within one meeting.
      insertMeetingInProject(tx, "MA", "张三说预算", "P", "2025-03-10 09:00:00.000");
      insertRecordingAndChunk(tx, "MA", "CA");
      insertSegment(tx, "SA1", "MA", "CA", 1000, "张三汇报进度");

      // Matches in note and transcript: scope all reports the note, titleAndTranscript falls back
      // to the segment at 2000. The segment lacks "说", so "张三说" finds this meeting only when notes
      // are searched.
      insertMeetingInProject(tx, "MB", "周会", "P", "2025-03-09 09:00:00.000");
      insertRecordingAndChunk(tx, "MB", "CB");
      insertSegment(tx, "SB1", "MB", "CB", 2000, "张三确认");
      insertNoteVersion(tx, "NB", "MB", "会上张三说明天交付\n其余照旧_v2", true);

      insertMeetingInProject(tx, "MC", "复盘", "P", "2025-03-08 09:00:00.000");
      // Node 2 goes in before node 1, so insertion order cannot stand in for position: "张三" must
      // report node 1, while "张三说" skips it and reports node 2. In the raw string the points are
      // JSON, where the doubled backslash stands for one; the expected snippet accordingly shows a
      // single backslash.
      insertOutlineNode(tx, "OC0", "MC", 0, "开场", R"(["欢迎","见 C:\\docs"])");
      insertOutlineNode(tx, "OC2", "MC", 2, "张三说结论", "[]");
      insertOutlineNode(tx, "OC1", "MC", 1, "张三的计划", R"(["下周上线"])");

      // Inserted out of time order: the earliest matching segment is not the first row.
      insertMeetingInProject(tx, "MD", "评审", "P", "2025-03-07 09:00:00.000");
      insertRecordingAndChunk(tx, "MD", "CD");
      insertSegment(tx, "SD1", "MD", "CD", 5000, "先说结论");
      insertSegment(tx, "SD2", "MD", "CD", 30000, "张三说再议");
      insertSegment(tx, "SD3", "MD", "CD", 12000, "张三说好的");

      // The title holds "%" and the segment holds "\" and "_", so each special character leads to
      // a known place. The segment starts at 0, which must still be reported as a real position.
      insertMeetingInProject(tx, "ME", "增长 50%", "P", "2025-03-06 09:00:00.000");
      insertRecordingAndChunk(tx, "ME", "CE");
      insertSegment(tx, "SE1", "ME", "CE", 0, "路径 C:\\temp 与 a_b");

      // Shares just the first character with "张三", so it is found by the one-character search and
      // must be absent from the longer ones.
      insertMeetingInProject(tx, "MG", "张伟的会", "P", "2025-03-04 09:00:00.000");

      // Nothing of this meeting is alive and current.
      insertMeetingInProject(tx, "MF", "杂项", "P", "2025-03-05 09:00:00.000");
      // Each row here is excluded for a single reason: a deleted segment, a live note that is not
      // current, a current note that is deleted, a deleted outline node. All carry the name and
      // the three special characters, so a missing filter would show up in several cases.
      insertRecordingAndChunk(tx, "MF", "CF");
      insertSegment(tx, "SF1", "MF", "CF", 0, "张三说 % _ \\");
      tx.execute("UPDATE segment SET deletedAt = ? WHERE id = 'SF1'", deleted);
      insertNoteVersion(tx, "NF1", "MF", "张三说旧稿 % _ \\", false);
      insertNoteVersion(tx, "NF2", "MF", "张三说删稿 % _ \\", true, deleted);
      insertOutlineNode(tx, "OF0", "MF", 0, "张三说 % _ \\", "[]", deleted);

      // These two start later than every other meeting, so if the filter on deleted meetings or
      // deleted projects were lost, they would appear at the head of the list.
      insertMeetingInProject(tx, "MX", "张三说 % _ \\", "P", "2025-03-11 09:00:00.000");
      tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'MX'", deleted);
      insertMeetingInProject(tx, "MP", "张三说 % _ \\", "PD", "2025-03-12 09:00:00.000");

      // Update times fix the expected order, newest first. T1 and T5 share the latest time and
      // fall back to id, and T5 matches through its subtask alone.
      TodoRecord contact = todoRow("T1", "P", "联系张三");
      contact.ownerText = "李四";
      contact.updatedAt = fixtureInstant().addSecs(3);
      insertRecord(tx, contact);
      TodoRecord progress = todoRow("T2", "P", "进度到 50%");
      progress.ownerText = "王五";
      progress.updatedAt = fixtureInstant().addSecs(2);
      insertRecord(tx, progress);
      TodoRecord deletedTodo = todoRow("T3", "P", "张三说 % _ \\");
      deletedTodo.deletedAt = fixtureInstant();
      insertRecord(tx, deletedTodo);
      insertRecord(tx, todoRow("T4", "PD", "张三说 % _ \\"));
      TodoRecord withSubtask = todoRow("T5", "P", "整理");
      withSubtask.subtasks = {{"问张三说法", false}};
      withSubtask.updatedAt = fixtureInstant().addSecs(3); // ties with T1: by id
      insertRecord(tx, withSubtask);

      // Each card has its special character outside the title: C1 in a tag, C2 in its summary. C2
      // also sets another type, which changes the subtitle from "概念" to "问答".
      LearningCardRecord method = cardRow("C1", "P", "张三说的方法");
      method.summary = "先对齐";
      method.tags = {"a_b"};
      method.updatedAt = fixtureInstant().addSecs(1);
      insertRecord(tx, method);
      LearningCardRecord path = cardRow("C2", "P", "路径");
      path.type = LearningCardType::qa;
      path.summary = "放在 D:\\data";
      path.updatedAt = fixtureInstant().addSecs(2);
      insertRecord(tx, path);

      // PB matches through the role alone and is newer than PA, so it comes first although its
      // name is not the one searched for. The alias "小张" belongs to PA only and serves the search
      // for a single person further down.
      PersonRecord zhang = personRow("PA", "P", "张三");
      zhang.aliases = {"小张"};
      zhang.role = "产品经理";
      zhang.updatedAt = fixtureInstant().addSecs(1);
      insertRecord(tx, zhang);
      PersonRecord assistant = personRow("PB", "P", "王五");
      assistant.role = "张三的助理";
      assistant.updatedAt = fixtureInstant().addSecs(2);
      insertRecord(tx, assistant);
      PersonRecord wei = personRow("PC", "P", "张伟");
      insertRecord(tx, wei);
      PersonRecord deletedPerson = personRow("PX", "P", "张三说 % _ \\");
      deletedPerson.deletedAt = fixtureInstant();
      insertRecord(tx, deletedPerson);
    });
  }
  // The database goes first, so this reference to it is gone before the folder it was opened from.
  static void TearDownTestSuite() {
    s_database.reset();
    s_folder.reset();
  }

  // Static because GoogleTest builds a new fixture object for each test, while the filled database
  // has to outlive them all.
  static std::unique_ptr<DatabaseFolder> s_folder;
  static std::shared_ptr<AppDatabase> s_database;
};
std::unique_ptr<DatabaseFolder> MeetingAndLibrarySearch::s_folder;
std::shared_ptr<AppDatabase> MeetingAndLibrarySearch::s_database;

} // namespace

TEST_F(MeetingAndLibrarySearch, FindsShortAndLongTextsAndWildcardCharactersInEveryScope) {
  struct Case {
    const char* query;
    MeetingSearchScope scope;
    QStringList meetings;
    QStringList todos;
    QStringList cards;
    QStringList people;
  };
  using enum MeetingSearchScope;
  // Snippets join the searched fields with spaces and keep empty ones. T1 ends in a space because
  // it has no subtasks; T5 has two spaces in the middle because it has no owner.
  const QStringList zhangTodos{"T1|产品线|联系张三|李四|联系张三 李四 ", "T5|产品线|整理||整理  问张三说法"};
  const QStringList zhangCards{"C1|产品线|张三说的方法|概念|张三说的方法 先对齐 a_b"};
  const QStringList zhangSanPeople{"PB|产品线|王五|张三的助理|王五  张三的助理 ",
                                   "PA|产品线|张三|产品经理|张三 小张 产品经理 "};
  // Queries of one, two and three characters are covered, plus one wrapped in a line break and an
  // ideographic space, which must be trimmed. "%" and "_" have to match literally: as LIKE
  // wildcards they would match nearly every row. "李四说" finds nothing although "李四" is an owner,
  // since the text must occur as a whole.
  const Case cases[] = {
      {"张",
       all,
       {"MA|张三说预算|产品线|title|张三说预算", "MB|周会|产品线|note|会上张三说明天交付 其余照旧_v2",
        "MC|复盘|产品线|outline|张三的计划 下周上线", "MD|评审|产品线|transcript@12000|张三说好的",
        "MG|张伟的会|产品线|title|张伟的会"},
       zhangTodos,
       zhangCards,
       zhangSanPeople + QStringList{"PC|产品线|张伟||张伟   "}},
      {"张",
       titleAndTranscript,
       {"MA|张三说预算|产品线|title|张三说预算", "MB|周会|产品线|transcript@2000|张三确认",
        "MD|评审|产品线|transcript@12000|张三说好的", "MG|张伟的会|产品线|title|张伟的会"},
       zhangTodos,
       zhangCards,
       zhangSanPeople + QStringList{"PC|产品线|张伟||张伟   "}},
      {" \n张三\u3000",
       all,
       {"MA|张三说预算|产品线|title|张三说预算", "MB|周会|产品线|note|会上张三说明天交付 其余照旧_v2",
        "MC|复盘|产品线|outline|张三的计划 下周上线", "MD|评审|产品线|transcript@12000|张三说好的"},
       zhangTodos,
       zhangCards,
       zhangSanPeople},
      {"张三",
       titleAndTranscript,
       {"MA|张三说预算|产品线|title|张三说预算", "MB|周会|产品线|transcript@2000|张三确认",
        "MD|评审|产品线|transcript@12000|张三说好的"},
       zhangTodos,
       zhangCards,
       zhangSanPeople},
      {"张三说",
       all,
       {"MA|张三说预算|产品线|title|张三说预算", "MB|周会|产品线|note|会上张三说明天交付 其余照旧_v2",
        "MC|复盘|产品线|outline|张三说结论 ", "MD|评审|产品线|transcript@12000|张三说好的"},
       {"T5|产品线|整理||整理  问张三说法"},
       zhangCards,
       {}},
      {"张三说",
       titleAndTranscript,
       {"MA|张三说预算|产品线|title|张三说预算", "MD|评审|产品线|transcript@12000|张三说好的"},
       {"T5|产品线|整理||整理  问张三说法"},
       zhangCards,
       {}},
      {"%", all, {"ME|增长 50%|产品线|title|增长 50%"}, {"T2|产品线|进度到 50%|王五|进度到 50% 王五 "}, {}, {}},
      {"%", titleAndTranscript, {"ME|增长 50%|产品线|title|增长 50%"}, {"T2|产品线|进度到 50%|王五|进度到 50% 王五 "}, {}, {}},
      {"_",
       all,
       {"MB|周会|产品线|note|会上张三说明天交付 其余照旧_v2", "ME|增长 50%|产品线|transcript@0|路径 C:\\temp 与 a_b"},
       {},
       zhangCards,
       {}},
      {"_", titleAndTranscript, {"ME|增长 50%|产品线|transcript@0|路径 C:\\temp 与 a_b"}, {}, zhangCards, {}},
      {"\\",
       all,
       {"MC|复盘|产品线|outline|开场 欢迎 见 C:\\docs", "ME|增长 50%|产品线|transcript@0|路径 C:\\temp 与 a_b"},
       {},
       {"C2|产品线|路径|问答|路径 放在 D:\\data "},
       {}},
      {"\\",
       titleAndTranscript,
       {"ME|增长 50%|产品线|transcript@0|路径 C:\\temp 与 a_b"},
       {},
       {"C2|产品线|路径|问答|路径 放在 D:\\data "},
       {}},
      {"a_", all, {"ME|增长 50%|产品线|transcript@0|路径 C:\\temp 与 a_b"}, {}, zhangCards, {}},
      {"李四说", all, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.query),
                                                c.scope == all ? "all" : "titleAndTranscript")
                     .toStdString());
    const SearchResults results = s_database->search(QString::fromUtf8(c.query), c.scope);
    EXPECT_EQ(meetingTexts(results.meetings), c.meetings);
    EXPECT_EQ(libraryTexts(results.todos), c.todos);
    EXPECT_EQ(libraryTexts(results.cards), c.cards);
    EXPECT_EQ(libraryTexts(results.people), c.people);
    // isEmpty() must be true only when all four lists are empty; "李四说" is the case that makes it
    // so.
    EXPECT_EQ(results.isEmpty(), c.meetings.isEmpty() && c.todos.isEmpty() && c.cards.isEmpty() &&
                                     c.people.isEmpty());
  }
}

TEST_F(MeetingAndLibrarySearch, ReportsTimesAndKindsOfTheRowsFound) {
  const SearchResults results = s_database->search("张三说", MeetingSearchScope::all);
  ASSERT_EQ(results.meetings.size(), 4);
  EXPECT_EQ(results.meetings[0].startedAt, utc("2025-03-10 09:00:00.000"));
  EXPECT_EQ(results.meetings[0].projectID, "P");
  ASSERT_EQ(results.todos.size(), 1);
  EXPECT_EQ(results.todos[0].kind, LibrarySearchKind::todo);
  EXPECT_EQ(results.todos[0].updatedAt, fixtureInstant().addSecs(3));
  EXPECT_EQ(results.todos[0].projectID, "P");
  ASSERT_EQ(results.cards.size(), 1);
  EXPECT_EQ(results.cards[0].kind, LibrarySearchKind::card);
  const SearchResults person = s_database->search("小张", MeetingSearchScope::all);
  ASSERT_EQ(person.people.size(), 1);
  EXPECT_EQ(person.people[0].kind, LibrarySearchKind::person);
  EXPECT_EQ(person.people[0].updatedAt, fixtureInstant().addSecs(1));
}

// A text of white space alone reads nothing: not even a missing table is noticed.
TEST(SearchStore, AnEmptyTextFindsNothingWithoutReadingAndAFailedReadIsThrown) {
  // The meeting would match "张三", and the renamed table makes a read of ftsCard fail. An empty
  // result for white space therefore shows that the search stopped before reading.
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "张三说");
    tx.executeScript("ALTER TABLE ftsCard RENAME TO ftsCardGone");
  });
  for (const char* query : {"", " \t", "\n\r\u2028\u3000"}) {
    SCOPED_TRACE(query);
    EXPECT_TRUE(database->search(QString::fromUtf8(query), MeetingSearchScope::all).isEmpty());
  }
  EXPECT_THROW((void)database->search("张三", MeetingSearchScope::all), DatabaseError);

  // The stream follows the same rule: blank text delivers an empty list as its first value. For
  // real text the failure surfaces when the value is taken, not when observeSearch() is called,
  // which stands outside the EXPECT_THROW.
  auto empty = database->observeSearch(" ");
  EXPECT_EQ(nextValue(empty), QList<MeetingSearchHit>());
  auto failing = database->observeSearch("张三");
  EXPECT_THROW((void)nextValue(failing), DatabaseError);
}

// The 20 meetings started last, ties by id descending; the 20 library items updated last,
// ties by id ascending.
TEST(SearchStore, KeepsTwentyHitsPerList) {
  // Numbers are padded to two digits so that ids sort as text in numeric order and the dates stay
  // well formed.
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write([](Transaction& tx) {
    for (int day = 1; day <= 23; ++day)
      insertMeeting(tx, QStringLiteral("M%1").arg(day, 2, 10, QLatin1Char('0')),
                    QStringLiteral("张三 第%1天").arg(day),
                    QStringLiteral("2025-01-%1 09:00:00.000").arg(day, 2, 10, QLatin1Char('0')));
    // Both share their start time with M23, making a three-way tie at the top and 25 matching
    // meetings in all.
    insertMeeting(tx, "MZ1", "张三 同时", "2025-01-23 09:00:00.000");
    insertMeeting(tx, "MZ2", "张三 同时", "2025-01-23 09:00:00.000");
    for (int n = 1; n <= 24; ++n) {
      TodoRecord todo = todoRow(QStringLiteral("T%1").arg(n, 2, 10, QLatin1Char('0')),
                                ProjectRecord::uncategorizedID(), "找张三");
      todo.updatedAt = fixtureInstant().addSecs(std::min(n, 20));
      insertRecord(tx, todo);
    }
  });
  QStringList meetings;
  for (const MeetingSearchHit& hit : database->search("张三", MeetingSearchScope::all).meetings)
    meetings << hit.meetingID;
  // Three tied meetings plus days 22 down to 6 make 3 + 17 = 20, so M05 and older drop out.
  QStringList expectedMeetings{"MZ2", "MZ1", "M23"};
  for (int day = 22; day >= 6; --day)
    expectedMeetings << QStringLiteral("M%1").arg(day, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(meetings, expectedMeetings);

  QStringList todos;
  for (const LibrarySearchHit& hit : database->search("张三", MeetingSearchScope::all).todos)
    todos << hit.id;
  QStringList expectedTodos{"T20", "T21", "T22", "T23", "T24"};
  for (int n = 19; n >= 5; --n)
    expectedTodos << QStringLiteral("T%1").arg(n, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(todos, expectedTodos);
}

TEST(SearchStore, CutsSnippetsAroundTheFirstMatchOnOneLine) {
  DatabaseFolder folder;
  const auto database = folder.open();
  const QString before = QString(30, u'前');
  const QString after = QString(30, u'后');
  database->write([&](Transaction& tx) {
    insertMeeting(tx, "M1", "周会");
    insertRecordingAndChunk(tx, "M1", "C1");
    // The match sits between long runs of text and next to both kinds of line break, so cutting
    // and joining into one line are tested together.
    insertSegment(tx, "S1", "M1", "C1", 0, before + "\r\n张三说\n" + after);
    insertMeeting(tx, "M2", QString(50, u'题') + "ABC");
  });
  const auto hits = database->search("张三", MeetingSearchScope::all).meetings;
  ASSERT_EQ(hits.size(), 1);
  // Twenty characters are kept on each side of "张三", counted after a line break has become one
  // space. Before it stand 19 "前" and a space; after it "说", a space and 18 "后". An ellipsis marks
  // each cut end.
  EXPECT_EQ(hits[0].snippet, "…" + QString(19, u'前') + " 张三说 " + QString(18, u'后') + "…");
  // Found ignoring case; the snippet is cut from the start of the title.
  const auto titled = database->search("abc", MeetingSearchScope::all).meetings;
  ASSERT_EQ(titled.size(), 1);
  // The text ends with the match, so there is no ellipsis behind it, and the title's own capitals
  // are kept.
  EXPECT_EQ(titled[0].snippet, "…" + QString(20, u'题') + "ABC");
}

// Each commit is followed by exactly one nextValue(), so every step checks the list that this
// commit caused. The first value has to be taken before the first commit, as it shows the state at
// the start.
TEST(SearchStore, FollowsCommitsToMeetingsTranscriptsAndProjects) {
  DatabaseFolder folder;
  const auto database = folder.open();
  database->write([](Transaction& tx) {
    insertRecord(tx, projectRow("P", "产品线"));
    insertMeetingInProject(tx, "M1", "张三说", "P", "2025-03-01 09:00:00.000");
    insertMeetingInProject(tx, "M2", "周会", "P", "2025-03-02 09:00:00.000");
    insertRecordingAndChunk(tx, "M2", "C2");
    insertNoteVersion(tx, "N2", "M2", "张三说", true); // notes are not searched by the stream
  });
  auto stream = database->observeSearch(" 张三 ");
  // value() throws if the stream delivered nothing, so a missing update fails the test instead of
  // passing as an empty list.
  const auto ids = [](const std::optional<QList<MeetingSearchHit>>& hits) {
    QStringList texts;
    for (const MeetingSearchHit& hit : hits.value())
      texts << hit.meetingID + "|" + hit.projectName + "|" + placeText(hit.place);
    return texts;
  };
  EXPECT_EQ(ids(nextValue(stream)), QStringList{"M1|产品线|title"});
  // M2 now matches through its transcript and goes ahead of M1 because it started a day later.
  database->write([](Transaction& tx) { insertSegment(tx, "S1", "M2", "C2", 7000, "问张三"); });
  EXPECT_EQ(ids(nextValue(stream)), (QStringList{"M2|产品线|transcript@7000", "M1|产品线|title"}));
  // Only the project is changed here, yet the hits show its name, so the stream has to watch
  // projects as well as meetings and segments.
  database->updateProject("P", "平台", "", fixtureInstant());
  EXPECT_EQ(ids(nextValue(stream)), (QStringList{"M2|平台|transcript@7000", "M1|平台|title"}));
  database->write([](Transaction& tx) {
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M1'", someInstant);
  });
  EXPECT_EQ(ids(nextValue(stream)), QStringList{"M2|平台|transcript@7000"});
}

// The expected values are the trimmed text, the pattern with "%" at both ends, and a flag that is
// true in the cases where a character had to be escaped.
TEST(SearchStore, PreparesTheLikePattern) {
  struct Case {
    const char* text;
    std::optional<SearchQuery> expected;
  };
  // A backslash goes before each "%", "_" and "\" of the text, so 50% becomes %50\%% with only the
  // outer signs acting as wildcards. The escapes themselves must not be escaped again: a_b gives a
  // single backslash, while the one typed in C:\%_ is doubled. Text of white space alone gives no
  // query.
  const Case cases[] = {
      {"  张三 \n", SearchQuery{"张三", "%张三%", false}},
      {"50%", SearchQuery{"50%", "%50\\%%", true}},
      {"a_b", SearchQuery{"a_b", "%a\\_b%", true}},
      {"C:\\%_", SearchQuery{"C:\\%_", "%C:\\\\\\%\\_%", true}},
      {"\t\u2029", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SearchQuery::prepare(QString::fromUtf8(c.text)), c.expected);
  }
}
