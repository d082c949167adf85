/*
 * Checks creating, renaming, listing, deleting and counting projects, and moving a meeting between
 * them, against a real store database. Most tests insert rows with short fixed ids at the fixture
 * instant, run one operation stamped a minute later, and compare a text snapshot of the tables.
 * Since the two times differ, the updatedAt column shows which rows the operation wrote and which
 * it left alone. Refused or failed operations must leave the snapshot identical to the one taken
 * just before.
 */
#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Errors/ProjectStoreError.h"

using namespace tov;
using namespace tov::test;

namespace {

const QString systemID = ProjectRecord::uncategorizedID();
// The time of the operation under test, and its stored text.
const QDateTime projectLater = fixtureInstant().addSecs(60);
// Written out as a literal, so the expected rows also pin the stored format down to the
// milliseconds. It must change together with the 60 second offset above.
const QString laterText = QStringLiteral("2025-03-07 09:06:03.250");

// Keeps the system project's row as it was before the test ran, because its timestamps come from
// the migrations and cannot be written into the expected lists as constants.
class ProjectStore : public StoreTest {
protected:
  // The base SetUp is not called, so m_database has to exist before this runs. The query needs no
  // WHERE clause because the system project is the sole row at this point, and constFirst() relies
  // on there being one.
  void SetUp() override {
    m_systemRow = m_database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT 'project', id, name, updatedAt, deletedAt FROM project")
          .constFirst();
    });
  }

  // Every row of the project, meeting and library tables: table, id, project (or person and
  // meeting), owner, updatedAt, and deletedAt for projects. Ids made by the store (36
  // characters) come after the short ones of the fixture.
  QStringList everything() {
    // One read transaction covers all the queries, so the snapshot shows a single state of the
    // database. The order of the queries is the order the expected lists have to follow.
    return m_database->read([](Transaction& tx) {
      QStringList rows;
      // Sorting by length first keeps the order predictable: by id alone, a generated id starting
      // with "0" would come before "P", and one starting with "Z" after it.
      rows << rowTexts(tx, "SELECT 'project', id, name, updatedAt, deletedAt FROM project ORDER BY length(id), id");
      rows << rowTexts(tx, "SELECT 'meeting', id, projectID, updatedAt FROM meeting ORDER BY length(id), id");
      // These five tables share the columns read here. A table name cannot be a bound parameter,
      // so it is put into the text, and a single arg() call fills both places of %1.
      for (const char* table : {"person", "learningCard", "hotword", "correctionRule", "personIgnore"})
        rows << rowTexts(tx, QStringLiteral("SELECT '%1', id, projectID, updatedAt FROM %1 ORDER BY length(id), id")
                                 .arg(QLatin1String(table)));
      // The owner is included because moving a meeting can reassign or clear it, which the project
      // column alone would not show.
      rows << rowTexts(tx, "SELECT 'todo', id, projectID, ownerPersonID, updatedAt FROM todo ORDER BY length(id), id");
      rows << rowTexts(tx, "SELECT 'mention', id, personID, meetingID, updatedAt FROM personMention "
                           "ORDER BY length(id), id");
      return rows;
    });
  }


  QString m_systemRow;  // as the migrations left it
};

} // namespace

