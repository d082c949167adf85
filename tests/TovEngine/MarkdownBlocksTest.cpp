/*
 * Checks how MarkdownBlocks::parse cuts a Markdown text into a flat list of blocks. Small builders
 * turn UTF-8 literals into expected blocks, expectCases parses the text of each table row and
 * compares the two lists, and the PrintTo overloads make a mismatch readable. The last two tests
 * work on one shared fixture note: one compares its parse under both line endings, the other
 * compares it with a list written out in full. The tests share no mutable state and can run in any
 * order.
 */
#include "TovEngine/MarkdownBlocks.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tov {

// Readable failures: each block as its case and payload.
void PrintTo(const MarkdownHeading& b, std::ostream* out) {
  *out << "heading(" << b.level << ", \"" << b.text.toStdString() << "\")";
}
void PrintTo(const MarkdownParagraph& b, std::ostream* out) {
  *out << "paragraph(\"" << b.text.toStdString() << "\")";
}
// The ordinal and the task are optional and print as "none" when unset, so an item without a box
// differs from one with an open box, which prints "false". For example, "1. [x] word" prints as
// listItem(ordinal 1, depth 0, task true, "word").
void PrintTo(const MarkdownListItem& b, std::ostream* out) {
  *out << "listItem(ordinal " << (b.ordinal ? std::to_string(*b.ordinal) : "none") << ", depth "
       << b.depth << ", task " << (b.task ? (*b.task ? "true" : "false") : "none") << ", \""
       << b.text.toStdString() << "\")";
}
void PrintTo(const MarkdownQuote& b, std::ostream* out) {
  *out << "quote(\"" << b.text.toStdString() << "\")";
}
void PrintTo(const MarkdownCallout& b, std::ostream* out) {
  *out << "callout(" << b.kind.toStdString() << ", \"" << b.title.toStdString() << "\", ["
       << b.body.join(QStringLiteral("|")).toStdString() << "])";
}
void PrintTo(const MarkdownCode& b, std::ostream* out) {
  *out << "code(" << b.language.toStdString() << ", \"" << b.text.toStdString() << "\")";
}
void PrintTo(const MarkdownTable& b, std::ostream* out) {
  *out << "table([" << b.header.join(QStringLiteral("|")).toStdString() << "]";
  // Each row gets its own brackets, so a row shorter than the header shows in the message:
  // table([A|B] [1|2] [3]). A row of one empty cell prints as [], while a table without rows
  // prints its header alone.
  for (const QStringList& row : b.rows)
    *out << " [" << row.join(QStringLiteral("|")).toStdString() << "]";
  *out << ")";
}
void PrintTo(const MarkdownRule&, std::ostream* out) { *out << "rule"; }

namespace {

using Blocks = QList<MarkdownBlock>;

// Like the other builders it decodes with fromUtf8, so the cases can hold Chinese text and escapes
// such as the ideographic space.
MarkdownBlock paragraph(const char* text) { return MarkdownParagraph{QString::fromUtf8(text)}; }
MarkdownBlock heading(int level, const char* text) {
  return MarkdownHeading{level, QString::fromUtf8(text)};
}
// An unset ordinal stands for a bullet, or for a number that gives no value; an unset task means
// there is no box. In the cases below the depth is half the count of leading blanks, rounded down
// and capped at two: one blank gives 0, three give 1, ten give 2.
MarkdownBlock item(std::optional<std::int64_t> ordinal, int depth, std::optional<bool> task,
                   const char* text) {
  return MarkdownListItem{ordinal, depth, task, QString::fromUtf8(text)};
}
MarkdownBlock quote(const char* text) { return MarkdownQuote{QString::fromUtf8(text)}; }
// The kind is expected in lower case whatever the text holds ([!NOTE] gives "note"), a missing
// title is an empty string, and the body has one entry for each line that is not blank.
MarkdownBlock callout(const char* kind, const char* title, QStringList body) {
  return MarkdownCallout{QString::fromUtf8(kind), QString::fromUtf8(title), std::move(body)};
}
// The text is the fenced lines joined by line feeds, with none added after the last one. It ends
// in a line feed only when the last fenced line is empty.
MarkdownBlock code(const char* language, const char* text) {
  return MarkdownCode{QString::fromUtf8(language), QString::fromUtf8(text)};
}
// Rows hold just the cells that were written; a short row is not padded to the width of the
// header.
MarkdownBlock table(QStringList header, QList<QStringList> rows) {
  return MarkdownTable{std::move(header), std::move(rows)};
}
const MarkdownBlock rule = MarkdownRule{};

// One row of a test table. An empty expected list means that the text gives no block at all.
struct Case {
  const char* name;
  const char* text;
  Blocks expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Every mismatch is reported from the same line below, so only this name tells which case
    // failed.
    SCOPED_TRACE(c.name);
    // The lists must agree in number, order and payload of their blocks. EXPECT rather than ASSERT
    // lets the remaining cases run after a mismatch.
    EXPECT_EQ(MarkdownBlocks::parse(QString::fromUtf8(c.text)), c.expected);
  }
}

