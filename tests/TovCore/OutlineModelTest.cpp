/*
 * Pins the value behaviour of the outline types: how a node is written to and read from JSON, what
 * counts in equality, and that the empty state comes out the same for each caller. Encoding is
 * compared as exact text through the ordered JSON type, decoding goes through the plain and the
 * ordered parser, and a round trip at the end joins the two. An anchor of zero and a missing
 * anchor are kept apart throughout, as are an empty speaker and an absent one.
 */
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineState.h"

#include "OutlineTestSupport.h"

#include <gtest/gtest.h>


#include <future>
#include <vector>

using namespace tov;

namespace {

OutlineNode budgetNode(std::optional<std::int64_t> anchor) {
  // The Chinese text and the slash make any escaping by the encoder show up in the exact strings
  // expected below.
  return OutlineNode{QStringLiteral("on-0123456789abcdef"), QStringLiteral("预算/人员"), anchor,
                     {QStringLiteral("上限 12 万"), QStringLiteral("一月迁移")}};
}

} // namespace

// The node's JSON keeps its field order, writes "/" plainly and leaves out a missing anchor.
TEST(OutlineNode, EncodesInFieldOrderWithoutAbsentAnchor) {
  EXPECT_EQ(json::orderedText(json::OrderedJson(budgetNode(300000))),
            R"({"id":"on-0123456789abcdef","title":"预算/人员","anchorMs":300000,"children":["上限 12 万","一月迁移"]})");
  EXPECT_EQ(json::orderedText(json::OrderedJson(budgetNode(std::nullopt))),
            R"({"id":"on-0123456789abcdef","title":"预算/人员","children":["上限 12 万","一月迁移"]})");
  // Zero is a real anchor and has to be written out; an encoder that tested the value instead of
  // its presence would drop it.
  EXPECT_EQ(json::orderedText(json::OrderedJson(budgetNode(0))),
            R"({"id":"on-0123456789abcdef","title":"预算/人员","anchorMs":0,"children":["上限 12 万","一月迁移"]})");
  EXPECT_NE(budgetNode(0), budgetNode(std::nullopt));
}

TEST(OutlineNode, DecodesRequiredAndOptionalKeys) {
  struct Case {
    const char* name;
    const char* input;
    std::optional<OutlineNode> expected;  // none: decoding fails
  };
  const OutlineNode bare{QStringLiteral("on-1"), QStringLiteral("T"), std::nullopt, {}};
  // A missing anchor key and an explicit null both decode to no anchor, while children is required
  // even when it is empty. The third input also shuffles the keys, so decoding must go by name and
  // not by position.
  const Case cases[] = {
      {"no anchor key", R"({"id":"on-1","title":"T","children":[]})", bare},
      {"null anchor", R"({"id":"on-1","title":"T","anchorMs":null,"children":[]})", bare},
      {"anchor", R"({"children":["a"],"anchorMs":5,"title":"T","id":"on-1"})",
       OutlineNode{QStringLiteral("on-1"), QStringLiteral("T"), 5, {QStringLiteral("a")}}},
      {"no children", R"({"id":"on-1","title":"T"})", std::nullopt},
      {"no title", R"({"id":"on-1","children":[]})", std::nullopt},
      {"numeric id", R"({"id":1,"title":"T","children":[]})", std::nullopt},
      {"child not a string", R"({"id":"on-1","title":"T","children":[1]})", std::nullopt},
      {"fractional anchor", R"({"id":"on-1","title":"T","anchorMs":1.5,"children":[]})", std::nullopt},
      {"anchor as text", R"({"id":"on-1","title":"T","anchorMs":"5","children":[]})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(json::parse(std::string_view(c.input)).get<OutlineNode>(), *c.expected);
      EXPECT_EQ(json::parseOrdered(c.input).get<OutlineNode>(), *c.expected);
    } else {
      // The failing inputs are all well-formed JSON, so the exception comes from the conversion to
      // a node, not from the parser.
      EXPECT_THROW((void)json::parse(std::string_view(c.input)).get<OutlineNode>(), json::JsonError);
    }
  }
  // Whatever contains a bad node fails with it.
  EXPECT_THROW((void)json::parse(std::string_view(R"([{"id":"on-1","title":"T","children":[]},{"id":"on-2"}])"))
                   .get<std::vector<OutlineNode>>(),
               json::JsonError);
  const OutlineNode node = budgetNode(42);
  EXPECT_EQ(json::Json(node).get<OutlineNode>(), node);
}

TEST(OutlineSegment, EqualityCoversInterruptionAndEmptySpeaker) {
  const OutlineSegment spoken = test::segmentAt(QStringLiteral("s1"), 0, QStringLiteral("你好"));
  // Each copy changes one field, so an inequality can come from that field alone.
  OutlineSegment marker = spoken;
  marker.isInterruption = true;
  EXPECT_NE(spoken, marker);
  OutlineSegment emptySpeaker = spoken;
  // Assigning QString() leaves the optional holding an empty name, which is not the same as
  // holding none.
  emptySpeaker.speaker = QString();
  EXPECT_NE(spoken, emptySpeaker);
  EXPECT_EQ(spoken, test::segmentAt(QStringLiteral("s1"), 0, QStringLiteral("你好")));
}

TEST(OutlineState, ComparesIdentifierSetsWithoutOrderButNodesInOrder) {
  OutlineState a;
  a.processedSegmentIDs = {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")};
  OutlineState b;
  for (const char* id : {"s3", "s1", "s2"})
    b.processedSegmentIDs.insert(QString::fromLatin1(id));
  EXPECT_EQ(a, b);

  const OutlineNode first{QStringLiteral("on-1"), QStringLiteral("一"), 0, {}};
  const OutlineNode second{QStringLiteral("on-2"), QStringLiteral("二"), 1, {}};
  a.nodes = {first, second};
  b.nodes = {second, first};
  EXPECT_NE(a, b);
  // The nodes are put back in step on the next line, so the language is the one difference left.
  b.resolvedLanguage = ResolvedOutputLanguage::english;
  b.nodes = a.nodes;
  EXPECT_NE(a, b);
}

TEST(OutlineState, EmptyIsOneValueForEveryThread) {
  const OutlineState built{{}, QString(), {}, std::nullopt};
  EXPECT_EQ(OutlineState::empty(), built);

  std::vector<std::future<OutlineState>> asks;
  // std::launch::async runs each call as if on a thread of its own, and all eight are started
  // before the first result is collected, so the calls can overlap.
  for (int i = 0; i < 8; ++i)
    asks.push_back(std::async(std::launch::async, [] { return OutlineState::empty(); }));
  for (auto& ask : asks)
    EXPECT_EQ(ask.get(), built);

  // Handed out as a copy: changing one leaves the shared value alone.
  OutlineState changed = OutlineState::empty();
  changed.memory = QStringLiteral("记忆");
  EXPECT_EQ(OutlineState::empty(), built);
}
