/*
 * Fixes the rules by which model-written outline text is cleaned, compared, turned into nodes,
 * shortened and rendered as a list. Cleaning underlies node building: a decorated title and its
 * plain form must end in the same node id, and points are compared for repeats only once cleaned.
 * Expected texts, ids and lengths are mostly literals, so a change to the cleaning rules, the hash
 * input or the marker text shows up here as a failure.
 */
#include "TovCore/Outline/OutlineText.h"

#include "TovCore/Support/Text.h"

#include "OutlineTestSupport.h"

#include <gtest/gtest.h>

using namespace tov;

// Model lines lose emphasis, time links, list, quote and number marks and become one line.
TEST(OutlineText, CleansModelLinesIntoOneLine) {
  struct Case {
    const char* name;
    QString input;
    qsizetype limit;
    QString expected;
  };
  // Three emoji joined by two zero-width joiners make one grapheme of eight UTF-16 units. With a
  // limit of 2 the last case must keep 16 units; counting QChars would keep only the first emoji
  // of the first family.
  const QString family = QStringLiteral("👨‍👩‍👧");
  // What follows a mark decides whether it is decoration. A sign directly before a digit is
  // content, so "- -20% 预算" loses the first dash and keeps the second, and "1.5" keeps its point
  // because a digit comes next. The marks in "3、人员" and "２．预算" go even though no space follows
  // them.
  const Case cases[] = {
      {"emphasis, number and time link", QStringLiteral("**1. 预算讨论** [[预算|12:30]]"), 90,
       QStringLiteral("预算讨论")},
      {"hour time link", QStringLiteral("迁移 [[迁移|1:02:05]] 计划"), 90,
       QStringLiteral("迁移 计划")},
      {"mixed list and quote marks", QStringLiteral("- > * 要点"), 90, QStringLiteral("要点")},
      {"decimal number is content", QStringLiteral("1.5 小时的讨论"), 90,
       QStringLiteral("1.5 小时的讨论")},
      {"enumeration comma", QStringLiteral("3、人员"), 90, QStringLiteral("人员")},
      {"closing parenthesis", QStringLiteral("12) 预算"), 90, QStringLiteral("预算")},
      {"full-width number mark", QStringLiteral("２．预算"), 90, QStringLiteral("预算")},
      {"line breaks fold", QStringLiteral("第一行\n第二行\r\n\n  第三行"), 90,
       QStringLiteral("第一行 第二行 第三行")},
      {"ideographic space before the bullet", QStringLiteral("\u3000- 要点"), 90,
       QStringLiteral("要点")},
      {"underscore emphasis", QStringLiteral("__重点__ 内容"), 90, QStringLiteral("重点 内容")},
      {"unfinished link at the end", QStringLiteral("预算 [[预算|12"), 90, QStringLiteral("预算")},
      {"only bullets and spaces", QStringLiteral(" - * - "), 90, QString()},
      {"negative figure keeps its sign", QStringLiteral("-20% 预算"), 90,
       QStringLiteral("-20% 预算")},
      {"positive count keeps its sign", QStringLiteral("+1 人"), 90, QStringLiteral("+1 人")},
      {"bullet before a signed figure", QStringLiteral("- -20% 预算"), 90,
       QStringLiteral("-20% 预算")},
      {"bullet before a plus", QStringLiteral("* +1 人"), 90, QStringLiteral("+1 人")},
      {"limit counts graphemes", family + family + family, 2, family + family},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutlineText::clean(c.input, c.limit), c.expected);
  }
}

// A cut keeps the first `limit` characters; a link the cut splits goes, with the space.
TEST(OutlineText, CutsAtTheLimitWithoutLeavingHalfALink) {
  const QString hundred = test::characters(100);
  EXPECT_EQ(OutlineText::clean(hundred, 90), test::characters(90));

  // The head takes 85 characters, the space 1 and the link 6, which makes 92. A cut at 90 would
  // end in "[[预算", so the broken link and the space before it are dropped and 85 characters
  // remain, fewer than the limit allows.
  const QString head = test::characters(85);
  EXPECT_EQ(OutlineText::clean(head + QStringLiteral(" [[预算]]"), 90), head);
  // The link survives when the limit leaves room for all of it.
  EXPECT_EQ(OutlineText::clean(head + QStringLiteral(" [[预算]]"), 92),
            head + QStringLiteral(" [[预算]]"));
}

