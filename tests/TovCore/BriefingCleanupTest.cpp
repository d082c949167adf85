/*
 * Checks the cleanup of text a model wrote: notes hidden in comments, stray code fences,
 * placeholder owners and dates, and the opening abstract callout. Most tests pass a table through
 * clean(), which applies its steps together, so an expected text shows their joint effect.
 * Dropping fields by a caller's rule, choosing the abstract title and repairing the abstract are
 * called directly.
 */
#include "TovCore/Notes/BriefingCleanup.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;

struct TextCase {
  const char* name;
  QString input;
  QString expected;
};

// The trace lives until this function returns, so a failure names its case without marking the
// cases after it.
void expectCleaned(const TextCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(BriefingCleanup::clean(c.input), c.expected);
}

// Paragraphs a model commented out come back; short remarks and the system's own markers
// stay comments.
TEST(BriefingCleanup, UnwrapsCommentedNotesOnly) {
  // The two long English remarks differ by one space: 57 characters in six words come back as
  // text, 56 in five words stay a comment. A heading inside is enough for a short comment to be
  // unwrapped. An opener without an end is removed only when no closing sign follows later in the
  // text.
  const TextCase cases[] = {
      {"Chinese paragraph", u"前文\n<!--  这一段讨论了预算的结论。 \n-->"_s,
       u"前文\n这一段讨论了预算的结论。"_s},
      {"short English word", u"正文 <!-- draft -->"_s, u"正文 <!-- draft -->"_s},
      {"own marker", u"<!-- colloquay-part-summary: 这是摘要 -->\n正文"_s,
       u"<!-- colloquay-part-summary: 这是摘要 -->\n正文"_s},
      {"six words of 40 characters",
       u"<!-- Infrastructure migration postponed pending legal approval -->"_s,
       u"Infrastructure migration postponed pending legal approval"_s},
      {"five words of the same length",
       u"<!-- Infrastructuremigration postponed pending legal approval -->"_s,
       u"<!-- Infrastructuremigration postponed pending legal approval -->"_s},
      {"a heading inside", u"<!--\n## Risks\nnone yet\n-->"_s, u"## Risks\nnone yet"_s},
      {"dangling opener before a Chinese paragraph", u"正文\n<!-- 这里是没有结束的段落"_s,
       u"正文\n这里是没有结束的段落"_s},
      {"dangling opener with a closing later", u"<!-- 待补充\n<!-- note -->"_s,
       u"<!-- 待补充\n<!-- note -->"_s},
  };
  for (const TextCase& c : cases)
    expectCleaned(c);
}

TEST(BriefingCleanup, RemovesCodeFencesOutsideDiagrams) {
  // In the outer fence case the last fence belongs to the markdown wrapper and goes with it, so
  // the diagram gets a closing fence of its own before the blank line and the heading. Inline code
  // loses its backticks when it is Chinese, and a file name keeps them.
  const TextCase cases[] = {
      {"other code block keeps its code",
       u"```python\nprint(1)\n```\n\n```mermaid\ngraph TD\n```"_s,
       u"print(1)\n\n```mermaid\ngraph TD\n```"_s},
      {"Chinese inline code", u"使用 `预算表` 和 `budget.xlsx`"_s, u"使用 预算表 和 `budget.xlsx`"_s},
      {"outer fence and an unclosed diagram",
       u"```markdown\n## 关系\n```mermaid\ngraph TD\nA-->B\n\n## 结论\n- [ ] `张伟` 跟进\n```"_s,
       u"## 关系\n```mermaid\ngraph TD\nA-->B\n```\n\n## 结论\n- [ ] 张伟 跟进"_s},
      {"lines in a diagram are never touched",
       u"```mermaid\ngraph TD\n```js\nA[负责人：待定]\n```"_s,
       u"```mermaid\ngraph TD\n```js\nA[负责人：待定]\n```"_s},
      {"line feeds and ends", u"\n\n a\n\n\n\nb\n\n"_s, u"a\n\nb"_s},
  };
  for (const TextCase& c : cases)
    expectCleaned(c);
}

