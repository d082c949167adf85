// Renames and corrections carried into stored meetings through the replacement service,
// over a database file.

#include "TovEngine/ReplacementService.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/ReplacementUndo.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// Exercises how a name or spelling change is spread through stored text. The first tests build
// requests from plain records through static functions, without a database, and check which
// options, protected terms and ids come out. The fixture tests then seed meetings in a database
// file and take the path a change follows: build a request, choose rules from its options, list
// previews, hand those previews to apply, and give the value it returns to undo. Each of those
// tests starts from the rows written in SetUp.
PersonRecord person(const QString& id, const QString& name, QStringList aliases = {}) {
  PersonRecord row = personRow(id, QStringLiteral("A"), name);
  row.aliases = std::move(aliases);
  return row;
}

// Folds each option's text and default state into one string, so a single list comparison checks
// wording, order and switch state together.
QStringList labels(const SyncRequest& request) {
  QStringList result;
  for (const SyncRuleOption& option : request.options)
    result << option.label + (option.defaultOn ? QStringLiteral(" on") : QStringLiteral(" off"));
  return result;
}

// Former names and aliases become options once per normalised key, former names on and
// aliases off; the new name itself offers nothing.
TEST(ReplacementRequests, ARenameOffersEachFormerNameAndAliasOnce) {
  const PersonRecord renamed = person(QStringLiteral("P1"), QStringLiteral("王小明"),
                                      {QStringLiteral("小 王"), QStringLiteral("明哥")});
  // Five former names and two aliases shrink to three options. "王小明" is the new name itself, "小王！"
  // shares a key with "小王", and "wang-xm" shares one with "Wang XM". The alias "小 王" falls on a
  // key a former name already took, so it is not offered a second time as switched off.
  const SyncRequest request = ReplacementService::personRenameRequest(
      renamed,
      {QStringLiteral("王小明"), QStringLiteral("小王"), QStringLiteral("小王！"),
       QStringLiteral("Wang XM"), QStringLiteral("wang-xm")},
      {}, {QStringLiteral("M1")});
  // The first spelling met for a key is the one shown, and former names come before aliases.
  EXPECT_EQ(labels(request), (QStringList{QStringLiteral("小王（原名） on"),
                                          QStringLiteral("Wang XM（原名） on"),
                                          QStringLiteral("明哥（别名） off")}));
  // A fatal check, because the next lines index into the options and must not run on an empty
  // list.
  ASSERT_EQ(request.options.size(), 3);
  EXPECT_EQ(request.options[0].rule, (ReplacementRule{QStringLiteral("小王"), QStringLiteral("王小明")}));
  EXPECT_EQ(request.options[0].id(), QStringLiteral("小王→王小明"));
  EXPECT_EQ(request.title, QStringLiteral("把以下称呼替换为「王小明」"));
  EXPECT_EQ(request.source, NoteSource::nameUpdate);
  EXPECT_EQ(request.libraryProjectID, QStringLiteral("A"));
  EXPECT_EQ(request.meetingIDs, QStringList{QStringLiteral("M1")});
  EXPECT_FALSE(request.id.isNull());
  // Each request gets an id of its own, even when it is built for the same person again.
  EXPECT_NE(ReplacementService::personRenameRequest(renamed, {}, {}, {}).id, request.id);
}

// Another person whose name or alias holds a replaced name keeps it whole; one whose name
// only equals it (ignoring case) is not protected, and the renamed person never is.
TEST(ReplacementRequests, OtherPeopleHoldingAFormerNameAreProtected) {
  const PersonRecord renamed = person(QStringLiteral("P1"), QStringLiteral("Lee"),
                                      {QStringLiteral("Leo Lee")});
  // With the rule Leo → Lee, a plain replacement would turn "Leon" into "Leen". P2's name and P3's
  // alias "Leo Smith" contain "Leo" and are kept whole, while P2's alias "LEO" merely equals it.
  // P4 repeats "Leon", which must still be listed once. P1's own alias "Leo Lee" also contains the
  // name but gives no protection.
  const QList<PersonRecord> people{
      renamed,
      person(QStringLiteral("P2"), QStringLiteral("Leon"), {QStringLiteral("LEO")}),
      person(QStringLiteral("P3"), QStringLiteral("老王"), {QStringLiteral("Leo Smith")}),
      person(QStringLiteral("P4"), QStringLiteral("Leon")),
  };
  const SyncRequest request = ReplacementService::personRenameRequest(
      renamed, {QStringLiteral("Leo")}, people, {});
  EXPECT_EQ(request.protectedTerms,
            (QStringList{QStringLiteral("Leon"), QStringLiteral("Leo Smith")}));
}