TEST_F(ProjectStore, ListsUserProjectsOldestFirstAndTheSystemProjectLast) {
  // The stream is opened before the first write, so its values start with the untouched list and
  // then cover each change made below.
  auto stream = m_database->observeProjects();
  // This also takes the initial value off the stream. Without it the five reads at the end would
  // be shifted by one against the five changes.
  ASSERT_EQ(nextValue(stream)->size(), 1); // the system project alone

  const ProjectRecord b1 = m_database->createProject("乙", "", projectLater);
  const ProjectRecord b2 = m_database->createProject("丙", "", projectLater); // same time: by id
  // Created after b1 and b2 but with an earlier time, so it comes first only if the list is sorted
  // by creation time and not by insertion.
  const ProjectRecord a = m_database->createProject("甲", "", fixtureInstant());
  const ProjectRecord gone = m_database->createProject("丁", "", fixtureInstant());
  m_database->deleteProject(gone.id, projectLater);

  QStringList expected{a.id, b1.id, b2.id};
  // The store generates the ids, so whether b1 or b2 sorts first differs from run to run. Starting
  // at begin() + 1 leaves a in first place and sorts just the two that share a time.
  std::sort(expected.begin() + 1, expected.end());
  expected << systemID;
  QStringList listed;
  for (const ProjectRecord& project : m_database->fetchProjects())
    listed << project.id;
  EXPECT_EQ(listed, expected);

  // One value per committed change of the table, each the whole list at that point.
  QList<qsizetype> sizes;
  // From one project, the four creations give 2, 3, 4 and 5, and the deletion brings it back to 4.
  // No change may be merged with the next, although nothing was read in between.
  for (int n = 0; n < 5; ++n)
    sizes << nextValue(stream)->size();
  EXPECT_EQ(sizes, (QList<qsizetype>{2, 3, 4, 5, 4}));
}

TEST_F(ProjectStore, StoresTheNameTrimmedAndTheNoteAsGiven) {
  const ProjectRecord created = m_database->createProject(" \t发布计划\u3000\n", "  备注 \n", projectLater);
  EXPECT_EQ(created.name, "发布计划");
  EXPECT_EQ(created.note, "  备注 \n");
  EXPECT_FALSE(created.isSystem);
  // 36 characters is a UUID with its hyphens and without braces. The next check requires its
  // letters to be upper case.
  EXPECT_EQ(created.id.size(), 36);
  EXPECT_EQ(created.id, created.id.toUpper());
  EXPECT_EQ(created.deviceID, "DEVICE-TEST");
  // Reads the row back, so the record returned by createProject is shown to equal what was stored.
  m_database->read([&](Transaction& tx) {
    EXPECT_EQ(fetchRecord<ProjectRecord>(tx, created.id), created);
  });

  // The extra second separates updatedAt from createdAt, which must stay. The empty note is a
  // value that replaces the old one, not a request to keep it.
  m_database->updateProject(created.id, "\n新名字 ", "", projectLater.addSecs(1));
  m_database->read([&](Transaction& tx) {
    const auto renamed = fetchRecord<ProjectRecord>(tx, created.id);
    EXPECT_EQ(renamed->name, "新名字");
    EXPECT_EQ(renamed->note, "");
    EXPECT_EQ(renamed->updatedAt, projectLater.addSecs(1));
    EXPECT_EQ(renamed->createdAt, projectLater);
  });
}

TEST_F(ProjectStore, RefusesEmptyNamesTheSystemProjectAndDeletedProjects) {
  const ProjectRecord kept = m_database->createProject("留下", "", fixtureInstant());
  const ProjectRecord deleted = m_database->createProject("删掉", "", fixtureInstant());
  m_database->deleteProject(deleted.id, fixtureInstant());
  // Taken after the deletion, so the comparison at the end covers just the refused calls.
  const QStringList before = everything();

  using Case = ProjectStoreError::Case;
  expectErrorCase(Case::emptyName, [&] { (void)m_database->createProject(" \n\u3000\t", "n", projectLater); });
  expectErrorCase(Case::emptyName, [&] { m_database->updateProject(kept.id, "\r\n", "n", projectLater); });
  // The name is checked before the project is looked up.
  expectErrorCase(Case::emptyName, [&] { m_database->updateProject(systemID, " ", "n", projectLater); });
  // The name is valid here, so the refusal can come only from the project being the system one.
  expectErrorCase(Case::systemProject, [&] { m_database->updateProject(systemID, "改名", "n", projectLater); });
  expectErrorCase(Case::systemProject, [&] { m_database->deleteProject(systemID, projectLater); });
  // The deleted project still has its row, yet it is answered in the same way as an id that never
  // existed.
  expectErrorCase(Case::notFound, [&] { m_database->updateProject(deleted.id, "复活", "n", projectLater); });
  expectErrorCase(Case::notFound, [&] { m_database->deleteProject(deleted.id, projectLater); });
  expectErrorCase(Case::notFound, [&] { m_database->updateProject("NO-SUCH", "名字", "n", projectLater); });
  expectErrorCase(Case::notFound, [&] { m_database->deleteProject("NO-SUCH", projectLater); });
  EXPECT_EQ(everything(), before);
}