// The blocks of a text are its lines read one rule after another: blank lines end
// paragraphs, and nothing is a block that the line's own first rule does not make.
TEST(MarkdownBlocks, ReadsHeadingsRulesAndParagraphs) {
  // "- - -" also begins like a list item, so these cases hold the rule check ahead of the list
  // check. A heading needs one to six hashes and then a blank, and its text is trimmed, while a
  // paragraph keeps its lines exactly as written, blanks at both ends included.
  expectCases({
      {"empty", "", {}},
      {"blank lines only", "  \n\t\n\n", {}},
      {"heading then a paragraph", "# Title\nword", {heading(1, "Title"), paragraph("word")}},
      {"level six, text trimmed", "######   Deep   ", {heading(6, "Deep")}},
      {"closing hashes stay in the text", "## 预算 ##", {heading(2, "预算 ##")}},
      {"seven hashes", "####### Title", {paragraph("####### Title")}},
      {"hashes against a letter", "#Title", {paragraph("#Title")}},
      {"a lone hash", "#", {paragraph("#")}},
      {"indented by an ideographic space", "\u3000## 议程", {heading(2, "议程")}},
      {"three hyphens", "---", {rule}},
      {"three asterisks", "***", {rule}},
      {"three underscores", "___", {rule}},
      {"spaced hyphens", "- - -", {rule}},
      {"spaced asterisks, indented", "  *  *  * ", {rule}},
      {"spaced underscores, many", "_ _ _ _ _", {rule}},
      {"one hyphen", "-", {paragraph("-")}},
      {"two hyphens", "--", {paragraph("--")}},
      {"mixed rule characters", "-*-", {paragraph("-*-")}},
      {"indentation and trailing blanks survive in paragraphs",
       "  first  \n\tsecond \nthird",
       {paragraph("  first  \n\tsecond \nthird")}},
      {"a blank line splits paragraphs", "one\n\ntwo", {paragraph("one"), paragraph("two")}},
      {"a heading ends a paragraph", "one\n# H\ntwo",
       {paragraph("one"), heading(1, "H"), paragraph("two")}},
      {"a lone carriage return stays in its line", "a\rb", {paragraph("a\rb")}},
      {"a final line feed adds nothing", "a\n", {paragraph("a")}},
  });
}

