/*
 * Pins the handling of to-do items in Markdown notes. Compound lines are split first, detached
 * owner and due lines are then joined to the item above, near repeats are removed by comparing
 * normalised keys, and the rest is merged into the last action section. Text inside mermaid fences
 * passes through these steps untouched, since a diagram may contain lines that look like items or
 * headings. A separate group of checks finds owners whose names do not occur in the transcript.
 */
#include "TovCore/Notes/BriefingTodos.h"
#include "tests/support/TestSupport.h"


#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using Language = ResolvedOutputLanguage;

// A line is cut before each checkbox marker once it holds more than one; with a single marker it
// comes back exactly as given, trailing space included.
TEST(BriefingTodos, SplitsCompoundLinesKeepingTheQuotePrefix) {
  struct Case {
    const char* name;
    QString line;
    QList<QString> expected;
  };
  // The boxes [ ], [x], [X] and [] all count as markers. The quote prefix or indent is repeated on
  // each piece, so the items stay in the same quote or list level. When a quoted line is cut, the
  // space after the quote sign shrinks to one. Text before the first marker becomes a line of its
  // own, without a box.
  const Case cases[] = {
      {"two items", u"- [ ] 订会议室 - [x] 发纪要"_s, {u"- [ ] 订会议室"_s, u"- [x] 发纪要"_s}},
      {"quoted", u"> - [ ] A - [ ] B"_s, {u"> - [ ] A"_s, u"> - [ ] B"_s}},
      {"quote prefix normalised", u"  >  - [ ] A -[] B"_s, {u"  > - [ ] A"_s, u"  > -[] B"_s}},
      {"head text", u"会后事项 - [ ] A - [ ] B"_s,
       {u"会后事项"_s, u"- [ ] A"_s, u"- [ ] B"_s}},
      {"indent without quote stays", u"  - [ ] A - [X] B"_s, {u"  - [ ] A"_s, u"  - [X] B"_s}},
      {"one item never changes", u"> - [ ]  单条 "_s, {u"> - [ ]  单条 "_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::splitCompoundLine(c.line), c.expected);
  }
}

// A field line is a checkbox line holding nothing but a label, a colon and a value. It loses its
// quote sign and box and is appended after one space.
TEST(BriefingTodos, AttachesDetachedFieldLinesToTheItemAbove) {
  struct Case {
    const char* name;
    QString text;
    QString expected;
  };
  // Several field lines in a row go to the same item, so Owner and Due Date both end up on A. With
  // ordinary text above, the field line stays where it is. A label without colon and value is kept
  // as an item.
  const Case cases[] = {
      {"owner line", u"- [ ] 整理预算\n- [ ] 负责人：张三"_s, u"- [ ] 整理预算 负责人：张三"_s},
      {"quoted due line", u"> - [ ] Send deck\n> - [ ] **Due**: Friday "_s,
       u"> - [ ] Send deck **Due**: Friday"_s},
      {"no item above", u"正文\n- [ ] 负责人：张三"_s, u"正文\n- [ ] 负责人：张三"_s},
      {"two fields", u"- [ ] A\n- [ ] Owner: Li\n- [ ] Due Date: May 3"_s,
       u"- [ ] A Owner: Li Due Date: May 3"_s},
      {"field with more text is an item", u"- [ ] A\n- [ ] 负责人"_s, u"- [ ] A\n- [ ] 负责人"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::attachFieldLines(c.text, BriefingTodos::fieldLinePattern()),
              c.expected);
  }
}

// Each pass does just its own work: splitting leaves the owner lines alone, and attaching leaves
// the compound line whole.
TEST(BriefingTodos, NormalisationLeavesDiagramsAlone) {
  const QString notes =
      u"- [ ] A - [ ] B\n```mermaid\nflowchart TD\n- [ ] x - [ ] y\n- [ ] Owner: Li\n```\n- [ ] Owner: Wu"_s;
  EXPECT_EQ(BriefingTodos::splitCompoundItemsOutsideDiagrams(notes),
            u"- [ ] A\n- [ ] B\n```mermaid\nflowchart TD\n- [ ] x - [ ] y\n- [ ] Owner: Li\n```\n- [ ] Owner: Wu"_s);
  // The owner line before the compound line joins A. The one after the closing fence stays alone,
  // because the diagram separates it from the items above, and the one inside the fence is not
  // joined to x and y.
  EXPECT_EQ(BriefingTodos::attachFieldLinesOutsideDiagrams(u"- [ ] A\n- [ ] Owner: Wu\n"_s + notes),
            u"- [ ] A Owner: Wu\n- [ ] A - [ ] B\n```mermaid\nflowchart TD\n- [ ] x - [ ] y\n- [ ] Owner: Li\n```\n- [ ] Owner: Wu"_s);
}

// Items come back without indent or quote sign, and compound lines are split on the way. The fence
// word is matched in any letter case, so ```Mermaid also hides its lines. A plain list entry
// without a box is no item.
TEST(BriefingTodos, ExtractsItemsOutsideDiagrams) {
  const QString notes =
      u"intro\n> - [x] 发邮件\n  - [ ] A - [ ] B\n```Mermaid\n- [ ] 图里的\n```\n-[] bare\n- 普通列表"_s;
  EXPECT_EQ(BriefingTodos::extractItems(notes),
            (QList<QString>{u"- [x] 发邮件"_s, u"- [ ] A"_s, u"- [ ] B"_s, u"-[] bare"_s}));
  EXPECT_TRUE(BriefingTodos::extractItems({}).isEmpty());
}

// The key is what two wordings of one task share: box, leading label, bracketed remarks, spaces,
// and everything from the first field label on are removed, and Latin letters are lowered.
TEST(BriefingTodos, KeysAndSimilarity) {
  EXPECT_EQ(BriefingTodos::itemKey(u"- [ ] 事项：整理预算（初稿）"_s), u"整理预算"_s);
  EXPECT_EQ(BriefingTodos::itemKey(u"- [ ] 整理预算 负责人：张三"_s), u"整理预算"_s);
  EXPECT_EQ(BriefingTodos::itemKey(u"- [x] Action: Send the Deck (v2) Owner: Li Due: 5/3"_s),
            u"sendthedeck"_s);
  // Nothing but punctuation stands before the field, so the key is empty; dedupe relies on this to
  // drop items without a task.
  EXPECT_TRUE(BriefingTodos::itemKey(u"- [ ] 。Owner: Li"_s).isEmpty());
  // The label needs neither a colon nor a word boundary: Residue counts because it ends in the
  // letters of a label.
  EXPECT_TRUE(BriefingTodos::hasFieldLabel(u"Residue"_s));
  EXPECT_FALSE(BriefingTodos::hasFieldLabel(u"- [ ] 整理预算"_s));
  // The pairs form a set, so a pair that occurs twice in a text counts once in the similarity.
  EXPECT_EQ(BriefingTodos::bigrams(u"abca"_s),
            (QSet<QString>{u"ab"_s, u"bc"_s, u"ca"_s}));
  EXPECT_TRUE(BriefingTodos::bigrams(u"a"_s).isEmpty());

  struct Case {
    const char* name;
    QString a, b;
    bool similar;
  };
  // Apart from equal keys, the measure is twice the shared pairs over the sum of both pair counts,
  // and 0.75 itself is enough. For abc and abd that is 2·1/4 = 0.5, and for 预算 and 整理预算 also
  // 2·1/4, so neither pair matches. Two different single characters have no pairs, which must give
  // false and not a division by zero.
  const Case cases[] = {
      {"equal short keys", u"ab"_s, u"ab"_s, true},
      {"containment from four characters", u"整理预算"_s, u"整理预算表格"_s, true},
      {"no containment below four", u"预算"_s, u"整理预算"_s, false},
      {"three characters, low coefficient", u"abc"_s, u"abd"_s, false},
      {"three characters, high coefficient", u"abc"_s, u"abcd"_s, true},  // 2·2/5 = 0.8
      {"dice below 0.75", u"abcdefgh"_s, u"abcdefxy"_s, false},  // 2·5/14 = 0.71
      {"dice exactly 0.75", u"abcde"_s, u"abcdx"_s, true},       // 2·3/8
      {"chinese near repeat", u"跟供应商谈折扣价格"_s, u"和供应商谈折扣价格"_s, true},  // 2·7/16
      {"dice above 0.75", u"abcdefghij"_s, u"abcdefghiz"_s, true},  // 2·8/18 = 0.89
      {"single characters", u"a"_s, u"b"_s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::isSimilar(c.a, c.b), c.similar);
    // The order of the arguments must not matter, or the result of dedupe would depend on which
    // wording came first.
    EXPECT_EQ(BriefingTodos::isSimilar(c.b, c.a), c.similar);
  }
}

// The first item of a group of near repeats fixes the place in the list. A later one takes over
// that place when it names an owner and the kept one does not; otherwise it is dropped, and its
// ticked box is not carried over.
TEST(BriefingTodos, DedupeKeepsFirstPlaceAndPrefersFields) {
  struct Case {
    const char* name;
    QList<QString> items;
    QList<QString> expected;
  };
  const Case cases[] = {
      {"owner replaces in place",
       {u"- [ ] 整理预算（初稿）"_s, u"- [ ] 发通知"_s, u"- [ ] 整理预算 负责人：张三"_s},
       {u"- [ ] 整理预算 负责人：张三"_s, u"- [ ] 发通知"_s}},
      {"later without owner dropped",
       {u"- [ ] 整理预算 负责人：张三"_s, u"- [ ] 整理预算（初稿）"_s},
       {u"- [ ] 整理预算 负责人：张三"_s}},
      {"empty keys dropped", {u"- [ ]"_s, u"- [ ] ！！ Owner: Li"_s, u"- [ ] Send deck"_s},
       {u"- [ ] Send deck"_s}},
      {"english near repeat", {u"- [ ] Action: Send the deck"_s, u"- [x] send the deck."_s},
       {u"- [ ] Action: Send the deck"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::dedupe(c.items), c.expected);
  }
}

// Returns the index of the first heading at or after the given line, or the list size when there
// is none. Only a mermaid fence hides headings; the one in the text fence at index 5 ends the
// section. A heading sign after a leading space does not count.
TEST(BriefingTodos, SectionEndSkipsHeadingsInsideDiagramsOnly) {
  const QList<QString> lines{u"- [ ] A"_s,      u"```mermaid"_s, u"# not a heading"_s,
                             u"```"_s,          u"```text"_s,    u"# ends here"_s,
                             u"```"_s};
  EXPECT_EQ(BriefingTodos::sectionEnd(lines, 0), 5);
  EXPECT_EQ(BriefingTodos::sectionEnd(lines, 6), 7);
  EXPECT_EQ(BriefingTodos::sectionEnd({u" ## indented"_s}, 0), 1);
}

// New items go after the last item of the section, or directly under the heading when the section
// has none. Without a matching heading of up to three levels, a new section in the given language
// is added at the end.
TEST(BriefingTodos, MergesIntoTheLastActionSection) {
  struct Case {
    const char* name;
    QList<QString> items;
    QString notes;
    Language language;
    QString expected;
  };
  // Items are compared with the whole note, not just the target section: 甲 stands under the first
  // heading and is therefore not added to the second. When nothing is left to add, the notes come
  // back unchanged, outer white space included; adding a new section trims them. In the diagram
  // case the new item lands after A, since the node line inside the fence is not taken for the
  // last item.
  const Case cases[] = {
      {"no items", {}, u"  text  "_s, Language::zhHans, u"  text  "_s},
      {"new section, english", {u"- [ ] Action: Book room"_s, u"- [ ] book room"_s},
       u"\n## Topic\nBody\n\n"_s, Language::english,
       u"## Topic\nBody\n\n## Action Items & Open Questions\n- [ ] Action: Book room"_s},
      {"everything already present: unchanged, not even trimmed", {u"- [ ] 订会议室"_s},
       u"\n正文\n- [ ] 订会议室\n"_s, Language::zhHans, u"\n正文\n- [ ] 订会议室\n"_s},
      {"level-4 heading is not a section", {u"- [ ] 新事项"_s}, u"#### 待办\n- [ ] 旧事项"_s,
       Language::zhHans, u"#### 待办\n- [ ] 旧事项\n\n## 待办与未决问题\n- [ ] 新事项"_s},
      {"numbered english heading, body without items", {u"- [ ] Send deck"_s},
       u"## 3. Next steps\nWe will follow up.\n## Risks\nNone"_s, Language::english,
       u"## 3. Next steps\n- [ ] Send deck\nWe will follow up.\n## Risks\nNone"_s},
      {"numbered with an ideographic comma", {u"- [ ] 新事项"_s},
       u"## 2、待办事项\n- [ ] 旧事项\n## 附录"_s, Language::zhHans,
       u"## 2、待办事项\n- [ ] 旧事项\n- [ ] 新事项\n## 附录"_s},
      {"last of two headings receives the items", {u"- [ ] 丙"_s, u"- [ ] 甲"_s},
       u"### 行动项\n- [ ] 甲\n## 话题\n### 行动项\n说明\n- [ ] 乙"_s, Language::zhHans,
       u"### 行动项\n- [ ] 甲\n## 话题\n### 行动项\n说明\n- [ ] 乙\n- [ ] 丙"_s},
      {"a diagram in the section stays whole", {u"- [ ] B"_s},
       u"## Action Items\n- [ ] A\n```mermaid\nmindmap\n- [ ] node\n## inside\n```\ntail"_s,
       Language::english,
       u"## Action Items\n- [ ] A\n- [ ] B\n```mermaid\nmindmap\n- [ ] node\n## inside\n```\ntail"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::mergeIntoSection(c.items, c.notes, c.language), c.expected);
  }
}

// Notes assembled from several parts: a topic's own action list (with a compound line and
// a detached owner line), the final section, and the items gathered from every part.
TEST(BriefingTodos, FixtureNotesMergeIntoTheClosingSection) {
  const QString notes = test::fixtureText(u"briefing-todos/two-action-headings.md"_s);
  // The fourth entry repeats the third without its fields, so dedupe keeps the third with owner
  // and date.
  const QList<QString> gathered{
      u"- [ ] 事项：整理云上算力对比表 责任人：张伟 截止：下周五"_s,
      u"- [ ] 事项：跟供应商谈折扣 责任人：李娜"_s,
      u"- [ ] 事项：测试环境迁移排期 责任人：王强 截止：10 月 15 日"_s,
      u"- [x] 事项：测试环境迁移排期"_s,
      u"- [ ] 事项：下周三评审会再过一遍预算"_s,
  };
  // Splitting has to come first: a field such as the second half of "- [ ] A - [ ] Owner: Li"
  // becomes a line of its own only then, and attaching works on whole lines.
  const QString normalised = BriefingTodos::attachFieldLinesOutsideDiagrams(
      BriefingTodos::splitCompoundItemsOutsideDiagrams(notes));
  const QString merged =
      BriefingTodos::mergeIntoSection(BriefingTodos::dedupe(gathered), normalised,
                                      Language::zhHans);
  // Compared as std::string because gtest prints a mismatch in multi-line strings as a readable
  // line diff.
  EXPECT_EQ(merged.toStdString(),
            test::fixtureText(u"briefing-todos/two-action-headings.expected.md"_s).toStdString());
  // Every task appears once in the whole note.
  const QList<QString> items = BriefingTodos::extractItems(merged);
  // A second dedupe that changes nothing proves that no near repeat and no item with an empty key
  // is left.
  EXPECT_EQ(BriefingTodos::dedupe(items), items);
}

// An owner text may hold several names, separated by a slash, an ideographic comma or 或, each
// perhaps in quotes or brackets.
TEST(BriefingTodos, OwnersAgainstTheTranscript) {
  EXPECT_EQ(BriefingTodos::ownerNames(u"《张三》/ 李四、“王五”或 'Li'"_s),
            (QList<QString>{u"张三"_s, u"李四"_s, u"王五"_s, u"Li"_s}));
  struct Case {
    const char* name;
    QString owner;
    QString source;
    bool ungrounded;
  };
  // One name found in the source is enough to ground the whole text, and a text without a name is
  // ungrounded. Latin names ignore case; Han names must occur unbroken, so 张 三 does not support
  // 张三.
  const Case cases[] = {
      {"only separators and quotes", u" / 、“”"_s, u"张三"_s, true},
      {"one of two names mentioned", u"张三/李四"_s, u"李四说好的"_s, false},
      {"latin name, any case", u"Alice"_s, u"alice will do it"_s, false},
      {"han name exact", u"张三"_s, u"张 三"_s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingTodos::isOwnerUngrounded(c.owner, c.source), c.ungrounded);
  }

  // Here each name is judged by itself: Bob is found and Carol is reported. Group words such as
  // 相关团队 or the design team are skipped, as are values too long for a name: up to three Latin
  // words or six Han characters pass. The diagram is ignored, and 王五, who owns two items, is
  // reported once, in order of first appearance.
  const QString notes =
      u"- [ ] 发报价 负责人：王五 截止：周五\n"
      u"- [ ] Ship Owner: Bob/Carol\n"
      u"- [ ] 对齐 负责人：相关团队\n"
      u"- [ ] Align Owner: the design team\n"
      u"- [ ] 复核 责任人：【赵六】\n"
      u"- [ ] 长 Owner: Alexander The Great Of Macedon\n"
      u"- [ ] 核对 Owner: Ann Bea Cid\n"
      u"- [ ] 归档 Owner: Ann Bea Cid Dee\n"  // more than three words
      u"- [ ] 联系 负责人：欧阳青云老师\n"
      u"- [ ] 回访 负责人：欧阳青云老师傅\n"  // seven Han characters
      u"- [ ] 再发 负责人：王五\n"
      u"```mermaid\nA[\"负责人：钱七\"]\n```"_s;
  EXPECT_EQ(BriefingTodos::ungroundedOwners(notes, u"bob 说他来发。"_s),
            (QList<QString>{u"王五"_s, u"Carol"_s, u"赵六"_s, u"Ann Bea Cid"_s, u"欧阳青云老师"_s}));
}

} // namespace
} // namespace tov
