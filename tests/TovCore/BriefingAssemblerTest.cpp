/*
 * Checks the text steps that turn the written parts of a note into one document: normalising each
 * body, joining the bodies, finding a callout in the result and putting the header of info and
 * warning callouts above it. The tests compare whole strings, so blank lines and line feeds count
 * as much as the words. How a body is treated depends on whether it is one part of several or the
 * whole note.
 */
#include "TovCore/Notes/BriefingAssembler.h"
#include "TovCore/Notes/BriefingHeader.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;

// One body with both of its expected results, because the same text loses more as a fragment than
// as the whole note.
struct NormalizeCase {
  const char* name;
  QString body;
  QString asFragment;  // normalised as one part of several
  QString asWhole;     // normalised as the only part
};

TEST(BriefingAssembler, NormalisesPartBodies) {
  // The two callout cases pin an offset: after "#### A" and its line feed the callout starts at
  // character 7 and is dropped from a fragment, after "#### AB" it starts at 8 and stays. Numbers
  // are taken off second and third level headings but not off a fourth level one, and rules go
  // only from fragments.
  const NormalizeCase cases[] = {
      {"titles and internal divisions",
       u"# 会议纪要\n## 第2部分：预算\n### Part 3/5 · Risks\n## Time Window 4\n#### 分段 2\n## 预算\n内容"_s,
       u"## 预算\n内容"_s, u"# 会议纪要\n## 预算\n内容"_s},
      {"heading numbers and rules",
       u"## 一、背景\n### 2. Risks\n#### 3. 细节\n---\n正文"_s,
       u"## 背景\n### Risks\n#### 3. 细节\n\n正文"_s, u"## 一、背景\n### 2. Risks\n#### 3. 细节\n---\n正文"_s},
      {"summary callout right after a 7-character line",
       u"#### A\n> [!summary] 摘要\n> 一句。\n\n正文"_s, u"#### A\n\n正文"_s,
       u"#### A\n> [!summary] 摘要\n> 一句。\n\n正文"_s},
      {"summary callout further down stays",
       u"#### AB\n> [!summary] 摘要\n> 一句。\n\n正文"_s,
       u"#### AB\n> [!summary] 摘要\n> 一句。\n\n正文"_s,
       u"#### AB\n> [!summary] 摘要\n> 一句。\n\n正文"_s},
      {"diagram lines are never headings",
       u"```mermaid\n# 不是标题\n## 第1部分\n---\n```\n正文"_s,
       u"```mermaid\n# 不是标题\n## 第1部分\n---\n```\n正文"_s,
       u"```mermaid\n# 不是标题\n## 第1部分\n---\n```\n正文"_s},
      {"markers and summary lines",
       u"<!-- colloquay-part-body-start -->\ncolloquay-part-summary: 摘要\n> 续行\n正文\n\n\n\n尾<!-- colloquay-part-body-end -->"_s,
       u"正文\n\n尾"_s, u"正文\n\n\n\n尾"_s},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag says whether the body is a fragment; the part label headings go in both modes, but
    // the title stays when it is false.
    EXPECT_EQ(BriefingAssembler::normalizePartBody(c.body, true), c.asFragment);
    EXPECT_EQ(BriefingAssembler::normalizePartBody(c.body, false), c.asWhole);
  }
}

TEST(BriefingAssembler, AssemblesNonEmptyBodiesInOrder) {
  EXPECT_EQ(BriefingAssembler::assemble({}), QString());
  EXPECT_EQ(BriefingAssembler::assemble({u""_s, u"  "_s, u"## 预算\n内容"_s}), u"## 预算\n内容"_s);
  // With two bodies both count as fragments: the title and the heading numbers go, the outer line
  // feeds are trimmed, and one blank line separates them.
  EXPECT_EQ(BriefingAssembler::assemble({u"# 标题\n## 一、甲\n一"_s, u"\n## 二、乙\n二\n"_s}),
            u"## 甲\n一\n\n## 乙\n二"_s);
  // A single part keeps its title: it is the whole note.
  EXPECT_EQ(BriefingAssembler::assemble({u"# 标题\n## 一、甲"_s}), u"# 标题\n## 一、甲"_s);
}

TEST(BriefingAssembler, FindsCalloutsByKind) {
  // The kind matches in any letter case and a fold sign may follow it. The block keeps the source
  // text as written, indent included, while the content leaves out the title and the empty quote
  // line and joins the rest with a space.
  const auto callout = BriefingAssembler::findCallout(
      u"前文\n  > [!Summary]- 折叠\n> 第一句\n>\n>  第二句\n正文"_s, {u"abstract"_s, u"summary"_s});
  ASSERT_TRUE(callout.has_value());
  EXPECT_EQ(callout->block, u"  > [!Summary]- 折叠\n> 第一句\n>\n>  第二句"_s);
  EXPECT_EQ(callout->content, u"第一句 第二句"_s);
  EXPECT_FALSE(BriefingAssembler::findCallout(u"> [!info] 信息\n> 内容"_s, {u"abstract"_s}));
}

TEST(BriefingHeader, WritesInfoAndWarnings) {
  // The count of failed segments chooses between singular and plural English wording: 1 here, 2 in
  // the next call. The flag after it adds the warning about condensed sections.
  EXPECT_EQ(BriefingHeader::make(NoteForm::detailed, DetailLevel::balanced, u"gpt-x"_s,
                                 u"2025-01-02 10:00"_s, 1, false, std::nullopt,
                                 ResolvedOutputLanguage::english),
            u"> [!info] Detailed Notes · Balanced · gpt-x · Generated 2025-01-02 10:00\n\n"
            "> [!warning] 1 audio segment failed to transcribe; the notes may be incomplete. "
            "Retry transcription and regenerate if needed."_s);
  EXPECT_EQ(BriefingHeader::make(NoteForm::synthesis, DetailLevel::detailed, u"m"_s, u"t"_s, 2,
                                 true, u"周会"_s, ResolvedOutputLanguage::english),
            u"> [!info] Summary Notes · Detailed · Template: 周会 · m · Generated t\n\n"
            "> [!warning] 2 audio segments failed to transcribe; the notes may be incomplete. "
            "Retry transcription and regenerate if needed.\n\n"
            "> [!warning] Some sections may be overly condensed; consider reviewing against the "
            "transcript."_s);
  // An empty template name still names a template.
  EXPECT_EQ(BriefingHeader::make(NoteForm::synthesis, DetailLevel::concise, u"m"_s,
                                 u"2025年1月2日 10:00"_s, 3, true, u""_s,
                                 ResolvedOutputLanguage::zhHans),
            u"> [!info] 综合纪要 · 简洁 · 模板： · m · 2025年1月2日 10:00 生成\n\n"
            "> [!warning] 有 3 段转写失败，纪要可能不完整。补转写后可重新生成。\n\n"
            "> [!warning] 部分内容可能概括过度，建议对照转写复核。"_s);
  // No failed segments and no condensed flag leave the info line alone, with no trailing blank
  // line.
  EXPECT_EQ(BriefingHeader::make(NoteForm::detailed, DetailLevel::detailed, u"m"_s, u"t"_s, 0,
                                 false, std::nullopt, ResolvedOutputLanguage::zhHans),
            u"> [!info] 详细纪要 · 详细 · m · t 生成"_s);
  EXPECT_EQ(BriefingHeader::compose(u"> [!info] x"_s, u"正文"_s), u"> [!info] x\n\n正文"_s);
}

} // namespace
} // namespace tov
