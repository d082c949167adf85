/*
 * Exercises BriefingFenceGuard, which keeps Mermaid diagrams intact while the text around them is
 * processed, and repairs fences in model output. Closed diagrams are swapped for keys by
 * protectMermaid and put back by restoreMermaid from the returned map, so the guarded text and its
 * blocks belong together. The later tables cover removing a fence around a whole note and closing
 * diagrams left open.
 */
#include "TovCore/Notes/BriefingFenceGuard.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;

// A key is this prefix, a number and U+E001. The end character keeps key 1 from matching the start
// of key 10.
const QString prefix = u"\uE000CQMERMAID"_s;

TEST(BriefingFenceGuard, ProtectsClosedBlocksAsNumberedKeys) {
  // The first block is indented, capitalised, has extra words and uses carriage returns; the last
  // has an info word that only begins like the right one and must stay as text.
  const QString text =
      u"a\r\n  ```Mermaid  extra words\r\ngraph TD\r\n  ```  \r\nb\n```mermaid\nA-->B\n```\n```mermaidx\nc\n```"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  const QString key0 = prefix + u"0\uE001"_s;
  const QString key1 = prefix + u"1\uE001"_s;
  EXPECT_EQ(guarded.text, u"a\n"_s + key0 + u"\nb\n"_s + key1 + u"\n```mermaidx\nc\n```"_s);
  EXPECT_EQ(guarded.blocks.value(key0), u"```mermaid\ngraph TD\n```"_s);
  EXPECT_EQ(guarded.blocks.value(key1), u"```mermaid\nA-->B\n```"_s);
  // Restoring gives the normalised text, not the input: line endings, indentation and the opening
  // line of the first block stay cleaned.
  EXPECT_EQ(BriefingFenceGuard::restoreMermaid(guarded.text, guarded.blocks),
            u"a\n```mermaid\ngraph TD\n```\nb\n```mermaid\nA-->B\n```\n```mermaidx\nc\n```"_s);
}

// The input already holds the plain prefix and the prefix followed by X, so the key needs two X
// characters before its number. Otherwise restoring could replace text that was in the input from
// the start.
TEST(BriefingFenceGuard, KeysNeverOccurInTheInput) {
  const QString text = prefix + u"0\uE001 and "_s + prefix + u"X\n```mermaid\nx\n```"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  ASSERT_EQ(guarded.blocks.size(), 1);
  EXPECT_EQ(guarded.blocks.firstKey(), prefix + u"XX0\uE001"_s);
  EXPECT_EQ(BriefingFenceGuard::restoreMermaid(guarded.text, guarded.blocks), text);
}

// Without a closing fence the extent of the diagram is unknown, and protecting to the end would
// hide the heading from later steps.
TEST(BriefingFenceGuard, UnclosedOpeningStaysUnprotected) {
  const QString text = u"x\n```mermaid\ngraph TD\n# heading"_s;
  const BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(text);
  EXPECT_TRUE(guarded.blocks.isEmpty());
  EXPECT_EQ(guarded.text, text);
}

TEST(BriefingFenceGuard, StripAndTransform) {
  // Only the block goes; the two line feeds on each side remain, which makes four in a row.
  EXPECT_EQ(BriefingFenceGuard::stripMermaidBlocks(u"one\n\n```mermaid\nA\n```\n\ntwo"_s),
            u"one\n\n\n\ntwo"_s);
  // The letter inside the diagram survives because the callback works on text holding a key in its
  // place. The key has only capital letters, so replacing a lower-case one leaves it whole.
  EXPECT_EQ(BriefingFenceGuard::transformOutsideMermaid(
                u"a\n```mermaid\na\n```"_s,
                [](const QString& guarded) { return QString(guarded).replace(u'a', u'b'); }),
            u"b\n```mermaid\na\n```"_s);
}

// Where input and expected are equal, the case checks that the text is left alone.
struct FenceCase {
  const char* name;
  QString input;
  QString expected;
};

// A wrapper is removed only when it wraps the whole note and nothing inside closes it early.
TEST(BriefingFenceGuard, UnwrapsOnlyAWholeNoteWrapper) {
  // A bare fence closes the innermost open block. In the closed diagram case it pairs with the
  // Mermaid opening, so the last fence still belongs to the wrapper; with the unclosed Python
  // block the last fence is used up inside, and nothing is unwrapped. Carriage returns are dropped
  // only when a wrapper is removed.
  const FenceCase cases[] = {
      {"markdown word", u"```markdown\n# 纪要\n正文\n```"_s, u"# 纪要\n正文"_s},
      {"md word", u"```md\n# 纪要\n```"_s, u"# 纪要"_s},
      {"text word", u"```text\nbody\n```"_s, u"body"_s},
      {"mixed-case word and blank lines around", u"\n  ```MarkDown  \r\nbody\r\n```\n\n"_s,
       u"\nbody\n\n"_s},
      {"no word", u"```\nbody\n```"_s, u"body"_s},
      {"closed diagram inside", u"```markdown\na\n```mermaid\ngraph TD\n```\nb\n```"_s,
       u"a\n```mermaid\ngraph TD\n```\nb"_s},
      {"bare fence closes the wrapper early", u"```markdown\na\n```\nb\n```"_s,
       u"```markdown\na\n```\nb\n```"_s},
      {"inner block never closed", u"```markdown\na\n```python\nx = 1\n```"_s,
       u"```markdown\na\n```python\nx = 1\n```"_s},
      {"only one fence line", u"\n```\n"_s, u"\n```\n"_s},
      {"other info word", u"```python\nx = 1\n```"_s, u"```python\nx = 1\n```"_s},
      {"last line not a fence", u"```markdown\nbody"_s, u"```markdown\nbody"_s},
      {"unchanged text keeps its carriage returns", u"a\r\nb"_s, u"a\r\nb"_s},
  };
  for (const FenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingFenceGuard::unwrapOuterMarkdownFence(c.input), c.expected);
  }
}

TEST(BriefingFenceGuard, NormalisesAndClosesMermaidFences) {
  // A heading ends an open diagram only after a blank line, since a line starting with # directly
  // below diagram text may belong to it. The added fence goes before that blank line, or straight
  // after the last diagram line when the text ends, dropping trailing blank lines. A block that is
  // already closed gets no second fence.
  const FenceCase cases[] = {
      {"open at the end, indented, capitals", u"intro\n   ```MERMAID\ngraph TD\nA-->B\n\n\n"_s,
       u"intro\n```mermaid\ngraph TD\nA-->B\n```"_s},
      {"heading after a blank line closes before the blank line",
       u"```mermaid\ngraph TD\nA-->B\n\n## 下一节\n正文"_s,
       u"```mermaid\ngraph TD\nA-->B\n```\n\n## 下一节\n正文"_s},
      {"heading right after a diagram line stays inside", u"```mermaid\ngraph TD\n# A-->B\n```"_s,
       u"```mermaid\ngraph TD\n# A-->B\n```"_s},
      {"words after the info word are dropped", u"```mermaid  title here\nA\n  ```  "_s,
       u"```mermaid\nA\n```"_s},
      {"info word glued to letters is no diagram", u"```mermaidx\nA\n"_s, u"```mermaidx\nA\n"_s},
      {"closed block only normalised", u"```mermaid\nA\n```\n\n# T"_s, u"```mermaid\nA\n```\n\n# T"_s},
      {"carriage returns go", u"a\r\n```mermaid\r\nA\r\n```"_s, u"a\n```mermaid\nA\n```"_s},
  };
  for (const FenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingFenceGuard::closeUnclosedMermaidFences(c.input), c.expected);
  }
}

} // namespace
} // namespace tov
