#include "StoreTestSupport.h"

#include "TovCore/Outline/OutlineState.h"
#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Errors/ReplacementStoreError.h"
#include "TovStore/Values/ReplacementUndo.h"
#include "TovStore/Values/StoredOutline.h"

#include <functional>

namespace tov {
namespace {

using namespace test;

const QList<ReplacementRule> corrections{{"机器学系", "机器学习"}, {"deep seek", "DeepSeek"}};

struct SegmentRow {
  const char* id;
  const char* text;
};

// Three meetings of project A: M1 with notes, transcript and outline, M2 with notes and a
// transcript without the wrong forms, M3 with transcript and outline but no notes. MD of A
// is deleted and MB belongs to project B; both hold the wrong forms too.
class ReplacementStore : public ::testing::Test {
protected:
  void SetUp() override {
    database = folder.open();
    database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "周会", "A", "2025-03-01 09:00:00.000");
      insertMeetingInProject(tx, "M2", "复盘", "A", "2025-03-02 09:00:00.000");
      insertMeetingInProject(tx, "M3", "评审", "A", "2025-03-03 09:00:00.000");
      insertMeetingInProject(tx, "MD", "已删", "A", "2025-03-04 09:00:00.000");
      insertMeetingInProject(tx, "MB", "乙会", "B", "2025-03-05 09:00:00.000");
      const struct {
        const char* meeting;
        std::initializer_list<SegmentRow> segments;
      } transcripts[] = {
          {"M1",
           {{"S11", "我们用机器学系做预测"},
            {"S12", "今天天气不错"},
            {"S13", "deep seek 和机器学系都提到了"}}},
          {"M2", {{"S21", "没有相关内容"}}},
          {"M3", {{"S31", "机器学系"}}},
          {"MD", {{"SD1", "机器学系"}}},
          {"MB", {{"SB1", "机器学系"}}},
      };
      for (const auto& transcript : transcripts) {
        const QString meeting = QString::fromUtf8(transcript.meeting);
        insertRecordingAndChunk(tx, meeting, meeting + "-C");
        qint64 startMs = 0;
        for (const SegmentRow& segment : transcript.segments)
          insertSegment(tx, segment.id, meeting, meeting + "-C", startMs += 1000,
                        QString::fromUtf8(segment.text));
      }
    });
    m1Note = note("M1", "## 纪要\n机器学系项目进展顺利。");
    m2Note = note("M2", "机器学系");
    note("MB", "机器学系");
    outline("M1", {{.id = "N1",
                    .title = "机器学系路线",
                    .anchorMs = 1000,
                    .children = {"deep seek 评估", "预算"}},
                   {.id = "N2", .title = "其他", .anchorMs = std::nullopt, .children = {"无"}}});
    outline("M3", {{.id = "N3", .title = "deep seek", .anchorMs = 2000, .children = {}}});
    database->write([](Transaction& tx) {
      tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'MD'", someInstant);
    });
  }

  NoteVersionRecord note(const QString& meetingID, const QString& body) const {
    return database->saveNoteVersion({.meetingID = meetingID,
                                      .source = NoteSource::automatic,
                                      .jobID = std::nullopt,
                                      .basedOnVersionID = std::nullopt,
                                      .form = NoteForm::detailed,
                                      .detailLevel = DetailLevel::concise,
                                      .modelName = "model-a",
                                      .body = body,
                                      .promptTemplateName = QString("模板")},
                                     instant(1));
  }
  void outline(const QString& meetingID, const QList<OutlineNode>& nodes) const {
    OutlineState state = OutlineState::empty();
    state.nodes = nodes;
    database->saveOutline(meetingID, state, OutlineStatus::complete, "", std::nullopt, "m",
                          instant(1));
  }
  QString segmentText(const QString& id) const {
    return database->read([&](Transaction& tx) {
      return scalarText(tx, "SELECT text FROM segment WHERE id = ?", id);
    });
  }
  QList<OutlineNode> nodes(const QString& meetingID) const {
    return database->fetchStoredOutline(meetingID).value().state.nodes;
  }
  std::optional<NoteVersionRecord> currentNote(const QString& meetingID) const {
    return database->fetchCurrentNoteVersion(meetingID);
  }
  NoteVersionRecord version(const QString& id) const {
    return database->read(
        [&](Transaction& tx) { return fetchRecord<NoteVersionRecord>(tx, id).value(); });
  }
  // The texts a replacement touches, for comparing whole states.
  QStringList texts() const {
    return database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT id, text FROM segment ORDER BY id") +
             rowTexts(tx, "SELECT id, isCurrent, deletedAt IS NOT NULL, body FROM noteVersion "
                          "ORDER BY meetingID, createdAt, id") +
             rowTexts(tx, "SELECT nodeID, title, childrenJSON, anchorMs FROM outlineNode "
                          "ORDER BY meetingID, ordinal") +
             rowTexts(tx, "SELECT id, ownerText FROM todo ORDER BY id") +
             rowTexts(tx, "SELECT id, holder FROM learningCard ORDER BY id");
    });
  }
  ReplacementUndo applyCorrections(const QStringList& meetingIDs) const {
    return database->applyReplacements(meetingIDs, corrections, {}, NoteSource::correction,
                                       std::nullopt, instant(10));
  }

  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database;
  NoteVersionRecord m1Note, m2Note;
};