// Everything the project held passes to the systemID project, deleted rows too; global
// hotwords and rules keep their project; an ignore mark the systemID project already has is
// dropped.
TEST_F(ProjectStore, DeletingAProjectHandsEverythingToTheSystemProject) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("P", "发布计划"));
    insertRecord(tx, projectRow("Q", "其他"));
    insertMeetingInProject(tx, "M1", "M1", "P");
    insertMeetingInProject(tx, "M2", "M2", "P");
    // Sets deletedAt alone and leaves updatedAt at the insertion time, so the later time expected
    // for M2 can come only from the move.
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M2'", someInstant);
    // Project Q and its rows are the control group: they must come out with their old project and
    // old time.
    insertMeetingInProject(tx, "M3", "M3", "Q");
    insertRecord(tx, personRow("A", "P", "张三"));
    PersonRecord deletedPerson = personRow("D", "P", "李四");
    deletedPerson.deletedAt = fixtureInstant();
    insertRecord(tx, deletedPerson);
    insertRecord(tx, personRow("B", "Q", "王五"));
    insertRecord(tx, todoRow("T1", "P", "定预算"));
    insertRecord(tx, cardRow("C1", "P", "先对齐"));
    insertRecord(tx, hotwordRow("H1", "P", false, "预算"));
    insertRecord(tx, hotwordRow("H2", "P", true, "全局词"));
    insertRecord(tx, ruleRow("R1", "P", false, "预酸"));
    insertRecord(tx, ruleRow("R2", "P", true, "全局错"));
    // I0 and I1 carry the same name, so moving I1 would give the system project that name twice;
    // I1 is dropped and I0 keeps its old time. I2 has no counterpart there and moves.
    insertRecord(tx, ignoreRow("I0", systemID, "张三"));
    insertRecord(tx, ignoreRow("I1", "P", "张三"));
    insertRecord(tx, ignoreRow("I2", "P", "赵六"));
  });

  m_database->deleteProject("P", projectLater);

  const QString at = someInstant;
  const QString now = laterText;
  // P itself stays as a row with deletedAt set. Rows that moved carry the new time, while Q's
  // rows, the global H2 and R2, and I0 keep the old one. I1 is absent.
  EXPECT_EQ(everything(),
            (QStringList{
                "project|P|发布计划|" + now + "|" + now,
                "project|Q|其他|" + at + "|NULL",
                m_systemRow,
                "meeting|M1|" + systemID + "|" + now,
                "meeting|M2|" + systemID + "|" + now,
                "meeting|M3|Q|" + at,
                "person|A|" + systemID + "|" + now,
                "person|B|Q|" + at,
                "person|D|" + systemID + "|" + now,
                "learningCard|C1|" + systemID + "|" + now,
                "hotword|H1|" + systemID + "|" + now,
                "hotword|H2|P|" + at,
                "correctionRule|R1|" + systemID + "|" + now,
                "correctionRule|R2|P|" + at,
                "personIgnore|I0|" + systemID + "|" + at,
                "personIgnore|I2|" + systemID + "|" + now,
                "todo|T1|" + systemID + "|NULL|" + now,
            }));
  EXPECT_TRUE(m_database->fetchProjects().constLast().isSystem);
  // Q and the system project remain: a deleted project keeps its row but leaves the list.
  EXPECT_EQ(m_database->fetchProjects().size(), 2);
}

