// The sync preview sheet's state over the replacement service and a database file: which
// meetings it lists, what it counts, what its texts and confirm button say.

#include "ColloquayMac/Model/SyncPreviewState.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

QStringList meetingIDsOf(const QList<MeetingSyncPreview>& previews) {
  QStringList ids;
  for (const MeetingSyncPreview& preview : previews)
    ids << preview.plan.meetingID;
  return ids;
}

// Project A: M1 says 篮牙 in its note and in seven transcript segments, M2 only in its
// outline, M3 not at all; a todo of A is owned by "篮牙组".
class SyncPreview : public StoreTest {
protected:
  void SetUp() override {
    m_database->write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", QStringLiteral("周会"), "A");
      insertNoteVersion(tx, "N1", "M1", QStringLiteral("## 决定\n篮牙耳机下周到货。"), true);
      insertRecordingAndChunk(tx, "M1", "C1");
      for (int i = 0; i < 7; ++i)
        insertSegment(tx, QStringLiteral("S%1").arg(i), "M1", "C1", i * 1000,
                      QStringLiteral("第%1句说到篮牙").arg(i));
      insertMeetingInProject(tx, "M2", QStringLiteral("评审"), "A");
      insertMeetingInProject(tx, "M3", QStringLiteral("闲聊"), "A");
      insertNoteVersion(tx, "N3", "M3", QStringLiteral("没有错字。"), true);
      TodoRecord todo = todoRow("T1", "A", QStringLiteral("买耳机"));
      todo.ownerText = QStringLiteral("篮牙组");
      insertRecord(tx, todo);
    });
    OutlineState outline = OutlineState::empty();
    outline.nodes.append(OutlineNode{QStringLiteral("on-0000000000000001"),
                                     QStringLiteral("篮牙选型"), 0, {}});
    m_database->saveOutline("M2", outline, OutlineStatus::complete, {}, std::nullopt,
                            QStringLiteral("m"), instant());
  }

  SyncPreviewState opened(SyncRequest request) {
    SyncPreviewState state;
    state.request = std::move(request);
    state.seedEnabled();
    EXPECT_TRUE(state.load(m_replacements));
    return state;
  }

  static SyncRequest correction(const QString& from, const QString& to, QStringList meetings) {
    CorrectionRuleRecord rule = ruleRow("R", QStringLiteral("A"), false, from);
    rule.toText = to;
    return ReplacementService::correctionRequest({rule}, std::move(meetings));
  }

  ReplacementService m_replacements{m_database};
};

TEST_F(SyncPreview, ListsMeetingsWithHitsInRequestOrderWithTheirSummaries) {
  const SyncPreviewState state =
      opened(correction(QStringLiteral("篮牙"), QStringLiteral("蓝牙"),
                        {"M3", "GONE", "M2", "M1"}));
  EXPECT_EQ(meetingIDsOf(state.previews), (QStringList{"M2", "M1"}));
  EXPECT_EQ(hitSummary(state.previews[0].plan), QStringLiteral("大纲 1 处"));
  EXPECT_EQ(hitSummary(state.previews[1].plan), QStringLiteral("纪要 1 处 · 转写 7 处"));
  EXPECT_EQ(state.previews[1].title, QStringLiteral("周会"));
  EXPECT_EQ(state.previews[1].projectName, QStringLiteral("项目甲"));
  EXPECT_EQ(state.confirmTitle(), QStringLiteral("替换（2 场会议）"));
  EXPECT_TRUE(state.canConfirm());
  // No library project: no library line, whatever the todos hold.
  EXPECT_FALSE(state.showsLibraryLine());
  EXPECT_EQ(state.libraryHits, 0);
}

