/*
 * Checks the two stages that bring draft topics into an outline. OutlineAnchors::assign turns
 * draft items into nodes and gives each a start time, taken from a matching existing node or from
 * the new segments. OutlineMerger::merge then takes nodes of that kind and folds them into the
 * existing ones by title key or anchor, with mergeChildren joining their points. Both compare
 * titles by a key that ignores punctuation, so the same topic is found again when its spelling
 * varies slightly.
 */
#include "TovCore/Outline/OutlineAnchors.h"
#include "TovCore/Outline/OutlineMerger.h"
#include "TovCore/Outline/OutlineText.h"

#include "OutlineTestSupport.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

// Ids are given by hand, so an expected list shows which of two matching nodes survived. Titles
// and points are stored as written, without cleaning.
OutlineNode node(const char* id, const char* title, std::optional<std::int64_t> anchor,
                 std::initializer_list<const char*> children = {}) {
  OutlineNode result{QString::fromUtf8(id), QString::fromUtf8(title), anchor, {}};
  for (const char* child : children)
    result.children.append(QString::fromUtf8(child));
  return result;
}

// A draft has no id and no anchor; both are added by OutlineAnchors::assign.
OutlineDraftItem item(const char* title, std::initializer_list<const char*> children = {}) {
  OutlineDraftItem result{QString::fromUtf8(title), {}};
  for (const char* child : children)
    result.children.append(QString::fromUtf8(child));
  return result;
}

// Keeps the given order, so a table can pass unsorted starts. Equal starts also get equal ids.
QList<OutlineSegment> segmentsStartingAt(const QList<std::int64_t>& starts) {
  QList<OutlineSegment> segments;
  for (std::int64_t start : starts)
    segments.append(test::segmentAt(QStringLiteral("s%1").arg(start), start, QStringLiteral("话")));
  return segments;
}

QList<std::optional<std::int64_t>> anchorsOf(const QList<OutlineNode>& nodes) {
  QList<std::optional<std::int64_t>> anchors;
  for (const OutlineNode& n : nodes)
    anchors.append(n.anchorMs);
  return anchors;
}

} // namespace