TEST(MarkdownBlocks, ReadsListItems) {
  // A number that cannot be converted still makes an item, only without an ordinal: the twenty
  // nines exceed the largest 64-bit value, which has nineteen digits. A box counts only with a
  // blank after it; otherwise it stays in the text, as in "[x]word".
  expectCases({
      {"asterisk", "* word", {item(std::nullopt, 0, std::nullopt, "word")}},
      {"plus", "+ word", {item(std::nullopt, 0, std::nullopt, "word")}},
      {"indented numbered with parenthesis", "  2) word", {item(2, 1, std::nullopt, "word")}},
      {"twelve with a full stop", "12. word", {item(12, 0, std::nullopt, "word")}},
      {"one blank of indentation", " - a", {item(std::nullopt, 0, std::nullopt, "a")}},
      {"three blanks", "   - a", {item(std::nullopt, 1, std::nullopt, "a")}},
      {"four blanks", "    - a", {item(std::nullopt, 2, std::nullopt, "a")}},
      {"depth stops at two", "          - a", {item(std::nullopt, 2, std::nullopt, "a")}},
      {"a tab counts as one", "\t\t- a", {item(std::nullopt, 1, std::nullopt, "a")}},
      {"no-break space indents", "\u00a0\u00a0- a", {item(std::nullopt, 1, std::nullopt, "a")}},
      {"ticked with a capital X", "- [X] word", {item(std::nullopt, 0, true, "word")}},
      {"ticked with x", "1. [x] word", {item(1, 0, true, "word")}},
      {"open box", "- [ ] word", {item(std::nullopt, 0, false, "word")}},
      {"open box, no text", "- [ ] ", {item(std::nullopt, 0, false, "")}},
      {"box without a blank after it", "- [x]word", {item(std::nullopt, 0, std::nullopt, "[x]word")}},
      {"other box content", "- [-] word", {item(std::nullopt, 0, std::nullopt, "[-] word")}},
      {"text keeps trailing blanks", "- word  ", {item(std::nullopt, 0, std::nullopt, "word  ")}},
      {"a marker alone with a blank", "- ", {item(std::nullopt, 0, std::nullopt, "")}},
      {"hyphen against a word", "-word", {paragraph("-word")}},
      {"number without a blank", "1.", {paragraph("1.")}},
      {"ordinal too large for a number",
       "99999999999999999999. big",
       {item(std::nullopt, 0, std::nullopt, "big")}},
      {"decimal digits of another script", "\u0663. three", {item(std::nullopt, 0, std::nullopt, "three")}},
      {"a blank line between items changes nothing", "- a\n\n- b",
       {item(std::nullopt, 0, std::nullopt, "a"), item(std::nullopt, 0, std::nullopt, "b")}},
      {"text then an item", "intro\n- a", {paragraph("intro"), item(std::nullopt, 0, std::nullopt, "a")}},
      {"an item then text", "- a\nafter", {item(std::nullopt, 0, std::nullopt, "a"), paragraph("after")}},
  });
}

TEST(MarkdownBlocks, ReadsQuotesAndCallouts) {
  // The first line alone decides between quote and callout. A marker takes at most one blank with
  // it, so ">  two blanks" leaves " two blanks" in the body, while the line holding only a marker
  // and blanks is dropped.
  expectCases({
      {"callout with title and body",
       "> [!NOTE] Title\n>\n> first\n> second",
       {callout("note", "Title", {"first", "second"})}},
      {"callout without a title", "> [!warning]", {callout("warning", "", {})}},
      {"callout body drops blank lines, keeps the rest as is",
       ">[!Tip]  Keep  \n>    \n>  two blanks\n> \tx",
       {callout("tip", "Keep", {" two blanks", "\tx"})}},
      {"Chinese callout kind", "> [!提示] 标题", {callout("提示", "标题", {})}},
      {"two quote lines", "> a\n> b", {quote("a\nb")}},
      {"nested marker stays text", "> > b", {quote("> b")}},
      {"marker without a blank", ">a", {quote("a")}},
      {"only one blank goes with the marker", ">   a", {quote("  a")}},
      {"indented quote lines", "  > a\n\t> b", {quote("a\nb")}},
      {"a blank line ends a quote", "> a\n\n> b", {quote("a"), quote("b")}},
      {"a text line ends a quote", "> a\nb", {quote("a"), paragraph("b")}},
      {"a callout header on a later line is text", "> a\n> [!note] x", {quote("a\n[!note] x")}},
  });
}

TEST(MarkdownBlocks, ReadsTablesAndFences) {
  // A line with a pipe starts a table only if the next line is a separator. That look-ahead has to
  // come before the rule check, or "---" under "| A" would become a rule. Inside a fence no other
  // rule applies: the blank line and "# not a heading" stay code.
  expectCases({
      {"header, separator, rows of two and one cells",
       "| A | B |\n| --- | --- |\n| 1 | 2 |\n| 3 |",
       {table({"A", "B"}, {{"1", "2"}, {"3"}})}},
      {"aligned separator without outer pipes",
       "| A | B\n:--|--:\n|x|y",
       {table({"A", "B"}, {{"x", "y"}})}},
      {"a separator of hyphens alone", "| A\n---", {table({"A"}, {})}},
      {"no separator: paragraph lines", "| A\nword", {paragraph("| A\nword")}},
      {"a pipe on the last line", "text\n| A", {paragraph("text\n| A")}},
      {"a lone pipe row gives one empty cell", "| A |\n|---|\n|", {table({"A"}, {{""}})}},
      {"rows end at a line without a pipe",
       "|A|\n|-|\n|1|\nafter",
       {table({"A"}, {{"1"}}), paragraph("after")}},
      {"empty cells keep their place", "| A || C |\n|-|-|-|", {table({"A", "", "C"}, {})}},
      {"unclosed mermaid fence runs to the end",
       "```mermaid\ngraph TD\n\n  A --> B\n# not a heading",
       {code("mermaid", "graph TD\n\n  A --> B\n# not a heading")}},
      {"empty fence", "```\n```", {code("", "")}},
      {"language trimmed, lines kept, indented closing fence",
       "text\n  ```  python  \n  x = 1  \n\n   ```   \nafter",
       {paragraph("text"), code("python", "  x = 1  \n"), paragraph("after")}},
      {"a closing fence may carry text", "```\na\n```js", {code("", "a")}},
  });
}