TEST_F(ReplacementStore, ThePreviewCountsWhatACorrectionWouldReplaceInEachMeeting) {
  struct Case {
    const char* meeting;
    std::int64_t noteHits, segmentHits, outlineHits;
  };
  const Case cases[] = {
      {"M1", 1, 3, 2},  // 机器学系 in the notes; three in the transcript; two in the outline
      {"M2", 1, 0, 0},
      {"M3", 0, 1, 1},  // no notes
      {"MD", 0, 0, 0},  // deleted: no texts
      {"NO-SUCH-MEETING", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meeting);
    const MeetingSyncPlan plan =
        SyncPlanner::plan(database->fetchSyncTexts(c.meeting), corrections, {});
    EXPECT_EQ(plan.noteHits, c.noteHits);
    EXPECT_EQ(plan.segmentHits, c.segmentHits);
    EXPECT_EQ(plan.outlineHits, c.outlineHits);
  }
  const SyncTexts m1 = database->fetchSyncTexts("M1");
  EXPECT_EQ(m1.noteBody, m1Note.body);
  EXPECT_EQ(m1.segments, (QList<SegmentText>{{"S11", "我们用机器学系做预测"},
                                             {"S12", "今天天气不错"},
                                             {"S13", "deep seek 和机器学系都提到了"}}));
  EXPECT_EQ(m1.outline, nodes("M1"));
}