TEST(OutlineAnchors, SpreadsNewTopicsOverTheNewSegments) {
  struct Case {
    const char* name;
    int items;
    QList<std::int64_t> starts;  // given out of order on purpose
    QList<std::optional<std::int64_t>> expected;
  };
  const QList<std::int64_t> ten{90, 0, 10, 20, 30, 40, 50, 60, 70, 80};
  // The starts are sorted first, then item i of n takes the one at i * count / n, rounded down.
  // Three items over ten starts take positions 0, 3 and 6, so 0, 30 and 60; four over two take 0,
  // 0, 1 and 1.
  const Case cases[] = {
      {"three over ten", 3, ten, {0, 30, 60}},
      {"four over two", 4, {2000, 1000}, {1000, 1000, 2000, 2000}},
      {"one over three", 1, {300, 100, 200}, {100}},
      {"no segments", 2, {}, {std::nullopt, std::nullopt}},
      {"equal starts kept", 2, {500, 500}, {500, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<OutlineDraftItem> items;
    for (int i = 0; i < c.items; ++i)
      items.append({QStringLiteral("话题%1").arg(i), {}});
    EXPECT_EQ(anchorsOf(OutlineAnchors::assign(items, {}, segmentsStartingAt(c.starts))), c.expected);
  }
}

// A topic that continues an anchored one takes its anchor and does not count among the
// spread ones; ordinals continue after the existing nodes.
TEST(OutlineAnchors, ContinuedTopicsKeepTheirAnchor) {
  // The first and third titles share one key, and the first match wins, so the anchor is 300000
  // and not 999. The middle node has no anchor to hand on, so the item that matches it is spread
  // like a new one.
  const QList<OutlineNode> existing{node("on-x", "预算，讨论", 300000), node("on-y", "无锚点", std::nullopt),
                                    node("on-z", "预算讨论", 999)};
  const QList<OutlineDraftItem> items{item("新话题"), item("预算讨论", {"**上限**"}), item("无锚点"),
                                      item(" * ")};
  const QList<OutlineNode> nodes = OutlineAnchors::assign(items, existing, segmentsStartingAt({600000, 700000}));
  // The item that cleans to nothing is left out, but it was one of the three spread items
  // (positions 0, 0 and 1 of two starts).
  ASSERT_EQ(nodes.size(), 3);
  EXPECT_EQ(anchorsOf(nodes), (QList<std::optional<std::int64_t>>{600000, 300000, 600000}));
  // The bold marks around the point are cleaned away.
  EXPECT_EQ(nodes[1].children, QStringList{QStringLiteral("上限")});
  // Three nodes exist already, so the first new one has ordinal 3 and the next 4. The ordinal goes
  // into makeNode together with title and anchor, so the ids match only if the counting does.
  EXPECT_EQ(nodes[0], *OutlineText::makeNode(QStringLiteral("新话题"), 600000, {}, 3));
  EXPECT_EQ(nodes[1].id, OutlineText::makeNode(QStringLiteral("预算讨论"), 300000, {}, 4)->id);

  // Without new segments a continued topic still takes its anchor.
  const auto unanchored = OutlineAnchors::assign(items, existing, {});
  EXPECT_EQ(anchorsOf(unanchored), (QList<std::optional<std::int64_t>>{std::nullopt, 300000, std::nullopt}));
}

TEST(OutlineMerger, AnchoredKeyJoinsAnchorAndTitleKey) {
  // The comma is dropped from the title key, and below the capital is lowered. Without an anchor
  // the part before the bar stays empty.
  EXPECT_EQ(OutlineMerger::anchoredKey(u"预算，讨论", 300000), QStringLiteral("300000|预算讨论"));
  EXPECT_EQ(OutlineMerger::anchoredKey(u"Budget", std::nullopt), QStringLiteral("|budget"));
}

TEST(OutlineMerger, MergesChildrenByKeyUpToFive) {
  struct Case {
    const char* name;
    QStringList existing;
    QStringList incoming;
    QStringList expected;
  };
  const auto list = [](std::initializer_list<const char*> texts) {
    QStringList result;
    for (const char* text : texts)
      result.append(QString::fromUtf8(text));
    return result;
  };
  // Existing points come first and keep their wording when an incoming one has the same key. They
  // are cleaned and deduplicated too, so "- 人员" loses its marker. Incoming points fill up to five:
  // after three existing ones, 四 and 五 fit and 六 is dropped.
  const Case cases[] = {
      {"new points follow", list({"甲", "乙"}), list({"丙", "乙"}), list({"甲", "乙", "丙"})},
      {"full node gains nothing", list({"一", "二", "三", "四", "五"}), list({"六"}), list({"一", "二", "三", "四", "五"})},
      {"same key is one point", list({"cloud spend, capped"}), list({"Cloud spend capped"}), list({"cloud spend, capped"})},
      {"existing repeats collapse", list({"预算", "预算。", "- 人员"}), list({}), list({"预算", "人员"})},
      {"up to five in all", list({"一", "二", "三"}), list({"四", "五", "六"}), list({"一", "二", "三", "四", "五"})},
      {"punctuation-only point dropped", list({"……"}), list({"实"}), list({"实"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutlineMerger::mergeChildren(c.existing, c.incoming), c.expected);
  }
}

TEST(OutlineMerger, FoldsNewNodesIntoAFrozenOutline) {
  using Nodes = QList<OutlineNode>;
  struct Case {
    const char* name;
    Nodes existing;
    // Order counts: of two incoming nodes with the same key, the earlier is merged or appended and
    // the later is skipped along with its points.
    Nodes incoming;
    Nodes expected;
  };
  // A title match is tried before an anchor match. The anchor decides only if a single node on
  // each side holds it: 经费 joins 预算 at 120000, but with 甲 and 乙 both there, 丙 is appended, as
  // nothing tells which one it continues. In the last case 预算 goes to on-a by title, and 新说法
  // reaches on-b through anchor 200. A node that matches nothing goes to the end, unless its title
  // key is empty or repeats one already taken.
  const Case cases[] = {
      {"nothing existing: all appended except a repeated anchored key", {},
       {node("on-1", "预算", 0, {"上限"}), node("on-2", "人员", 10), node("on-3", "预算。", 0)},
       {node("on-1", "预算", 0, {"上限"}), node("on-2", "人员", 10)}},
      {"title match merges points into the existing node",
       {node("on-a", "预算，讨论", 300000, {"上限 12 万"})},
       {node("on-n", "预算讨论", 300000, {"一月迁移", "上限12万"})},
       {node("on-a", "预算，讨论", 300000, {"上限 12 万", "一月迁移"})}},
      {"new anchored topic appended after unanchored ones",
       {node("on-a", "A", std::nullopt), node("on-b", "B", std::nullopt)},
       {node("on-c", "C", 60000)},
       {node("on-a", "A", std::nullopt), node("on-b", "B", std::nullopt), node("on-c", "C", 60000)}},
      {"unanchored repeat of a claimed title is skipped",
       {node("on-a", "预算", 100)},
       {node("on-1", "预算", 100, {"一"}), node("on-2", "预算", std::nullopt, {"二"})},
       {node("on-a", "预算", 100, {"一"})}},
      {"two unanchored repeats: first appended, second skipped", {node("on-a", "A", 5)},
       {node("on-1", "新", std::nullopt), node("on-2", "新", std::nullopt)},
       {node("on-a", "A", 5), node("on-1", "新", std::nullopt)}},
      {"anchor match when the title differs",
       {node("on-a", "预算", 120000, {"旧"})},
       {node("on-1", "经费", 120000, {"新"})},
       {node("on-a", "预算", 120000, {"旧", "新"})}},
      {"shared anchor is ambiguous: unmatched title appended",
       {node("on-a", "甲", 120000), node("on-b", "乙", 120000)},
       {node("on-1", "丙", 120000, {"点"})},
       {node("on-a", "甲", 120000), node("on-b", "乙", 120000), node("on-1", "丙", 120000, {"点"})}},
      {"shared anchor is ambiguous: repeated anchored key skipped",
       {node("on-a", "甲", 120000), node("on-b", "乙", 120000)},
       {node("on-1", "甲", 120000, {"点"}), node("on-2", "乙!", 120000, {"另"})},
       {node("on-a", "甲", 120000, {"点"}), node("on-b", "乙", 120000, {"另"})}},
      {"two incoming on one anchor: no anchor merge",
       {node("on-a", "预算", 120000)},
       {node("on-1", "经费", 120000, {"一"}), node("on-2", "开支", 120000, {"二"})},
       {node("on-a", "预算", 120000), node("on-1", "经费", 120000, {"一"}), node("on-2", "开支", 120000, {"二"})}},
      {"empty title key is never appended", {node("on-a", "A", 1)}, {node("on-1", "——", 2)},
       {node("on-a", "A", 1)}},
      {"two existing share a title: the second merges by anchor",
       {node("on-a", "预算", 100, {"一"}), node("on-b", "预算", 200, {"二"})},
       {node("on-1", "预算", 100, {"三"}), node("on-2", "新说法", 200, {"四"})},
       {node("on-a", "预算", 100, {"一", "三"}), node("on-b", "预算", 200, {"二", "四"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Nodes merged = OutlineMerger::merge(c.existing, c.incoming);
    EXPECT_EQ(merged, c.expected);
    // The existing nodes keep order, identity, title and anchor.
    ASSERT_GE(merged.size(), c.existing.size());
    // Checked apart from the expected lists, so that a wrong expectation in a new case cannot hide
    // a broken rule: merging may only extend an existing node's points or add nodes after it.
    for (qsizetype i = 0; i < c.existing.size(); ++i) {
      EXPECT_EQ(merged[i].id, c.existing[i].id);
      EXPECT_EQ(merged[i].title, c.existing[i].title);
      EXPECT_EQ(merged[i].anchorMs, c.existing[i].anchorMs);
    }
  }
}