// A statement failing half-way through a deletion leaves every table as it was.
TEST_F(ProjectStore, AFailedDeletionChangesNothing) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("P", "发布计划"));
    insertMeetingInProject(tx, "M1", "M1", "P");
    insertRecord(tx, personRow("A", "P", "张三"));
    // The person and the ignore mark give the other steps of the deletion something to change, so
    // a partly committed deletion would show in the snapshot.
    insertRecord(tx, ignoreRow("I1", "P", "张三"));
    // The meetings move last but one: make that step fail.
    tx.executeScript("CREATE TRIGGER refuseMove BEFORE UPDATE OF projectID ON meeting "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const QStringList before = everything();
  // RAISE(ABORT) undoes just the statement that hit the trigger. Whatever ran before it is
  // restored only if the whole deletion is one transaction. The failure surfaces as DatabaseError,
  // not as a ProjectStoreError.
  EXPECT_THROW(m_database->deleteProject("P", projectLater), DatabaseError);
  EXPECT_EQ(everything(), before);
}

TEST_F(ProjectStore, CountsWhatADeletionOrAMoveWouldCarry) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("P", "发布计划"));
    insertRecord(tx, projectRow("Q", "其他"));
    insertMeetingInProject(tx, "M", "M", "P");
    insertMeetingInProject(tx, "M2", "M2", "P");
    insertRecord(tx, personRow("A", "P", "张三"));     // mentioned in M
    insertRecord(tx, personRow("B", "P", "李四"));     // not mentioned
    PersonRecord gone = personRow("G", "P", "王五");   // mentioned, but deleted
    gone.deletedAt = fixtureInstant();
    insertRecord(tx, gone);
    insertRecord(tx, personRow("X", "Q", "赵六"));     // mentioned, other project
    // Of the three mentions in M only A's counts, since the person must be alive and belong to the
    // meeting's own project.
    insertRecord(tx, mentionRow("MA", "A", "M"));
    insertRecord(tx, mentionRow("MG", "G", "M"));
    insertRecord(tx, mentionRow("MX", "X", "M"));
    TodoRecord fromM = todoRow("T1", "P", "定预算");
    fromM.sourceMeetingID = "M";
    insertRecord(tx, fromM);
    // A copy of T1 that differs in id and deletion alone, so nothing but deletedAt can keep it out
    // of both counts.
    TodoRecord deletedTodo = fromM;
    deletedTodo.id = "T2";
    deletedTodo.deletedAt = fixtureInstant();
    insertRecord(tx, deletedTodo);
    TodoRecord fromOther = todoRow("T3", "P", "别的");
    fromOther.sourceMeetingID = "M2";
    insertRecord(tx, fromOther);
    LearningCardRecord card = cardRow("C1", "P", "先对齐");
    card.sourceMeetingID = "M";
    insertRecord(tx, card);
    HotwordRecord own = hotwordRow("H1", "P", false, "预算");
    own.sourceMeetingID = "M";
    insertRecord(tx, own);
    // Global entries are treated differently by the two counts: left out for the project, but
    // included for the meeting they came from.
    HotwordRecord global = hotwordRow("H2", "P", true, "全局词");
    global.sourceMeetingID = "M";
    insertRecord(tx, global);
    CorrectionRuleRecord globalRule = ruleRow("R1", "P", true, "全局错");
    globalRule.sourceMeetingID = "M";
    insertRecord(tx, globalRule);
    // Comes from M but belongs to Q, so the meeting count has to match the project as well as the
    // source meeting.
    CorrectionRuleRecord elsewhere = ruleRow("R2", "Q", false, "别处");
    elsewhere.sourceMeetingID = "M";
    insertRecord(tx, elsewhere);
  });

  // People A, B; todos T1, T3; card C1; own hotword H1. Not: deleted G and T2, globals.
  EXPECT_EQ(m_database->countProjectContent("P"), 6);
  // T1, C1, H1, the global H2 and R1 of project P, and the mention of A. Not: T2 (deleted),
  // T3 (other meeting), R2 (other project), G (deleted), X (other project).
  EXPECT_EQ(m_database->countMeetingContent("M"), 6);
  // Counting for an unknown id gives zero, whereas deleting or moving with one is refused with
  // notFound.
  EXPECT_EQ(m_database->countMeetingContent("NO-SUCH"), 0);
  EXPECT_EQ(m_database->countProjectContent("NO-SUCH"), 0);
}