TEST(OutlineText, MatchKeyIgnoresCaseSpacingAndPunctuation) {
  EXPECT_EQ(OutlineText::matchKey(QStringLiteral("预算，讨论")), QStringLiteral("预算讨论"));
  // Comparing two keys, rather than a key with a literal, leaves open which letter case the key
  // uses.
  EXPECT_EQ(OutlineText::matchKey(QStringLiteral("Budget Review")),
            OutlineText::matchKey(QStringLiteral("budget-review")));
  EXPECT_EQ(OutlineText::matchKey(QStringLiteral("「预算」（草案）…")), QStringLiteral("预算草案"));
  EXPECT_EQ(OutlineText::matchKey(QStringLiteral("Cloud spend capped")),
            OutlineText::matchKey(QStringLiteral("cloud spend, capped")));
  EXPECT_NE(OutlineText::matchKey(QStringLiteral("预算")), OutlineText::matchKey(QStringLiteral("人员")));
  // Text made only of punctuation has an empty key, so two unrelated texts of this kind would have
  // equal keys.
  EXPECT_TRUE(OutlineText::matchKey(QStringLiteral("——…")).isEmpty());
}

// Identifiers are "on-" and the FNV-1a hash of "anchor|title|ordinal".
TEST(OutlineText, MakesNodesWithStableIdentifiers) {
  // The title is cleaned before it is hashed, so the asterisks do not reach the id.
  const auto node = OutlineText::makeNode(QStringLiteral("**预算**"), 300, {}, 2);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->id, QStringLiteral("on-76f4ca8ed5b16051"));  // FNV-1a of "300|预算|2"
  EXPECT_EQ(node->title, QStringLiteral("预算"));
  EXPECT_EQ(node->anchorMs, 300);

  // Without an anchor the part before the first bar stays empty, which keeps this id's input apart
  // from "0|Budget|0", the input for an anchor at 0 ms.
  const auto unanchored = OutlineText::makeNode(QStringLiteral("Budget"), std::nullopt, {}, 0);
  ASSERT_TRUE(unanchored);
  EXPECT_EQ(unanchored->id, QStringLiteral("on-123169df3fc4a29a"));  // of "|Budget|0"
  EXPECT_FALSE(unanchored->anchorMs);

  // A change of ordinal or anchor alone gives another id, which separates nodes that share a
  // title. The bullet and the points in the third call leave the id as it was.
  EXPECT_NE(OutlineText::makeNode(QStringLiteral("预算"), 300, {}, 3)->id, node->id);
  EXPECT_NE(OutlineText::makeNode(QStringLiteral("预算"), 301, {}, 2)->id, node->id);
  EXPECT_EQ(OutlineText::makeNode(QStringLiteral("- 预算"), 300, {QStringLiteral("x")}, 2)->id, node->id);
  // A title with nothing left after cleaning gives no node, even when there are usable points.
  EXPECT_FALSE(OutlineText::makeNode(QStringLiteral(" - * "), 300, {QStringLiteral("点")}, 0));
}

TEST(OutlineText, MakeNodeKeepsFiveCleanDistinctPoints) {
  // Two entries clean to nothing and "**甲**" repeats the first point, so four of the seven remain.
  // The last one kept is the seventh entry, which shows that the limit of five counts kept points
  // and not inputs.
  const QStringList seven{QStringLiteral("- 甲"), QStringLiteral(" * "), QStringLiteral("乙"),
                          QStringLiteral("**甲**"), QStringLiteral(""), QStringLiteral("丙"),
                          QStringLiteral("丁")};
  EXPECT_EQ(OutlineText::makeNode(QStringLiteral("题"), 0, seven, 0)->children,
            (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
                         QStringLiteral("丁")}));

  QStringList eight;
  for (int i = 1; i <= 8; ++i)
    eight.append(QStringLiteral("要点 %1").arg(i));
  EXPECT_EQ(OutlineText::makeNode(QStringLiteral("题"), 0, eight, 0)->children, eight.mid(0, 5));

  // Points that differ only in letter case both stay: the check for repeats is stricter than
  // matchKey, which would treat them as equal.
  EXPECT_EQ(OutlineText::makeNode(QStringLiteral("题"), 0, {QStringLiteral("Cloud"), QStringLiteral("cloud")}, 0)
                ->children.size(),
            2);
}