// A correction across the three meetings rewrites segments, current notes and outline
// titles and points, and records each change.
TEST_F(ReplacementStore, ACorrectionAcrossMeetingsRewritesTranscriptsNotesAndOutlines) {
  const QStringList before = texts();
  const ReplacementUndo undo = applyCorrections({"M1", "M2", "M3", "MD", "NO-SUCH-MEETING"});

  EXPECT_EQ(segmentText("S11"), "我们用机器学习做预测");
  EXPECT_EQ(segmentText("S12"), "今天天气不错");
  EXPECT_EQ(segmentText("S13"), "DeepSeek 和机器学习都提到了");
  EXPECT_EQ(segmentText("S31"), "机器学习");
  EXPECT_EQ(segmentText("SD1"), "机器学系");  // deleted meeting
  EXPECT_EQ(segmentText("SB1"), "机器学系");  // not asked for
  EXPECT_EQ(undo.segmentTexts,
            (QList<ReplacementUndo::TextChange>{
                {"S11", "我们用机器学系做预测", "我们用机器学习做预测"},
                {"S13", "deep seek 和机器学系都提到了", "DeepSeek 和机器学习都提到了"},
                {"S31", "机器学系", "机器学习"}}));

  // Each rewritten note is a new current version based on the former one, which stays.
  const NoteVersionRecord m1New = currentNote("M1").value();
  EXPECT_EQ(m1New.body, "## 纪要\n机器学习项目进展顺利。");
  EXPECT_EQ(m1New.source, NoteSource::correction);
  EXPECT_EQ(m1New.basedOnVersionID, m1Note.id);
  EXPECT_EQ(m1New.form, NoteForm::detailed);
  EXPECT_EQ(m1New.detailLevel, DetailLevel::concise);
  EXPECT_EQ(m1New.modelName, "model-a");
  EXPECT_FALSE(m1New.jobID);
  EXPECT_FALSE(m1New.promptTemplateName);
  EXPECT_EQ(m1New.createdAt, instant(10));
  const NoteVersionRecord m1Old = version(m1Note.id);
  EXPECT_FALSE(m1Old.isCurrent);
  EXPECT_FALSE(m1Old.deletedAt);
  EXPECT_EQ(currentNote("M2").value().body, "机器学习");
  EXPECT_EQ(undo.createdVersions,
            (QHash<QString, QString>{{"M1", m1New.id}, {"M2", currentNote("M2")->id}}));
  EXPECT_EQ(undo.previousCurrent, (QHash<QString, QString>{{"M1", m1Note.id}, {"M2", m2Note.id}}));

  // Titles and points change; ids, anchors and order stay.
  EXPECT_EQ(nodes("M1"),
            (QList<OutlineNode>{
                {.id = "N1",
                 .title = "机器学习路线",
                 .anchorMs = 1000,
                 .children = {"DeepSeek 评估", "预算"}},
                {.id = "N2", .title = "其他", .anchorMs = std::nullopt, .children = {"无"}}}));
  EXPECT_EQ(nodes("M3").front().title, "DeepSeek");
  EXPECT_EQ(undo.outlines.value("M1"),
            (QList<ReplacementUndo::NodeChange>{{"N1",
                                                 "机器学系路线",
                                                 {"deep seek 评估", "预算"},
                                                 "机器学习路线",
                                                 {"DeepSeek 评估", "预算"}},
                                                {"N2", "其他", {"无"}, "其他", {"无"}}}));
  EXPECT_EQ(undo.outlines.size(), 2);
  EXPECT_EQ(undo.changedMeetings, (QSet<QString>{"M1", "M2", "M3"}));
  EXPECT_FALSE(undo.isEmpty());

  database->undoReplacements(undo, instant(11));
  QStringList after = texts();
  // The undone versions stay as deleted rows that are not current.
  EXPECT_EQ(after.filter("|0|1|").size(), 2);
  after.removeIf([](const QString& row) { return row.contains("|0|1|"); });
  EXPECT_EQ(after, before);
}

// After the replacement the user edits some of the texts; the undo takes back the rest
// and keeps every edit.
TEST_F(ReplacementStore, UndoRestoresWhatNobodyChangedSinceAndKeepsLaterEdits) {
  const ReplacementUndo undo = applyCorrections({"M1", "M2", "M3"});
  const NoteVersionRecord third = note("M2", "用户重写的纪要");  // now current in M2
  database->write([](Transaction& tx) {
    tx.execute("UPDATE segment SET text = '用户改过的句子' WHERE id = 'S11'");
    tx.execute("UPDATE outlineNode SET title = '用户的标题' WHERE nodeID = 'N3'");
  });

  database->undoReplacements(undo, instant(20));
  EXPECT_EQ(segmentText("S11"), "用户改过的句子");
  EXPECT_EQ(segmentText("S13"), "deep seek 和机器学系都提到了");
  EXPECT_EQ(segmentText("S31"), "机器学系");
  EXPECT_EQ(nodes("M1").front().title, "机器学系路线");
  EXPECT_EQ(nodes("M1").front().children, (QStringList{"deep seek 评估", "预算"}));
  EXPECT_EQ(nodes("M3").front().title, "用户的标题");
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
  EXPECT_EQ(currentNote("M2")->id, third.id);  // the user's choice stays
  for (const QString& created : undo.createdVersions) {
    const NoteVersionRecord undone = version(created);
    EXPECT_EQ(undone.deletedAt, instant(20));
    EXPECT_FALSE(undone.isCurrent);
  }
  EXPECT_FALSE(version(m2Note.id).isCurrent);

  // A second undo finds nothing that still holds what the replacement wrote.
  const QStringList once = texts();
  database->undoReplacements(undo, instant(21));
  EXPECT_EQ(texts(), once);
}

