/*
 * Checks how SyncPlanner::plan turns one meeting's texts and a set of replacement rules into a
 * plan: the changed segments, note body and outline, each with its hit count. A nine-row table is
 * repeated to fill a 500-segment fixture, and expectedChanges reads a column of the same table to
 * build the wanted result, so both must walk the rows and number the ids alike. Smaller cases
 * cover texts that stay out of the plan, and the last test pins the JSON form of a segment.
 */
#include "TovCore/Knowledge/SyncPlanner.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString syncText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// One transcript segment of the fixture meeting, with its text after the rename and after
// the correction, worked out by hand.
struct Piece {
  const char* original;
  const char* renamed;
  // Counts occurrences, not segments: the piece that names 李雷 twice has 2. Zero makes
  // expectedChanges leave the segment out, so a row with zero hits must repeat the original text.
  std::int64_t renameHits;
  const char* corrected;
  std::int64_t correctionHits;
};

// Pieces 5 and 6 split a name across two segments, where it must not be found.
const Piece pieces[] = {
    {"李雷先介绍了预算。", "李磊先介绍了预算。", 1, "李雷先介绍了预算。", 0},
    {"李雷锋的方案比李雷的更稳。", "李雷锋的方案比李磊的更稳。", 1, "李雷锋的方案比李雷的更稳。", 0},
    {"我们用 deep seek 和 DeepSeek 做机器学系的实验。", "我们用 deep seek 和 DeepSeek 做机器学系的实验。", 0,
     "我们用 DeepSeek 和 DeepSeek 做机器学习的实验。", 2},
    {"GPT 4、gpt4 和 GPT-4 都提到了。", "GPT 4、gpt4 和 GPT-4 都提到了。", 0,
     "GPT-4、GPT-4 和 GPT-4 都提到了。", 2},
    {"没有需要改的内容。", "没有需要改的内容。", 0, "没有需要改的内容。", 0},
    {"散会前李", "散会前李", 0, "散会前李", 0},
    {"雷补充了一句。", "雷补充了一句。", 0, "雷补充了一句。", 0},
    {"李雷说李雷会带阿尔法狗的资料。", "李磊说李磊会带阿尔法狗的资料。", 2, "李雷说李雷会带AlphaGo的资料。", 1},
    {"gpt 4o 不是 gpt 4。", "gpt 4o 不是 gpt 4。", 0, "gpt 4o 不是 GPT-4。", 1},
};
// 500 is 55 full rounds of the nine pieces plus pieces 0 to 4. The totals asserted below depend on
// this and on the order of the pieces.
constexpr int segmentCount = 500;

const char* const note = "# 周会纪要\n\n- 李雷负责预算\n- deep seek 评测由李雷锋跟进\n\n## 待办\n- [ ] 李雷：整理机器学系资料\n";

// An anchor of 0, a missing anchor and a large one stand side by side, so a plan that took zero
// for missing would differ from the expected nodes.
QList<OutlineNode> outline() {
  return {{syncText("on-1"), syncText("预算"), 0, {syncText("李雷介绍预算"), syncText("无变化")}},
          {syncText("on-2"), syncText("模型评测"), std::nullopt, {syncText("deep seek 与 GPT 4 对比")}},
          {syncText("on-3"), syncText("李雷的安排"), 1234567, {syncText("下周继续"), syncText("李雷锋也参加")}}};
}

SyncTexts fixtureMeeting() {
  SyncTexts texts{syncText("MEETING-1"), syncText(note), {}, outline()};
  for (int i = 0; i < segmentCount; ++i)
    texts.segments.append({QStringLiteral("SEG-%1").arg(i), syncText(pieces[i % std::size(pieces)].original)});
  return texts;
}

// The segment changes the pieces promise, for the given side of the table.
QList<SegmentText> expectedChanges(const char* Piece::*text, std::int64_t Piece::*hits,
                                   std::int64_t& total) {
  // Both member pointers must name the same side of the table: hits decides which segments are
  // listed, text what they say.
  QList<SegmentText> changes;
  total = 0;
  for (int i = 0; i < segmentCount; ++i) {
    const Piece& piece = pieces[i % std::size(pieces)];
    if (piece.*hits == 0)
      continue;
    total += piece.*hits;
    changes.append({QStringLiteral("SEG-%1").arg(i), syncText(piece.*text)});
  }
  return changes;
}

} // namespace

TEST(SyncPlanner, PlansARenameOverAWholeMeeting) {
  // 李雷锋 is passed as a protected term, so the name inside it survives and the second piece counts
  // one hit, not two.
  const MeetingSyncPlan plan =
      SyncPlanner::plan(fixtureMeeting(), {{syncText("李雷"), syncText("李磊")}}, {syncText("李雷锋")});

  std::int64_t segmentHits = 0;
  const QList<SegmentText> changes = expectedChanges(&Piece::renamed, &Piece::renameHits, segmentHits);
  // A full round of pieces has 1 + 1 + 2 = 4 hits in 3 segments. 55 rounds give 220 hits in 165
  // segments, and the leftover pieces 0 to 4 add 2 hits in 2 segments.
  EXPECT_EQ(segmentHits, 222);
  EXPECT_EQ(changes.size(), 167);
  EXPECT_EQ(plan.meetingID, syncText("MEETING-1"));
  EXPECT_EQ(plan.segmentChanges, changes);
  EXPECT_EQ(plan.segmentHits, segmentHits);

  EXPECT_EQ(plan.newNoteBody,
            syncText("# 周会纪要\n\n- 李磊负责预算\n- deep seek 评测由李雷锋跟进\n\n## 待办\n- [ ] 李磊：整理机器学系资料\n"));
  EXPECT_EQ(plan.noteHits, 2);

  // The new outline holds the whole list of nodes, not only the changed ones, so the expectation
  // starts from the fixture and edits two strings.
  QList<OutlineNode> nodes = outline();
  nodes[0].children[0] = syncText("李磊介绍预算");
  nodes[2].title = syncText("李磊的安排");
  EXPECT_EQ(plan.newOutline, nodes);
  EXPECT_EQ(plan.outlineHits, 2);
  EXPECT_EQ(plan.totalHits(), 226);
}