TEST(ReplacementRequests, ACorrectionOffersEveryRuleSwitchedOn) {
  CorrectionRuleRecord first = ruleRow(QStringLiteral("R1"), QStringLiteral("A"), false,
                                       QStringLiteral("星火记划"));
  first.toText = QStringLiteral("星火计划");
  CorrectionRuleRecord second = ruleRow(QStringLiteral("R2"), std::nullopt, true,
                                        QStringLiteral("Colloquy"));
  second.toText = QStringLiteral("Colloquay");
  // The stored switch does not carry over: this rule is disabled, yet its option below is expected
  // to be on.
  second.enabled = false;
  const SyncRequest request =
      ReplacementService::correctionRequest({first, second}, {QStringLiteral("M1")});
  EXPECT_EQ(labels(request), (QStringList{QStringLiteral("星火记划 → 星火计划 on"),
                                          QStringLiteral("Colloquy → Colloquay on")}));
  EXPECT_EQ(request.title, QStringLiteral("把错误写法替换为正确写法"));
  EXPECT_EQ(request.source, NoteSource::correction);
  // Unlike a rename, a correction names no library project, even though the first rule is built
  // with "A".
  EXPECT_EQ(request.libraryProjectID, std::nullopt);
  EXPECT_TRUE(request.protectedTerms.isEmpty());
}

// Meetings M1..M3 in project A mention 小王 in their note, transcript or outline; M4 does
// not; M5 (in the system project) does but is deleted; M6 mentions it in a user project
// named "未分类".
class ReplacementPreviews : public StoreTest {
protected:
  void SetUp() override {
    m_database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      // Has the same name that previews show for the system project, so M6 and M7 can be told
      // apart by meeting but not by project name.
      insertRecord(tx, projectRow(QStringLiteral("C"), QStringLiteral("未分类")));
      insertMeetingInProject(tx, QStringLiteral("M1"), QStringLiteral("周会"), QStringLiteral("A"));
      insertNoteVersion(tx, QStringLiteral("N1"), QStringLiteral("M1"),
                        QStringLiteral("## 决定\n小王负责预算，小王下周汇报。"), true);
      insertMeetingInProject(tx, QStringLiteral("M2"), QStringLiteral("评审"), QStringLiteral("A"));
      insertRecordingAndChunk(tx, QStringLiteral("M2"), QStringLiteral("C2"));
      // M2 has no note, so its segment is the one place where a hit can come from.
      insertSegment(tx, QStringLiteral("S2"), QStringLiteral("M2"), QStringLiteral("C2"), 0,
                    QStringLiteral("我们请小王来讲"));
      insertMeetingInProject(tx, QStringLiteral("M3"), QStringLiteral("复盘"), QStringLiteral("A"));
      insertNoteVersion(tx, QStringLiteral("N3"), QStringLiteral("M3"),
                        QStringLiteral("小王提出了方案。"), true);
      insertMeetingInProject(tx, QStringLiteral("M4"), QStringLiteral("闲聊"), QStringLiteral("A"));
      insertNoteVersion(tx, QStringLiteral("N4"), QStringLiteral("M4"),
                        QStringLiteral("没有提到这个人。"), true);
      insertMeeting(tx, QStringLiteral("M5"), QStringLiteral("已删"));
      insertNoteVersion(tx, QStringLiteral("N5"), QStringLiteral("M5"), QStringLiteral("小王"), true);
      markMeetingDeleted(tx, QStringLiteral("M5"));
      insertMeetingInProject(tx, QStringLiteral("M6"), QStringLiteral("外部"), QStringLiteral("C"));
      insertNoteVersion(tx, QStringLiteral("N6"), QStringLiteral("M6"), QStringLiteral("小王"), true);
      // The living counterpart of M5: same project and same note text, so only the deletion can
      // explain why M5 is left out.
      insertMeeting(tx, QStringLiteral("M7"), QStringLiteral("系统项目"));
      insertNoteVersion(tx, QStringLiteral("N7"), QStringLiteral("M7"), QStringLiteral("小王"), true);
    });
    OutlineState outline = OutlineState::empty();
    // The title holds the name and the point "预算" does not, which makes exactly one outline hit.
    outline.nodes.append(OutlineNode{QStringLiteral("on-0000000000000001"),
                                     QStringLiteral("小王的方案"), 0, {QStringLiteral("预算")}});
    m_database->saveOutline(QStringLiteral("M3"), outline, OutlineStatus::complete, {},
                            std::nullopt, QStringLiteral("m"), instant());
  }

  // No aliases and no other people are passed, so the request has a single option, 小王 → 王小明, and
  // no protected terms.
  SyncRequest rename(QStringList meetingIDs) const {
    return ReplacementService::personRenameRequest(
        person(QStringLiteral("P1"), QStringLiteral("王小明")), {QStringLiteral("小王")}, {},
        std::move(meetingIDs));
  }
  // Stands in for the choice of switched-on rules. The request must have at least one option,
  // since front() on an empty list is undefined.
  static QList<ReplacementRule> rules(const SyncRequest& request) {
    return {request.options.front().rule};
  }
  QString currentNote(const QString& meetingID) const {
    return m_database->fetchCurrentNoteVersion(meetingID).value().body;
  }

  // Initialised before SetUp runs, so the base class has to have the database open by the time it
  // is constructed.
  ReplacementService m_service{m_database};
};