// Meetings are read and planned before they are written. A text changed in between is
// planned again from what it holds then, never overwritten with a stale plan. (A trigger
// on the new note version stands in for an edit that lands between read and write.)
TEST_F(ReplacementStore, TextsChangedBetweenReadAndWriteArePlannedAgain) {
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER editMeanwhile AFTER INSERT ON noteVersion "
               "WHEN new.source = 'correction' BEGIN "
               "UPDATE segment SET text = '用户重写了这句' WHERE id = 'S11'; "
               "UPDATE segment SET text = 'deep seek 还在' WHERE id = 'S13'; "
               "UPDATE outlineNode SET title = '新的机器学系' WHERE nodeID = 'N1'; "
               "END");
  });
  const ReplacementUndo undo = applyCorrections({"M1"});
  EXPECT_EQ(segmentText("S11"), "用户重写了这句");
  EXPECT_EQ(segmentText("S13"), "DeepSeek 还在");
  EXPECT_EQ(undo.segmentTexts,
            (QList<ReplacementUndo::TextChange>{{"S13", "deep seek 还在", "DeepSeek 还在"}}));
  EXPECT_EQ(nodes("M1").front().title, "新的机器学习");
  EXPECT_EQ(undo.outlines.value("M1").front().oldTitle, "新的机器学系");
}

// A segment deleted between read and write keeps its text; a meeting deleted meanwhile
// keeps all of its segments.
TEST_F(ReplacementStore, RowsDeletedBetweenReadAndWriteAreLeftAsTheyAre) {
  const struct {
    const char* name;
    const char* deletion;
    QList<ReplacementUndo::TextChange> changed;
  } cases[] = {
      {"segment", "UPDATE segment SET deletedAt = new.createdAt WHERE id = 'S13'",
       {{"S11", "我们用机器学系做预测", "我们用机器学习做预测"}}},
      {"meeting", "UPDATE meeting SET deletedAt = new.createdAt WHERE id = 'M1'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database->write([&](Transaction& tx) {
      tx.execute("DROP TRIGGER IF EXISTS deleteMeanwhile");
      tx.execute(QString("CREATE TRIGGER deleteMeanwhile AFTER INSERT ON noteVersion "
                         "WHEN new.source = 'correction' BEGIN %1; END")
                     .arg(c.deletion));
    });
    const ReplacementUndo undo = applyCorrections({"M1"});
    EXPECT_EQ(undo.segmentTexts, c.changed);
    EXPECT_EQ(segmentText("S13"), "deep seek 和机器学系都提到了");
    database->undoReplacements(undo, instant(30));
    database->write([](Transaction& tx) {
      tx.execute("UPDATE segment SET deletedAt = NULL");
      tx.execute("UPDATE meeting SET deletedAt = NULL");
    });
  }
}

TEST_F(ReplacementStore, AMeetingWithoutHitsOrRulesIsLeftOut) {
  const QStringList before = texts();
  EXPECT_EQ(database->applyReplacements({"M1", "M2", "M3"}, {}, {}, NoteSource::correction,
                                        std::nullopt, instant(10)),
            ReplacementUndo{});
  EXPECT_EQ(database->applyReplacements({"M2", "M3"}, {{"天气", "气候"}}, {},
                                        NoteSource::nameUpdate, std::nullopt, instant(10)),
            ReplacementUndo{});
  EXPECT_EQ(texts(), before);
  // A protected term holds its occurrences back.
  const ReplacementUndo undo =
      database->applyReplacements({"M1"}, {{"机器学系", "机器学习"}}, {"机器学系路线"},
                                  NoteSource::correction, std::nullopt, instant(11));
  EXPECT_EQ(nodes("M1").front().title, "机器学系路线");
  EXPECT_EQ(segmentText("S11"), "我们用机器学习做预测");
  EXPECT_FALSE(undo.outlines.contains("M1"));
}