TEST(SyncPlanner, PlansACorrectionOverAWholeMeeting) {
  const QList<ReplacementRule> rules = {{syncText("deep seek"), syncText("DeepSeek")},
                                        {syncText("机器学系"), syncText("机器学习")},
                                        {syncText("GPT 4"), syncText("GPT-4")},
                                        {syncText("阿尔法狗"), syncText("AlphaGo")}};
  const MeetingSyncPlan plan = SyncPlanner::plan(fixtureMeeting(), rules, {});

  std::int64_t segmentHits = 0;
  const QList<SegmentText> changes =
      expectedChanges(&Piece::corrected, &Piece::correctionHits, segmentHits);
  // Here a round has 2 + 2 + 1 + 1 = 6 hits, so 55 rounds give 330 and the leftover pieces add 4.
  // A DeepSeek already spelled like the target is not counted, and gpt 4o is no hit because a
  // letter follows the 4.
  EXPECT_EQ(segmentHits, 334);
  EXPECT_EQ(plan.segmentChanges, changes);
  EXPECT_EQ(plan.segmentHits, segmentHits);

  EXPECT_EQ(plan.newNoteBody,
            syncText("# 周会纪要\n\n- 李雷负责预算\n- DeepSeek 评测由李雷锋跟进\n\n## 待办\n- [ ] 李雷：整理机器学习资料\n"));
  EXPECT_EQ(plan.noteHits, 2);

  // Only the second node changes; the others, anchors and the missing anchor included,
  // come back as they were.
  QList<OutlineNode> nodes = outline();
  nodes[1].children[0] = syncText("DeepSeek 与 GPT-4 对比");
  ASSERT_TRUE(plan.newOutline.has_value());
  EXPECT_EQ(*plan.newOutline, nodes);
  EXPECT_EQ((*plan.newOutline)[0].anchorMs, std::optional<std::int64_t>(0));
  EXPECT_EQ((*plan.newOutline)[1].anchorMs, std::nullopt);
  EXPECT_EQ((*plan.newOutline)[2].anchorMs, std::optional<std::int64_t>(1234567));
  EXPECT_EQ(plan.outlineHits, 2);
  EXPECT_EQ(plan.totalHits(), 338);
}

TEST(SyncPlanner, LeavesOutWhatDoesNotChange) {
  const QList<ReplacementRule> rename = {{syncText("李雷"), syncText("李磊")}};
  struct Case {
    const char* name;
    SyncTexts texts;
    MeetingSyncPlan expected;
  };
  // An unchanged note or outline is expected as an empty optional, an unchanged segment as no
  // entry at all. In the last case title and point are searched separately, so 李 followed by 雷 is
  // no match.
  const Case cases[] = {
      {"nothing to plan", {syncText("M"), std::nullopt, {}, {}}, {syncText("M"), std::nullopt, 0, {}, 0, std::nullopt, 0}},
      {"a note without the name while a segment changes",
       {syncText("M"), syncText("纪要"), {{syncText("S1"), syncText("李雷")}}, {}},
       {syncText("M"), std::nullopt, 0, {{syncText("S1"), syncText("李磊")}}, 1, std::nullopt, 0}},
      {"only the second of three segments, twice",
       {syncText("M"), std::nullopt, {{syncText("S1"), syncText("开始")}, {syncText("S2"), syncText("李雷和李雷")}, {syncText("S3"), syncText("结束")}}, {}},
       {syncText("M"), std::nullopt, 0, {{syncText("S2"), syncText("李磊和李磊")}}, 2, std::nullopt, 0}},
      {"an outline without the name",
       {syncText("M"), std::nullopt, {}, {{syncText("on-1"), syncText("预算"), 5, {syncText("要点")}}}},
       {syncText("M"), std::nullopt, 0, {}, 0, std::nullopt, 0}},
      {"a name split between a title and its point",
       {syncText("M"), std::nullopt, {}, {{syncText("on-1"), syncText("李"), 5, {syncText("雷")}}}},
       {syncText("M"), std::nullopt, 0, {}, 0, std::nullopt, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeetingSyncPlan plan = SyncPlanner::plan(c.texts, rename, {});
    EXPECT_EQ(plan, c.expected);
    EXPECT_EQ(plan.totalHits(), c.expected.noteHits + c.expected.segmentHits);
  }
}

TEST(SyncPlanner, SegmentTextJsonHasTwoRequiredStrings) {
  const SegmentText segment{syncText("S/1"), syncText("李雷")};
  EXPECT_EQ(json::orderedText(json::OrderedJson(segment)), syncText("{\"id\":\"S/1\",\"text\":\"李雷\"}").toStdString());
  EXPECT_EQ(json::parse(json::recordText(json::Json(segment))).get<SegmentText>(), segment);
  // A missing key, a number and a null must each throw rather than yield a segment with an empty
  // or converted string.
  for (const char* bad : {R"({"id":"S1"})", R"({"id":1,"text":"a"})", R"({"id":"S1","text":null})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)json::parse(std::string_view(bad)).get<SegmentText>(), json::JsonError);
  }
}