// Compression keeps 58% of the room before the marker and the rest after it.
TEST(OutlineText, CompressesLongTextAroundTheMarker) {
  // The head and tail lengths below depend on these 27 graphemes, so a new marker text means
  // working them out again.
  EXPECT_EQ(text::graphemeCount(OutlineText::compressionMarker()), 27);
  EXPECT_EQ(OutlineText::compressionMarker().toUtf8().size(), 73);

  QString numbered;  // a text whose every position is recognisable
  for (int i = 0; numbered.size() < 2000; ++i)
    numbered += QChar(0x4E00 + i % 2000);

  struct Case {
    const char* name;
    qsizetype length;
    qsizetype limit;
    qsizetype head;  // 0: unchanged
    qsizetype tail;
  };
  // The marker leaves 800 - 27 = 773 characters of room; 58% of that is 448.34, so the head gets
  // 448 and the tail the other 325. For 1200 the room is 1173, split into 680 and 493. A limit of
  // 300 is raised to 800.
  const Case cases[] = {
      {"exactly the budget", 800, 800, 0, 0},
      {"one over", 801, 800, 448, 325},
      {"small limit behaves as 800", 801, 300, 448, 325},
      {"outline budget", 1500, 1200, 680, 493},
      {"under the outline budget", 1200, 1200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString input = numbered.left(c.length);
    const QString result = OutlineText::compress(input, c.limit);
    if (c.head == 0) {
      EXPECT_EQ(result, input);
      continue;
    }
    // With 801 characters, 28 are left out and the 27 of the marker go in, which brings the result
    // to exactly 800.
    EXPECT_EQ(result, input.left(c.head) + OutlineText::compressionMarker() + input.right(c.tail));
    EXPECT_EQ(text::graphemeCount(result), std::max<qsizetype>(c.limit, 800));
  }
}

TEST(OutlineText, CompressTrimsAndDropsWhitespaceAtTheSeams) {
  EXPECT_EQ(OutlineText::compress(QStringLiteral("\n  记忆 \n\n"), 800), QStringLiteral("记忆"));
  EXPECT_EQ(OutlineText::compress(QStringLiteral(" \n \t"), 800), QString());

  // The 448th character (last of the head) and the 477th (first of the tail) are blank.
  QString text = test::characters(801);
  text[447] = u' ';
  text[476] = u'\n';
  const QString result = OutlineText::compress(text, 800);
  // The blanks at the seams are dropped and not made up for with further text: 447 + 27 + 324
  // gives 798, two below the limit.
  EXPECT_EQ(result, test::characters(447) + OutlineText::compressionMarker() + test::characters(324));
}

TEST(OutlineText, RendersTitlesAndIndentedPoints) {
  EXPECT_EQ(OutlineText::render({}), QString());
  const OutlineNode bare{QStringLiteral("on-1"), QStringLiteral("预算"), 0, {}};
  EXPECT_EQ(OutlineText::render({bare}), QStringLiteral("- 预算"));
  const OutlineNode a{QStringLiteral("on-a"), QStringLiteral("A"), 1000, {QStringLiteral("a1"), QStringLiteral("a2")}};
  const OutlineNode b{QStringLiteral("on-b"), QStringLiteral("B"), std::nullopt, {QStringLiteral("b1"), QStringLiteral("b2")}};
  // Ids and anchors do not appear in the rendered text, and no line feed follows the last point.
  EXPECT_EQ(OutlineText::render({a, b}), QStringLiteral("- A\n  - a1\n  - a2\n- B\n  - b1\n  - b2"));
}