// Text with carriage return and line feed pairs gives the blocks of the same text with line
// feeds alone.
TEST(MarkdownBlocks, CarriageReturnLineFeedPairsAreLineBreaks) {
  const QString text = test::fixtureText(QStringLiteral("markdown/generated-note.md"));
  QString windows = text;
  // The text must hold line feeds alone at this point, since an existing pair would become two
  // carriage returns and a line feed. A lone carriage return stays in its line, so one left over
  // from a pair would show up in the block texts.
  windows.replace(u'\n', QStringLiteral("\r\n"));
  EXPECT_EQ(MarkdownBlocks::parse(windows), MarkdownBlocks::parse(text));
}

// A note as the notes runner stores it: header callouts, a table, lists, tasks, code and a
// Mermaid diagram. The expected blocks were worked out by hand from the rules.
TEST(MarkdownBlocks, CutsAGeneratedNoteIntoItsBlocks) {
  // The list is flat: nested items follow their parent and differ only in depth. Some entries fix
  // edge cases: the paragraph keeps its two trailing blanks, the second quote line keeps its inner
  // marker, and the box without a blank after it stays in the item's text.
  const Blocks expected{
      callout("info", "综合纪要 · 均衡 · 模板：周会模板 · qwen-plus · 2025/03/07 09:05 生成", {}),
      callout("warning", "有 2 段转写失败，纪要可能不完整。补转写后可重新生成。", {}),
      callout("abstract", "会议梗概",
              {QStringLiteral("预算差额来自两台服务器，采购分两步。"),
               QStringLiteral("数据出境审批至少六周。")}),
      heading(2, "一、预算与采购"),
      table({QStringLiteral("项目"), QStringLiteral("财务上限"), QStringLiteral("研发申请")},
            {{QStringLiteral("服务器"), QStringLiteral("120 万"), QStringLiteral("150 万")},
             {QStringLiteral("云上算力"), QStringLiteral("待定")}}),
      paragraph("财务上限低于研发申请，\n差额主要来自两台 GPU 服务器。  "),
      item(1, 0, std::nullopt, "本季度先采购第一台"),
      item(2, 0, std::nullopt, "第二台放到下个季度"),
      item(std::nullopt, 1, std::nullopt, "需供应商确认交期"),
      item(std::nullopt, 2, std::nullopt, "折扣另谈"),
      code("mermaid", "flowchart LR\n  本季度 --> 第一台\n  下个季度 --> 第二台"),
      quote("李娜：“折扣至少要谈到九折。”\n> 原话引自第 3 段"),
      rule,
      heading(3, "配置示例"),
      code("yaml", "gpu: 2\n  region: cn-east"),
      heading(2, "待办与未决问题"),
      item(std::nullopt, 0, false, "张伟 下周五前提交云上算力对比表"),
      item(std::nullopt, 0, true, "李娜 跟供应商谈折扣"),
      item(std::nullopt, 0, std::nullopt, "[ ]未确认的事项"),
      item(std::nullopt, 0, std::nullopt, "测试环境迁移需排期"),
  };
  // The line ending test reads the same fixture but only compares two parses with each other, so
  // this is the check on its actual content. An edit to the fixture needs the matching edit in the
  // list above.
  EXPECT_EQ(MarkdownBlocks::parse(test::fixtureText(QStringLiteral("markdown/generated-note.md"))),
            expected);
}

} // namespace
} // namespace tov