TEST_F(ReplacementPreviews, ListsTheLivingMeetingsWithHitsInRequestOrder) {
  // Of eight ids, three drop out without an error: NO-SUCH has no row, M5 is deleted and M4 has no
  // hit. The ids are deliberately unsorted, so that a result sorted by id or by title would fail.
  const SyncRequest request =
      rename({QStringLiteral("M7"), QStringLiteral("M3"), QStringLiteral("NO-SUCH"),
              QStringLiteral("M5"), QStringLiteral("M4"), QStringLiteral("M2"),
              QStringLiteral("M6"), QStringLiteral("M1")});
  const QList<MeetingSyncPreview> previews = m_service.previews(request, rules(request));
  QStringList listed;
  for (const MeetingSyncPreview& preview : previews)
    listed << preview.id() + u' ' + preview.title + u' ' + preview.projectName;
  EXPECT_EQ(listed, (QStringList{QStringLiteral("M7 系统项目 未分类"),
                                 QStringLiteral("M3 复盘 项目甲"), QStringLiteral("M2 评审 项目甲"),
                                 QStringLiteral("M6 外部 未分类"),
                                 QStringLiteral("M1 周会 项目甲")}));
  ASSERT_EQ(previews.size(), 5);
  EXPECT_EQ(previews[1].plan.noteHits, 1);
  EXPECT_EQ(previews[1].plan.outlineHits, 1);
  EXPECT_EQ(previews[2].plan.segmentHits, 1);
  // Hits count occurrences, not texts: M1's one note mentions the name twice.
  EXPECT_EQ(previews[4].plan.noteHits, 2);

  // With no rule switched on nothing can match, so even meetings that hold the name are not
  // listed.
  EXPECT_TRUE(m_service.previews(request, {}).isEmpty());
  // The same off the calling thread.
  EXPECT_EQ(runToEnd(m_service.previewsInBackground(request, rules(request))), previews);
}

