/*
 * Feeds raw model replies to OutlineResponseParser::parse and compares the topics, their points
 * and the optional memory. Reasoning is discarded first, an outline block with content is
 * preferred to the text around it, and the remaining lines become topics or points by their marker
 * and indentation. A reply without a usable topic gives no result, even when it carries a memory
 * block. Limits on count and length apply to the cleaned text, so several tests pass in more than
 * is kept.
 */
#include "TovCore/Outline/OutlineResponseParser.h"

#include "TovCore/Outline/OutlineText.h"
#include "TovCore/Support/Text.h"

#include "OutlineTestSupport.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

using Items = QList<OutlineDraftItem>;

OutlineDraftItem draftItem(const char* title, std::initializer_list<const char*> children = {}) {
  OutlineDraftItem result{QString::fromUtf8(title), {}};
  for (const char* child : children)
    result.children.append(QString::fromUtf8(child));
  return result;
}

QString utf8(const char* text) {
  return QString::fromUtf8(text);
}

} // namespace

// Every way a model shapes its list reads as the same topics and points.
TEST(OutlineResponseParser, ReadsTopicsAndPointsFromManyShapes) {
  // Depth is relative: a list indented as a whole reads like one at the margin, so "  - 预算" above
  // "    - 上限" is a topic with a point. A single indented bullet is not shifted; it stays a point
  // and, having no topic, gives nothing.
  struct Case {
    const char* name;
    const char* reply;
    // Order and repeats count, as two equal titles stay two items. Points whose title cleans to
    // nothing are dropped with it and do not slide under the topic before.
    Items expected;  // empty: no result
  };
  // A chain is split at dashes with a space on both sides. At the margin the first piece is the
  // title, so "- A - B – C − D" gives A with the points B, C and D; on an indented line each piece
  // is a point. "-20%" stays whole because no space follows its hyphen. "1.5 小时的讨论" is not taken
  // for item 1, although "１．预算" is a topic without a space after its mark.
  const Case cases[] = {
      {"tagged blocks",
       "<colloquay-memory>记忆</colloquay-memory>\n<colloquay-outline>\n- 预算\n  - 上限 12 万\n- 人员\n</colloquay-outline>",
       {draftItem("预算", {"上限 12 万"}), draftItem("人员")}},
      {"reasoning with list lines and tags is ignored",
       "<think>\n- 草稿\n<colloquay-outline>- 假的</colloquay-outline>\n</think>\n"
       "<colloquay-outline>\n- 真的\n</colloquay-outline>",
       {draftItem("真的")}},
      {"reasoning in upper case", "<THINK>- 草稿</Think>- 真的", {draftItem("真的")}},
      {"upper-case tags with attributes",
       "<COLLOQUAY-OUTLINE lang=zh>\n- 预算\n</Colloquay-Outline>\n- 外面的行", {draftItem("预算")}},
      {"a longer tag name is no tag", "<colloquay-outlines>\n- 预算\n</colloquay-outlines>", {draftItem("预算")}},
      {"fenced xml", "```xml\n<colloquay-outline>\n- 预算\n  - 一月迁移\n</colloquay-outline>\n```",
       {draftItem("预算", {"一月迁移"})}},
      {"fence with another language word", "```json\n- 预算\n```", {draftItem("预算")}},
      {"fence inside the outline block", "<colloquay-outline>\n```markdown\n- 预算\n```\n</colloquay-outline>",
       {draftItem("预算")}},
      {"empty outline block falls back to the rest",
       "<colloquay-outline>\n \n</colloquay-outline>\n- 外面的话题\n  - 要点", {draftItem("外面的话题", {"要点"})}},
      {"plain list without tags", "好的，整理如下：\n\n- 预算\n  - 上限\n- 人员", {draftItem("预算", {"上限"}), draftItem("人员")}},
      {"headings and numbered lines",
       "## 预算\n1. 人员\n2) 进度\n  3、风险\n1.5 小时的讨论", {draftItem("预算"), draftItem("人员"), draftItem("进度", {"风险"})}},
      {"full-width number mark", "１．预算", {draftItem("预算")}},
      {"chained bullet", "• 预算 — 上限 12 万 — 一月迁移", {draftItem("预算", {"上限 12 万", "一月迁移"})}},
      {"chained with hyphen, en dash and minus", "- A - B – C − D", {draftItem("A", {"B", "C", "D"})}},
      {"indented chain becomes points", "- 预算\n  • 上限 12 万 — 一月迁移 — 供应商",
       {draftItem("预算", {"上限 12 万", "一月迁移", "供应商"})}},
      {"hyphen inside a word is no chain", "- state-of-the-art 方案 -20% 预算", {draftItem("state-of-the-art 方案 -20% 预算")}},
      {"other bullet characters", "▪ 预算\n  ◦ 上限\n· 人员\n+ 进度\n* 风险",
       {draftItem("预算", {"上限"}), draftItem("人员"), draftItem("进度"), draftItem("风险")}},
      {"whole list indented", "  - 预算\n    - 上限\n  - 人员\n    - 张三", {draftItem("预算", {"上限"}), draftItem("人员", {"张三"})}},
      {"one indented bullet is not shifted", "    - 孤立要点", {}},
      {"tabs indent points", "- 预算\n\t- 上限", {draftItem("预算", {"上限"})}},
      {"points before any topic are dropped", "  - 无主要点\n- 预算\n  - 上限", {draftItem("预算", {"上限"})}},
      {"points under a title that cleans to nothing are dropped",
       "- 预算\n  - 上限\n- **  **\n  - 孤儿", {draftItem("预算", {"上限"})}},
      {"prose between a topic and its points", "- 预算\n说明文字\n  - 上限", {draftItem("预算", {"上限"})}},
      {"signed figures stay", "- -20% 预算\n  - +1 人", {draftItem("-20% 预算", {"+1 人"})}},
      {"repeated titles stay two items", "- 预算\n- 预算", {draftItem("预算"), draftItem("预算")}},
      {"CRLF lines", "- 预算\r\n  - 上限\r\n", {draftItem("预算", {"上限"})}},
      {"emphasis and time links in titles", "- **预算** [[预算|12:30]]", {draftItem("预算")}},
      {"only reasoning", "<think>- 草稿</think>", {}},
      {"only prose", "本次会议没有实质内容。", {}},
      {"empty", "", {}},
      {"only a memory block", "<colloquay-memory>记忆</colloquay-memory>", {}},
      {"memory and an empty outline block",
       "<colloquay-memory>- 记忆里的列表</colloquay-memory><colloquay-outline></colloquay-outline>", {}},
      {"unterminated outline tag", "<colloquay-outline>\n- 预算", {draftItem("预算")}},
      {"titles that all clean to nothing", "- **\n- __", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = OutlineResponseParser::parse(utf8(c.reply));
    // Nothing usable is reported as an absent result, not as one with an empty list, so this
    // branch has to leave before the dereference below.
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(parsed);
      continue;
    }
    // ASSERT_TRUE returns from the whole test, so a missing result also ends the rest of the
    // table.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->items, c.expected);
  }
}