TEST(BriefingCleanup, DropsPlaceholderFieldsAndEmptyItems) {
  // A bracketed remark goes whole only if all its fields are placeholders; with a named owner just
  // the date and its comma go. A label with nothing after it stays when a list follows, because
  // the list is its value. An item left with only its marker or task box is removed along with its
  // line.
  const TextCase cases[] = {
      {"bracketed remark of placeholders goes",
       u"- [ ] 完成预算表（负责人：待定，截止：2025年X月）"_s, u"- [ ] 完成预算表"_s},
      {"a named owner keeps the brackets",
       u"- [ ] 完成预算表 (负责人：张伟, 截止：2025年X月)"_s, u"- [ ] 完成预算表 (负责人：张伟)"_s},
      {"fields in a row", u"- [ ] 完成方案 负责人：待定 截止：2025年X月"_s, u"- [ ] 完成方案"_s},
      {"bold label, angle brackets", u"- [ ] 评审 **负责人**：<未指定>。"_s, u"- [ ] 评审。"_s},
      {"English fields", u"- [ ] Ship the docs, Owner: TBD, Due: 2025-XX-XX"_s,
       u"- [ ] Ship the docs"_s},
      {"only the list marker would remain", u"- 负责人：TBD"_s, u""_s},
      {"label before a list stays", u"**负责人**：\n\n- 张伟\n- 李娜"_s,
       u"**负责人**：\n\n- 张伟\n- 李娜"_s},
      {"label before a paragraph goes", u"**负责人**：\n\n张伟牵头。"_s, u"张伟牵头。"_s},
      {"no todos in Chinese", u"## 待办\n待办：无\n正文"_s, u"## 待办\n正文"_s},
      {"no action items in English", u"**Action Items**: None.\nText"_s, u"Text"_s},
      {"empty task box", u"- [ ] 无\n- [ ] None\n- [x] 发布"_s, u"- [x] 发布"_s},
  };
  for (const TextCase& c : cases)
    expectCleaned(c);
}

// A placeholder word that begins real text is not a placeholder: the value has to end the
// field.
TEST(BriefingCleanup, PlaceholderMustEndTheField) {
  // The English cases show why a match on the first word is not enough: "Pending review by Friday"
  // is a real value. A full stop or the label of another field also ends a value, so "Owner: TBD"
  // goes while "Due: Friday" after it stays.
  const TextCase cases[] = {
      {"pending review", u"- [ ] Ship the docs, Due: Pending review by Friday"_s,
       u"- [ ] Ship the docs, Due: Pending review by Friday"_s},
      {"unknown speaker", u"- Owner: Unknown speaker from finance"_s,
       u"- Owner: Unknown speaker from finance"_s},
      {"无 starting a phrase", u"- 负责人：无人认领时由张伟兜底"_s, u"- 负责人：无人认领时由张伟兜底"_s},
      {"placeholder then a full stop", u"- [ ] 收集反馈，负责人：待定。"_s, u"- [ ] 收集反馈。"_s},
      {"placeholder then another field", u"- [ ] Ship, Owner: TBD Due: Friday"_s,
       u"- [ ] Ship Due: Friday"_s},
  };
  for (const TextCase& c : cases)
    expectCleaned(c);
}

TEST(BriefingCleanup, FieldDecisionChoosesWhatGoes) {
  // The pattern names the values to consider and this predicate has the last word: both names
  // match the pattern, but only the first is dropped. The quoted line disappears because nothing
  // but its quote and list markers would be left.
  const auto onlyZhang = [](const QString& value) { return value == u"张三"_s; };
  EXPECT_EQ(BriefingCleanup::dropPlaceholderFields(
                u"- [ ] 甲，负责人：张三\n- [ ] 乙，负责人：李四\n> - 负责人：张三"_s, u"张三|李四"_s,
                onlyZhang),
            u"- [ ] 甲\n- [ ] 乙，负责人：李四"_s);
  // Spaces and tabs left at the end of a changed line go, the ideographic space included.
  EXPECT_EQ(BriefingCleanup::dropPlaceholderFields(u"- [ ] 甲\u3000\t，负责人：张三"_s,
                                                   u"张三|李四"_s, onlyZhang),
            u"- [ ] 甲"_s);
  // A caller's pattern that does not compile changes nothing.
  EXPECT_EQ(BriefingCleanup::dropPlaceholderFields(u"- 负责人：张三"_s, u"(张三"_s, onlyZhang),
            u"- 负责人：张三"_s);
  // The constructor does not throw on a bad pattern; a caller that wants to know has to ask
  // isValid().
  EXPECT_FALSE(BriefingCleanup::PlaceholderFields(u"(张三"_s).isValid());
}