TEST_F(ReplacementStore, NamingAMeetingTwiceIsRefusedBeforeAnythingIsWritten) {
  const QStringList before = texts();
  expectErrorCase(ReplacementStoreErrorCase::invalidPlan, [&] {
    applyCorrections({"M1", "M3", "M1"});
  });
  EXPECT_EQ(texts(), before);
}

// The replacement writes meeting by meeting; when a later write fails, what the earlier
// ones changed is taken back before the error is reported.
TEST_F(ReplacementStore, AFailedWriteLeavesNoMeetingChanged) {
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER failOnS31 BEFORE UPDATE OF text ON segment WHEN old.id = 'S31' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  });
  QStringList before = texts();
  EXPECT_THROW(applyCorrections({"M1", "M2", "M3"}), DatabaseError);
  QStringList after = texts();
  EXPECT_EQ(after.filter("|0|1|").size(), 2);  // the versions made for M1 and M2, deleted
  after.removeIf([](const QString& row) { return row.contains("|0|1|"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
}

// A write fails, and so does putting back a segment an earlier write changed (the same
// disk trouble): the replacement says that its changes are still there, and the next start,
// once the disk is well again, takes back every one of them.
TEST_F(ReplacementStore, ChangesThatCouldNotBeTakenBackAreTakenBackAtTheNextStart) {
  const QStringList before = texts();
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER failOnS31 BEFORE UPDATE OF text ON segment WHEN old.id = 'S31' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    tx.execute("CREATE TRIGGER failPuttingS11Back BEFORE UPDATE OF text ON segment "
               "WHEN old.id = 'S11' AND new.text = '我们用机器学系做预测' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  });
  expectErrorCase(ReplacementStoreErrorCase::takeBackPending,
                  [&] { applyCorrections({"M1", "M2", "M3"}); });
  EXPECT_EQ(segmentText("S11"), "我们用机器学习做预测");

  database->write([](Transaction& tx) {
    tx.execute("DROP TRIGGER failOnS31");
    tx.execute("DROP TRIGGER failPuttingS11Back");
  });
  database.reset();
  database = folder.open();
  EXPECT_EQ(database->recoverReplacementRuns(instant(12)), std::nullopt);
  QStringList after = texts();
  EXPECT_EQ(after.filter("|0|1|").size(), 2);  // the versions made for M1 and M2, deleted
  after.removeIf([](const QString& row) { return row.contains("|0|1|"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
  EXPECT_EQ(currentNote("M2")->id, m2Note.id);
  // Nothing is left to take back at a later start.
  EXPECT_EQ(database->recoverReplacementRuns(instant(13)), std::nullopt);
}

// A replacement that completed is handed over once at the next start, as its undo; an undo
// cut short is finished there.
TEST_F(ReplacementStore, TheNextStartHandsOverACompletedReplacementAndFinishesAnUndo) {
  const ReplacementUndo undo = applyCorrections({"M1", "M2", "M3"});
  const QStringList applied = texts();
  database.reset();
  database = folder.open();
  EXPECT_EQ(database->recoverReplacementRuns(instant(12)), undo);
  EXPECT_EQ(database->recoverReplacementRuns(instant(12)), std::nullopt);
  EXPECT_EQ(texts(), applied);

  // The undo fails after its first writes; the next start finishes it.
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER failOnN3 BEFORE UPDATE ON outlineNode WHEN old.nodeID = 'N3' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  });
  EXPECT_THROW(database->undoReplacements(undo, instant(13)), DatabaseError);
  EXPECT_EQ(segmentText("S11"), "我们用机器学系做预测");
  EXPECT_EQ(currentNote("M1")->id, undo.createdVersions.value("M1"));
  database->write([](Transaction& tx) { tx.execute("DROP TRIGGER failOnN3"); });
  database.reset();
  database = folder.open();
  EXPECT_EQ(database->recoverReplacementRuns(instant(14)), std::nullopt);
  EXPECT_EQ(nodes("M3").front().title, "deep seek");
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
  EXPECT_EQ(currentNote("M2")->id, m2Note.id);
}

// An undo works under its replacement's own record, taken over in one write, not under a
// copy of it (with no room for more records it still goes through), and leaves the record
// of a later replacement for the next start to hand over.
TEST_F(ReplacementStore, AnUndoTakesOverItsReplacementsRecordAndLeavesTheOthers) {
  const ReplacementUndo first = applyCorrections({"M1"});
  const ReplacementUndo second = applyCorrections({"M2", "M3"});
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER noRoomForRecords BEFORE INSERT ON replacementStep "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  database->undoReplacements(first, instant(11));
  EXPECT_EQ(segmentText("S11"), "我们用机器学系做预测");
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
  database->write([](Transaction& tx) { tx.execute("DROP TRIGGER noRoomForRecords"); });

  database.reset();
  database = folder.open();
  EXPECT_EQ(database->recoverReplacementRuns(instant(12)), second);
}

// Offering a replacement's undo forgets the records of those offered before it, but not
// one whose undo is running; an offered replacement is not handed over at the next start.
TEST_F(ReplacementStore, AnOfferForgetsTheRecordsOfEarlierOffersButNotOfRunningUndos) {
  const auto runs = [&] {
    return database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT id, state FROM replacementRun ORDER BY createdAt, rowid");
    });
  };
  const ReplacementUndo first = applyCorrections({"M1"});
  database->noteReplacementOffered(first.runID, {}, instant(11));
  const ReplacementUndo second = applyCorrections({"M2"});
  database->noteReplacementOffered(second.runID, {first.runID}, instant(12));
  EXPECT_EQ(runs(), (QStringList{first.runID + "|offered", second.runID + "|offered"}));
  const ReplacementUndo third = applyCorrections({"M3"});
  database->noteReplacementOffered(third.runID, {}, instant(13));
  EXPECT_EQ(runs(), QStringList{third.runID + "|offered"});

  // The undo of a forgotten record has nothing to do; an offered one is still undone.
  database->undoReplacements(second, instant(14));
  EXPECT_EQ(currentNote("M2")->id, second.createdVersions.value("M2"));
  database->undoReplacements(third, instant(15));
  EXPECT_EQ(nodes("M3").front().title, "deep seek");
  EXPECT_EQ(runs(), QStringList());

  database->noteReplacementOffered(applyCorrections({"M3"}).runID, {}, instant(16));
  database.reset();
  database = folder.open();
  EXPECT_EQ(database->recoverReplacementRuns(instant(17)), std::nullopt);
}

// A planned segment whose row is gone by the time it is written refuses the replacement,
// and the meeting's notes and outline, already written, are taken back.
TEST_F(ReplacementStore, APlannedSegmentWithoutRowRefusesTheReplacement) {
  database->write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER removeMeanwhile AFTER INSERT ON noteVersion "
               "WHEN new.source = 'correction' BEGIN DELETE FROM segment WHERE id = 'S13'; END");
  });
  expectErrorCase(ReplacementStoreErrorCase::notFound, [&] { applyCorrections({"M1"}); });
  EXPECT_EQ(segmentText("S11"), "我们用机器学系做预测");
  EXPECT_EQ(nodes("M1").front().title, "机器学系路线");
  EXPECT_EQ(currentNote("M1")->id, m1Note.id);
}