// Outside a present outline block, list lines are not read.
TEST(OutlineResponseParser, ReadsOnlyTheOutlineBlockWhenItHasContent) {
  // The same marker stands before, inside and after the block, so only the tags can keep the outer
  // lines out.
  const auto parsed = OutlineResponseParser::parse(
      utf8("- 前言列表\n<colloquay-outline>\n- 预算\n</colloquay-outline>\n- 结语列表"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->items, Items{draftItem("预算")});
}

TEST(OutlineResponseParser, KeepsFiveDistinctCleanPoints) {
  // Nine points go in. The second 一 and the one that cleans to nothing take up no place, which
  // leaves seven, and the first five of those are kept. Cutting to five before cleaning would
  // leave just 一, 二 and 三.
  const auto parsed = OutlineResponseParser::parse(
      utf8("- 话题\n  - 一\n  - 二\n  - 一\n  - **  **\n  - 三\n  - 四\n  - 五\n  - 六\n  - 七"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->items, Items{draftItem("话题", {"一", "二", "三", "四", "五"})});

  // A title is cut from 95 characters to 90 and a point from 130 to 120. The expected values are
  // the bare shorter runs, so no ellipsis may be added.
  const QString longTitle = test::characters(95);
  const QString longPoint = test::characters(130, u'点');
  const auto cut = OutlineResponseParser::parse(QStringLiteral("- ") + longTitle + QStringLiteral("\n  - ") + longPoint);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->items.first().title, test::characters(90));
  EXPECT_EQ(cut->items.first().children, QStringList{test::characters(120, u'点')});
}

TEST(OutlineResponseParser, ReadsAndCompressesTheMemory) {
  struct Case {
    const char* name;
    QString memoryBlock;
    std::optional<QString> expected;
  };
  const QString thousand = test::characters(1000, u'忆');
  // Trouble with the memory must not cost the topics, so the outline is read in each case. An
  // outline tag left open still yields its topics in the table further up, whereas a memory tag
  // left open yields no memory.
  const Case cases[] = {
      {"plain", QStringLiteral("<colloquay-memory>\n  主线：预算\n</colloquay-memory>"), QStringLiteral("主线：预算")},
      {"fenced", QStringLiteral("<colloquay-memory>\n```text\n主线：预算\n```\n</colloquay-memory>"),
       QStringLiteral("主线：预算")},
      {"empty", QStringLiteral("<colloquay-memory> \n </colloquay-memory>"), std::nullopt},
      {"none", QString(), std::nullopt},
      {"unterminated", QStringLiteral("<colloquay-memory>主线"), std::nullopt},
      {"long", QStringLiteral("<colloquay-memory>") + thousand + QStringLiteral("</colloquay-memory>"),
       OutlineText::compress(thousand, 800)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = OutlineResponseParser::parse(
        c.memoryBlock + QStringLiteral("\n<colloquay-outline>\n- 预算\n</colloquay-outline>"));
    ASSERT_TRUE(parsed);
    // Both sides are optionals, so an empty string in place of an absent memory would fail.
    EXPECT_EQ(parsed->memory, c.expected);
  }
  // The bullet follows the closing tag on the same line, so taking out the memory block must leave
  // "- 预算" readable as a topic.
  const auto longMemory = OutlineResponseParser::parse(
      QStringLiteral("<colloquay-memory>") + thousand + QStringLiteral("</colloquay-memory>- 预算"));
  ASSERT_TRUE(longMemory && longMemory->memory);
  // The limit covers the marker too: kept text and marker together make 800 graphemes.
  EXPECT_EQ(text::graphemeCount(*longMemory->memory), 800);
  EXPECT_TRUE(longMemory->memory->contains(OutlineText::compressionMarker()));
}

// A reply mostly made of blanks is read in linear time: a quadratic trim would take
// minutes here and trip the test timeout.
TEST(OutlineResponseParser, ToleratesHugeBlankRuns) {
  // One run of blanks lies inside the topic, closed by an x so that it is not trailing space; the
  // other is a line by itself. A trim that rescanned from each blank would need about 100,000 ×
  // 100,000 / 2, or 5 billion, steps for a run.
  const QString blanks(100'000, u' ');
  const auto parsed = OutlineResponseParser::parse(QStringLiteral("- 预算") + blanks + QStringLiteral("x\n") + blanks);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->items.size(), 1);
}