TEST(BriefingCleanup, AbstractTitles) {
  // The title depends on both the note form and the output language, so all four pairs are
  // checked.
  EXPECT_EQ(BriefingCleanup::abstractTitle(NoteForm::synthesis, ResolvedOutputLanguage::zhHans),
            u"会议梗概"_s);
  EXPECT_EQ(BriefingCleanup::abstractTitle(NoteForm::synthesis, ResolvedOutputLanguage::english),
            u"Executive Summary"_s);
  EXPECT_EQ(BriefingCleanup::abstractTitle(NoteForm::detailed, ResolvedOutputLanguage::zhHans),
            u"摘要"_s);
  EXPECT_EQ(BriefingCleanup::abstractTitle(NoteForm::detailed, ResolvedOutputLanguage::english),
            u"Summary"_s);
}

TEST(BriefingCleanup, FixesTheOpeningAbstract) {
  // At 30 characters this is too long to pass for a title: on the head line it becomes body text
  // and the default title is used, whereas a short phrase such as 本周要点 there is kept as the title.
  const QString sentence = u"本次会议围绕第三季度预算展开讨论并最终确定了分两步采购的方案"_s;
  // Paragraphs after the head are drawn into the callout, with a quoted empty line between them so
  // that they remain one quote block. The body ends at a heading, at another callout, or at plain
  // text once the callout has quoted text of its own. An opening plain paragraph is left alone,
  // but a bare quote gets a head.
  const TextCase cases[] = {
      {"summary heading", u"## 摘要\n本次会议确定预算。\n\n## 议题"_s,
       u"> [!abstract] 会议梗概\n> 本次会议确定预算。\n\n## 议题"_s},
      {"head without quote sign, long sentence on it",
       u"[!abstract] "_s + sentence + u"\n\n## 议题"_s,
       u"> [!abstract] 会议梗概\n> "_s + sentence + u"\n\n## 议题"_s},
      {"head with a title and a quoted tail on one line", u"!abstract 要点 > 预算确定。"_s,
       u"> [!abstract] 要点\n> 预算确定。"_s},
      {"well-formed head with its own short title", u"> [!abstract] 本周要点\n> 预算确定。"_s,
       u"> [!abstract] 本周要点\n> 预算确定。"_s},
      {"head without title", u"\n> [!ABSTRACT]\n> 预算确定。"_s,
       u"\n> [!abstract] 会议梗概\n> 预算确定。"_s},
      {"info callout first", u"> [!info] 综合纪要\n\n正文"_s, u"> [!info] 综合纪要\n\n正文"_s},
      {"plain paragraph first", u"本次会议讨论了预算。\n\n## 议题"_s,
       u"本次会议讨论了预算。\n\n## 议题"_s},
      {"bare quote first", u"> 会议确定了预算。\n\n## 议题"_s,
       u"> [!abstract] 会议梗概\n> 会议确定了预算。\n\n## 议题"_s},
      {"plain paragraphs absorbed up to the heading",
       u"> [!abstract] 会议梗概\n\n第一段。\n\n第二段。\n\n## 议题\n正文"_s,
       u"> [!abstract] 会议梗概\n>\n> 第一段。\n>\n> 第二段。\n\n## 议题\n正文"_s},
      {"quoted paragraphs broken by blank lines",
       u"> [!abstract] 会议梗概\n> 第一段。\n\n> 第二段。\n\n正文"_s,
       u"> [!abstract] 会议梗概\n> 第一段。\n>\n> 第二段。\n\n正文"_s},
      {"a second callout ends the body", u"> [!abstract] 会议梗概\n> 一。\n\n> [!warning] 二"_s,
       u"> [!abstract] 会议梗概\n> 一。\n\n> [!warning] 二"_s},
      {"empty text", u"\n \n"_s, u"\n \n"_s},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the title for a head that brings none; the words of a summary heading
    // are not carried over.
    EXPECT_EQ(BriefingCleanup::fixAbstract(c.input, u"会议梗概"_s), c.expected);
  }
}

} // namespace
} // namespace tov