TEST_F(ProjectStore, MovingAMeetingToItsOwnProjectOrAloneTouchesOnlyWhatItMust) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("P", "发布计划"));
    insertRecord(tx, projectRow("Q", "其他"));
    insertMeetingInProject(tx, "M", "M", "P");
    insertRecord(tx, personRow("A", "P", "张三"));
    insertRecord(tx, mentionRow("MA", "A", "M"));
    TodoRecord todo = todoRow("T1", "P", "定预算");
    todo.sourceMeetingID = "M";
    insertRecord(tx, todo);
  });
  const QStringList before = everything();
  // The target is the project the meeting is already in. With or without its library nothing is
  // written, not even updatedAt, although a later time is passed.
  m_database->moveMeetingToProject("M", "P", true, projectLater);
  m_database->moveMeetingToProject("M", "P", false, projectLater);
  EXPECT_EQ(everything(), before);

  m_database->moveMeetingToProject("M", "Q", false, projectLater);
  QStringList expected = before;
  // replaceInStrings looks at every entry, so the search text includes table, id, project and time
  // to match the one meeting row.
  expected.replaceInStrings("meeting|M|P|" + someInstant, "meeting|M|Q|" + laterText);
  EXPECT_EQ(everything(), expected);
}

TEST_F(ProjectStore, RefusesAMoveOfAMissingMeetingOrIntoAMissingOrDeletedProject) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("P", "发布计划"));
    ProjectRecord deleted = projectRow("D", "删掉");
    deleted.deletedAt = fixtureInstant();
    insertRecord(tx, deleted);
    insertMeetingInProject(tx, "M", "M", "P");
  });
  const QStringList before = everything();
  using Case = ProjectStoreError::Case;
  // Each call has one thing wrong: here the target P exists and the meeting does not, and in the
  // next two M exists and the target is missing or deleted.
  expectErrorCase(Case::notFound, [&] { m_database->moveMeetingToProject("NO-SUCH", "P", true, projectLater); });
  expectErrorCase(Case::notFound, [&] { m_database->moveMeetingToProject("M", "NO-SUCH", true, projectLater); });
  expectErrorCase(Case::notFound, [&] { m_database->moveMeetingToProject("M", "D", false, projectLater); });
  EXPECT_EQ(everything(), before);
}