// The rename previews three meetings; applying writes name-update versions and rewrites
// the segment and the outline; undoing restores every text.
TEST_F(ReplacementPreviews, ApplyingARenameWritesNameUpdatesAndUndoRestoresThem) {
  const SyncRequest request =
      rename({QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"), QStringLiteral("M4")});
  const QList<MeetingSyncPreview> previews = m_service.previews(request, rules(request));
  ASSERT_EQ(previews.size(), 3);
  EXPECT_TRUE(m_service.worthPreviewing(request));
  // Hits in meetings are not counted here; this number covers the library project's own records,
  // and none of them holds the name yet.
  EXPECT_EQ(m_service.libraryHitCount(request, rules(request)), 0);

  const ReplacementUndo undo = m_service.apply(request, rules(request), previews, instant(10));
  EXPECT_EQ(currentNote(QStringLiteral("M1")), QStringLiteral("## 决定\n王小明负责预算，王小明下周汇报。"));
  EXPECT_EQ(m_database->fetchCurrentNoteVersion(QStringLiteral("M1"))->source, NoteSource::nameUpdate);
  EXPECT_EQ(m_database->fetchCurrentNoteVersion(QStringLiteral("M3"))->source, NoteSource::nameUpdate);
  EXPECT_EQ(m_database->fetchSyncTexts(QStringLiteral("M2")).segments.front().text,
            QStringLiteral("我们请王小明来讲"));
  EXPECT_EQ(m_database->fetchSyncTexts(QStringLiteral("M3")).outline.front().title,
            QStringLiteral("王小明的方案"));
  // M2 counts as changed although only a transcript segment was rewritten and no note version was
  // involved.
  EXPECT_EQ(undo.changedMeetings, (QSet<QString>{QStringLiteral("M1"), QStringLiteral("M2"),
                                                 QStringLiteral("M3")}));

  m_service.undo(undo, instant(20));
  // Comparing ids rather than text shows that undo makes the original version current again
  // instead of adding a new one with the old wording.
  EXPECT_EQ(m_database->fetchCurrentNoteVersion(QStringLiteral("M1"))->id, QStringLiteral("N1"));
  EXPECT_EQ(m_database->fetchCurrentNoteVersion(QStringLiteral("M3"))->id, QStringLiteral("N3"));
  EXPECT_EQ(m_database->fetchSyncTexts(QStringLiteral("M2")).segments.front().text,
            QStringLiteral("我们请小王来讲"));
  EXPECT_EQ(m_database->fetchSyncTexts(QStringLiteral("M3")).outline.front().title,
            QStringLiteral("小王的方案"));
}

// Whether the sheet opens: meetings make it worth it unscanned; without meetings only
// switched-on rules that change the library project do.
TEST_F(ReplacementPreviews, WorthPreviewingFollowsMeetingsAndLibraryHits) {
  // M4 does not contain the name, so this holds only because the meeting list is not empty.
  EXPECT_TRUE(m_service.worthPreviewing(rename({QStringLiteral("M4")})));
  EXPECT_FALSE(m_service.worthPreviewing(
      ReplacementService::correctionRequest({ruleRow(QStringLiteral("R"), std::nullopt, true,
                                                     QStringLiteral("小王"))},
                                            {})));
  EXPECT_FALSE(m_service.worthPreviewing(rename({})));
  m_database->write([](Transaction& tx) {
    TodoRecord todo = todoRow(QStringLiteral("T1"), QStringLiteral("A"), QStringLiteral("写预算"));
    todo.ownerText = QStringLiteral("小王");
    insertRecord(tx, todo);
  });
  const SyncRequest request = rename({});
  EXPECT_TRUE(m_service.worthPreviewing(request));
  EXPECT_EQ(m_service.libraryHitCount(request, rules(request)), 1);
  EXPECT_EQ(m_service.libraryHitCount(request, {}), 0);
  const SyncRequest correction = ReplacementService::correctionRequest(
      {ruleRow(QStringLiteral("R"), std::nullopt, true, QStringLiteral("小王"))}, {});
  EXPECT_EQ(m_service.libraryHitCount(correction, rules(correction)), 0);
}

} // namespace
} // namespace tov