TEST_F(ReplacementStore, TheLibraryTextsOfTheProjectAreRewrittenAndTakenBack) {
  const TodoRecord owned =
      database->createTodo("A", "任务", "李雷", "", {}, "", std::nullopt, "", instant(2));
  const TodoRecord edited =
      database->createTodo("A", "任务二", "李雷和韩梅梅", "", {}, "", std::nullopt, "", instant(2));
  const TodoRecord other =
      database->createTodo("B", "乙任务", "李雷", "", {}, "", std::nullopt, "", instant(2));
  const LearningCardRecord card = database->createLearningCard(
      "A", LearningCardType::opinion, "卡片", "", "李雷", "", {}, std::nullopt, "", instant(2));
  const LibrarySyncRules rename{
      .projectID = "A", .rules = {{"李雷", "李磊"}}, .protectedTerms = {"韩梅梅"}};
  EXPECT_EQ(database->countLibraryReplacements(rename), 3);
  EXPECT_EQ(
      database->countLibraryReplacements(
          {.projectID = "project-uncategorized", .rules = rename.rules, .protectedTerms = {}}),
      0);

  // No meeting has the name; the library part runs all the same.
  const ReplacementUndo undo = database->applyReplacements(
      {"M1", "M2"}, rename.rules, {}, NoteSource::nameUpdate, rename, instant(10));
  EXPECT_TRUE(undo.segmentTexts.isEmpty() && undo.changedMeetings.isEmpty());
  EXPECT_EQ(undo.todoOwners.size(), 2);
  EXPECT_EQ(undo.cardHolders, (QList<ReplacementUndo::TextChange>{{card.id, "李雷", "李磊"}}));
  const auto ownerOf = [&](const QString& id) {
    return database->read([&](Transaction& tx) {
      return scalarText(tx, "SELECT ownerText FROM todo WHERE id = ?", id);
    });
  };
  EXPECT_EQ(ownerOf(owned.id), "李磊");
  EXPECT_EQ(ownerOf(edited.id), "李磊和韩梅梅");
  EXPECT_EQ(ownerOf(other.id), "李雷");

  database->write([&](Transaction& tx) {
    tx.execute("UPDATE todo SET ownerText = '王五' WHERE id = ?", edited.id);
  });
  database->undoReplacements(undo, instant(11));
  EXPECT_EQ(ownerOf(owned.id), "李雷");
  EXPECT_EQ(ownerOf(edited.id), "王五");
  EXPECT_EQ(database->read([&](Transaction& tx) {
    return scalarText(tx, "SELECT holder FROM learningCard WHERE id = ?", card.id);
  }),
            "李雷");
  EXPECT_EQ(
      database->countLibraryReplacements({.projectID = "B", .rules = {}, .protectedTerms = {}}), 0);
}