// A meeting unticked stays unticked across a rule's untick and tick again; with no rule
// ticked nothing is listed and the sheet asks for one.
TEST_F(SyncPreview, KeepsExcludedMeetingsAcrossRuleChanges) {
  SyncPreviewState state =
      opened(correction(QStringLiteral("篮牙"), QStringLiteral("蓝牙"), {"M1", "M2"}));
  state.setIncluded("M1", false);
  EXPECT_EQ(meetingIDsOf(state.selectedPreviews()), QStringList{"M2"});
  EXPECT_EQ(state.confirmTitle(), QStringLiteral("替换（1 场会议）"));

  const SyncRuleOption option = state.request.options.front();
  state.setEnabled(option, false);
  ASSERT_TRUE(state.load(m_replacements));
  EXPECT_TRUE(state.previews.isEmpty());
  EXPECT_EQ(state.emptyText(), QStringLiteral("请勾选要应用的规则"));
  EXPECT_EQ(state.confirmTitle(), QStringLiteral("替换"));
  EXPECT_FALSE(state.canConfirm());

  state.setEnabled(option, true);
  ASSERT_TRUE(state.load(m_replacements));
  EXPECT_EQ(meetingIDsOf(state.previews), (QStringList{"M1", "M2"}));
  EXPECT_FALSE(state.isIncluded("M1"));
  state.setIncluded("M2", false);
  EXPECT_FALSE(state.canConfirm());
}

// A rename bound to the project: the library line counts the todo owner, and meetings
// without hits leave the library alone to confirm.
TEST_F(SyncPreview, CountsLibraryHitsOfARequestBoundToAProject) {
  PersonRecord person = personRow("P1", "A", QStringLiteral("蓝牙组"));
  const SyncRequest rename = ReplacementService::personRenameRequest(
      person, {QStringLiteral("篮牙组")}, {}, {"M3"});
  SyncPreviewState state = opened(rename);
  EXPECT_TRUE(state.previews.isEmpty());
  EXPECT_TRUE(state.showsLibraryLine());
  EXPECT_EQ(state.libraryLine(), QStringLiteral("待办负责人 / 观点持有人 1 处"));
  EXPECT_EQ(state.emptyText(), QStringLiteral("没有会议需要替换"));
  EXPECT_TRUE(state.canConfirm());

  const SyncRequest nowhere = ReplacementService::personRenameRequest(
      personRow("P2", "A", QStringLiteral("新名")), {QStringLiteral("旧名")}, {}, {"M1"});
  SyncPreviewState empty = opened(nowhere);
  EXPECT_TRUE(empty.showsLibraryLine());
  EXPECT_EQ(empty.libraryLine(), QStringLiteral("待办负责人 / 观点持有人 0 处"));
  EXPECT_EQ(empty.emptyText(), QStringLiteral("没有找到需要替换的地方"));
  EXPECT_FALSE(empty.canConfirm());
}

TEST_F(SyncPreview, ARequestWithoutOptionsTicksNothing) {
  SyncRequest request = correction(QStringLiteral("篮牙"), QStringLiteral("蓝牙"), {"M1"});
  request.options.clear();
  const SyncPreviewState state = opened(request);
  EXPECT_TRUE(state.enabled.isEmpty());
  EXPECT_EQ(state.emptyText(), QStringLiteral("请勾选要应用的规则"));
  EXPECT_FALSE(state.canConfirm());
}

// A store that cannot be read leaves neither previews nor library hits from before.
TEST_F(SyncPreview, AFailedLoadEmptiesPreviewsAndLibraryHits) {
  PersonRecord person = personRow("P1", "A", QStringLiteral("蓝牙"));
  SyncPreviewState state = opened(ReplacementService::personRenameRequest(
      person, {QStringLiteral("篮牙")}, {}, {"M1"}));
  ASSERT_EQ(state.previews.size(), 1);
  ASSERT_GT(state.libraryHits, 0);
  m_database->write([](Transaction& tx) { tx.executeScript("ALTER TABLE todo RENAME TO todoGone"); });
  EXPECT_FALSE(state.load(m_replacements));
  EXPECT_TRUE(state.previews.isEmpty());
  EXPECT_EQ(state.libraryHits, 0);
  EXPECT_EQ(state.emptyText(), QStringLiteral("没有找到需要替换的地方"));
  EXPECT_FALSE(state.canConfirm());
}

TEST(HitSummary, ListsOnlyPartsWithHits) {
  MeetingSyncPlan plan;
  EXPECT_EQ(hitSummary(plan), QString());
  plan.noteHits = 2;
  plan.outlineHits = 1;
  EXPECT_EQ(hitSummary(plan), QStringLiteral("纪要 2 处 · 大纲 1 处"));
}

} // namespace
} // namespace tov