// Person A is mentioned only in the moved meeting and moves along; B is mentioned in another
// meeting too, so B stays and a copy of B in the target takes over the moved meeting's
// mention and the moved todo B owned. A todo left behind that A owned loses its owner.
TEST_F(ProjectStore, MovingAMeetingWithItsLibraryMovesOrCopiesItsPeople) {
  m_database->write([&](Transaction& tx) {
    insertRecord(tx, projectRow("OLD", "旧项目"));
    insertRecord(tx, projectRow("NEW", "新项目"));
    insertMeetingInProject(tx, "M", "M", "OLD");
    insertMeetingInProject(tx, "M2", "M2", "OLD");
    insertRecord(tx, personRow("A", "OLD", "张三"));
    // B gets a value in each descriptive field, so the checks on the copy can tell whether one was
    // left behind.
    PersonRecord b = personRow("B", "OLD", "李四");
    b.aliases = {"老李"};
    b.role = "产品";
    b.organization = "研发部";
    b.note = "负责发布";
    insertRecord(tx, b);
    insertRecord(tx, mentionRow("MA", "A", "M"));
    insertRecord(tx, mentionRow("MB", "B", "M"));
    insertRecord(tx, mentionRow("MB2", "B", "M2"));
    TodoRecord movedOwnedByB = todoRow("T1", "OLD", "定预算");
    movedOwnedByB.sourceMeetingID = "M";
    movedOwnedByB.ownerPersonID = "B";
    insertRecord(tx, movedOwnedByB);
    // T2 stays in OLD while its owner A leaves, so its owner is cleared and it gets the new time
    // although it does not move.
    TodoRecord stayingOwnedByA = todoRow("T2", "OLD", "写周报");
    stayingOwnedByA.sourceMeetingID = "M2";
    stayingOwnedByA.ownerPersonID = "A";
    insertRecord(tx, stayingOwnedByA);
    // T3 comes from no meeting and B remains in OLD, so neither its owner nor its time may change.
    TodoRecord stayingOwnedByB = todoRow("T3", "OLD", "订会议室");
    stayingOwnedByB.ownerPersonID = "B";
    insertRecord(tx, stayingOwnedByB);
    LearningCardRecord card = cardRow("C1", "OLD", "先对齐");
    card.sourceMeetingID = "M";
    insertRecord(tx, card);
    HotwordRecord own = hotwordRow("H1", "OLD", false, "预算");
    own.sourceMeetingID = "M";
    insertRecord(tx, own);
    HotwordRecord global = hotwordRow("H2", "OLD", true, "全局词");
    global.sourceMeetingID = "M";
    insertRecord(tx, global);
    CorrectionRuleRecord rule = ruleRow("R1", "OLD", false, "预酸");
    rule.sourceMeetingID = "M";
    insertRecord(tx, rule);
  });

  m_database->moveMeetingToProject("M", "NEW", true, projectLater);

  // The copy's id is generated and unknown to the test, so the copy is found by excluding the two
  // people inserted above.
  const auto copies = m_database->read([](Transaction& tx) {
    return fetchRecordsWhere<PersonRecord>(tx, "id NOT IN ('A', 'B')");
  });
  // An ASSERT, because front() on an empty list would be invalid and the expected rows below need
  // the copy's id.
  ASSERT_EQ(copies.size(), 1);
  const PersonRecord& copy = copies.front();
  EXPECT_EQ(copy.projectID, "NEW");
  EXPECT_EQ(copy.name, "李四");
  EXPECT_EQ(copy.aliases, QStringList{"老李"});
  EXPECT_EQ(copy.role, "产品");
  EXPECT_EQ(copy.organization, "研发部");
  EXPECT_EQ(copy.note, "负责发布");
  // The copy is a new record made at the time of the move; it does not inherit B's creation time.
  EXPECT_EQ(copy.createdAt, projectLater);
  EXPECT_EQ(copy.updatedAt, projectLater);
  EXPECT_EQ(copy.deviceID, "DEVICE-TEST");
  EXPECT_EQ(copy.id.size(), 36);

  const QString at = someInstant;
  const QString now = laterText;
  // A keeps its id when it moves, so mention MA needs no rewrite and keeps its old time. MB now
  // points to the copy and is stamped anew. The global H2 stays in OLD although it came from M.
  EXPECT_EQ(everything(),
            (QStringList{
                "project|NEW|新项目|" + at + "|NULL",
                "project|OLD|旧项目|" + at + "|NULL",
                m_systemRow,
                "meeting|M|NEW|" + now,
                "meeting|M2|OLD|" + at,
                "person|A|NEW|" + now,
                "person|B|OLD|" + at,
                "person|" + copy.id + "|NEW|" + now,
                "learningCard|C1|NEW|" + now,
                "hotword|H1|NEW|" + now,
                "hotword|H2|OLD|" + at,
                "correctionRule|R1|NEW|" + now,
                "todo|T1|NEW|" + copy.id + "|" + now,
                "todo|T2|OLD|NULL|" + now,
                "todo|T3|OLD|B|" + at,
                "mention|MA|A|M|" + at,
                "mention|MB|" + copy.id + "|M|" + now,
                "mention|MB2|B|M2|" + at,
            }));
}