// An outline node whose points no longer decode counts as having none: it is restored
// only when its title is still the new one and the replacement left it without points.
TEST_F(ReplacementStore, ANodeWithUnreadablePointsIsRestoredOnlyWhereItHadNone) {
  const ReplacementUndo undo = applyCorrections({"M1", "M3"});
  database->write([](Transaction& tx) {
    tx.execute("UPDATE outlineNode SET childrenJSON = 'not json' WHERE nodeID IN ('N1', 'N3')");
  });
  database->undoReplacements(undo, instant(20));
  EXPECT_EQ(nodes("M1").front().title, "机器学习路线");  // had points: left alone
  EXPECT_EQ(nodes("M3").front().title, "deep seek");     // had none: restored
}

TEST_F(ReplacementStore, ScopesListAliveMeetingsLatestFirst) {
  EXPECT_EQ(database->fetchProjectMeetingIDs("A"), (QStringList{"M3", "M2", "M1"}));
  EXPECT_EQ(database->fetchAllMeetingIDs(), (QStringList{"MB", "M3", "M2", "M1"}));
  EXPECT_TRUE(database->fetchProjectMeetingIDs("NO-SUCH-PROJECT").isEmpty());
}

TEST(ReplacementUndoRecord, IsEmptyWithoutAnythingToTakeBack) {
  ReplacementUndo undo;
  EXPECT_TRUE(undo.isEmpty());
  undo.changedMeetings = {"M1"};
  undo.previousCurrent = {{"M1", "V1"}};
  EXPECT_TRUE(undo.isEmpty());
  for (const auto& fill : std::initializer_list<std::function<void(ReplacementUndo&)>>{
           [](ReplacementUndo& u) {
             u.segmentTexts = {{"S", "a", "b"}};
           },
           [](ReplacementUndo& u) {
             u.outlines = {{"M1", {}}};
           },
           [](ReplacementUndo& u) {
             u.createdVersions = {{"M1", "V2"}};
           },
           [](ReplacementUndo& u) {
             u.todoOwners = {{"T", "a", "b"}};
           },
           [](ReplacementUndo& u) {
             u.cardHolders = {{"C", "a", "b"}};
           },
       }) {
    ReplacementUndo filled = undo;
    fill(filled);
    EXPECT_FALSE(filled.isEmpty());
  }
}

} // namespace
} // namespace tov
