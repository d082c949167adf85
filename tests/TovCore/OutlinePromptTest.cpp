/*
 * Checks the request that asks the model for the next outline step: its text, token limit and
 * thinking mode. Each build test passes a batch of numbered segments and a prior state to
 * OutlinePrompt::build and looks at the content of the first message. Two tests compare the whole
 * text with fixture files; the others search for joined sections with their blank lines, so a
 * section that moves fails as well as one that changes. Expected sections come partly from
 * builtInTemplate and OutlineText, which ties the prompt to what those return.
 */
#include "TovCore/Outline/OutlinePrompt.h"

#include "TovCore/Outline/OutlineText.h"

#include "OutlineTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tov;

namespace {

// Reads without the Text flag, so line endings are compared as stored and a fixture saved with
// CRLF would not match. A file that can't be opened yields a text naming it, which makes the
// failed comparison say which fixture is absent.
QString promptFixtureText(const QString& name) {
  QFile file(test::fixturePath(QStringLiteral("outline/") + name));
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("<missing fixture %1>").arg(name);
  return QString::fromUtf8(file.readAll());
}

// The identifier follows from the number, so number 3 gives s3. The false at the end of the
// segment marks it as speech and not an interruption; isNew set to false makes the entry context
// for the new ones.
OutlineBatchSegment item(std::int64_t number, std::int64_t startMs, std::int64_t endMs,
                         std::optional<QString> speaker, QString text, bool isNew = true) {
  return {number, OutlineSegment{QStringLiteral("s%1").arg(number), startMs, endMs, std::move(speaker), std::move(text), false},
          isNew};
}

// Fills the two batch fields these tests vary; acknowledgedIDs, newChars and hasRemaining keep
// their defaults.
OutlineBatch batchOf(QList<OutlineBatchSegment> items, std::int64_t omittedBeforeCount) {
  OutlineBatch batch;
  batch.items = std::move(items);
  batch.omittedBeforeCount = omittedBeforeCount;
  return batch;
}

QString contentOf(const LLMRequest& request) {
  // value(0) gives a default message when the list is empty, so a request without messages fails
  // the comparison instead of reading out of range.
  return request.messages.value(0).content;
}

// The resolved language stays unset here because build takes the language as an argument of its
// own.
OutlineState stateWith(QList<OutlineNode> nodes, QString memory) {
  OutlineState state;
  state.nodes = std::move(nodes);
  state.memory = std::move(memory);
  return state;
}

// For tests about other parts of the prompt than the transcript window: one new segment without a
// speaker and nothing omitted before it.
const OutlineBatch oneSegment = batchOf({item(1, 0, 5000, std::nullopt, QStringLiteral("内容"))}, 0);

} // namespace

TEST(OutlinePrompt, BuiltInTemplatesAreTheShippedTexts) {
  const QString english = OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::english);
  const QString chinese = OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::zhHans);
  // Sizes are UTF-8 bytes, not QString units, so swapping a character for one of another width is
  // noticed too. Together with the line count and one fixed end, they pin each template without
  // repeating it in full.
  EXPECT_EQ(english.toUtf8().size(), 526);
  EXPECT_EQ(english.count(u'\n'), 9);
  EXPECT_TRUE(english.startsWith(QStringLiteral("[Method · Group by Higher-Level Theme]\n")));
  EXPECT_EQ(chinese.toUtf8().size(), 1093);
  EXPECT_EQ(chinese.count(u'\n'), 16);
  EXPECT_TRUE(chinese.endsWith(QStringLiteral("- 转写不完整时只整理已出现的内容")));
}

// First English step with an appended customization: whitespace-only memory counts as none,
// "我" and "对方" read "Me" and "Others", other speakers and hour clocks as they are.
TEST(OutlinePrompt, BuildsTheFirstEnglishStep) {
  // The name 我们 begins with 我 but is a different speaker, so relabelling has to match the whole
  // name. Numbers are taken from the item and not from its place in the list: the fourth entry is
  // written as segment 7.
  const OutlineBatch batch = batchOf(
      {item(1, 0, 12000, QStringLiteral("我"), QStringLiteral(" Let us start with the Q4 budget.\n")),
       item(2, 12000, 30000, QStringLiteral("对方"), QStringLiteral("Cloud spend is capped at 120k.")),
       item(3, 3725000, 3790000, QStringLiteral("我们"), QStringLiteral("Alice owns the vendor quotes.")),
       item(7, 185000, 220000, std::nullopt, QStringLiteral("The migration moves to January."))},
      0);
  const LLMRequest request = OutlinePrompt::build(
      batch, stateWith({}, QStringLiteral("  \n ")), OutlineRunMode::live,
      PromptCustomization{QStringLiteral("Mine"), PromptMode::append, QStringLiteral("Only key points.")},
      OutputLanguage::english, ResolvedOutputLanguage::english);
  EXPECT_EQ(contentOf(request), promptFixtureText(QStringLiteral("prompt-english-first.txt")));
  ASSERT_EQ(request.messages.size(), 1);
  EXPECT_EQ(request.messages[0].role, LLMMessage::Role::user);
  EXPECT_EQ(request.maxOutputTokens, 1600);
  EXPECT_EQ(request.thinking, ThinkingMode::off);
  // 3725000 ms is 3725 s, or 1 h 2 min 5 s, and prints as 1:02:05. Below an hour the clock has
  // minutes and seconds only, so 185000 ms prints as 03:05. Without a speaker the second bar is
  // left out along with the name.
  EXPECT_TRUE(contentOf(request).contains(QStringLiteral("[Segment 3 | 1:02:05-1:03:10 | 我们]\n")));
  EXPECT_TRUE(contentOf(request).contains(QStringLiteral("[Segment 7 | 03:05-03:40]\n")));
}

// An incremental English drain step with a replacing customization and the automatic lock.
TEST(OutlinePrompt, BuildsAnIncrementalEnglishStep) {
  // The result of makeNode is dereferenced directly, so the title has to be one it accepts.
  const OutlineNode budget = *OutlineText::makeNode(QStringLiteral("Budget Review"), 0,
                                                    {QStringLiteral("Cap at 120k")}, 0);
  // Segment 3 is context and segment 4 is new. The two omitted segments fit the numbering, since
  // the first one listed is 2 + 1 = 3.
  const OutlineBatch batch = batchOf(
      {item(3, 40000, 50000, QStringLiteral("Alice"), QStringLiteral("Quotes are due Friday."), false),
       item(4, 50000, 65000, QStringLiteral("我"), QStringLiteral("Migration needs two hours of downtime."))},
      2);
  const LLMRequest request = OutlinePrompt::build(
      batch, stateWith({budget}, QStringLiteral("Budget capped.")), OutlineRunMode::drain,
      PromptCustomization{QStringLiteral("Mine"), PromptMode::replace, QStringLiteral("My own method.")},
      OutputLanguage::automatic, ResolvedOutputLanguage::english);
  EXPECT_EQ(contentOf(request), promptFixtureText(QStringLiteral("prompt-english-incremental.txt")));
  // This drain step allows 2400 output tokens where the live step above allows 1600.
  EXPECT_EQ(request.maxOutputTokens, 2400);
  EXPECT_EQ(request.thinking, ThinkingMode::off);
  // Replace mode puts the user's text in place of the method, so the built-in template must not
  // turn up elsewhere in the prompt.
  EXPECT_FALSE(contentOf(request).contains(OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::english)));
}

TEST(OutlinePrompt, WindowNoteCountsOmittedSegments) {
  struct Case {
    const char* name;
    ResolvedOutputLanguage language;
    std::int64_t omitted;
    QString expectedLine;
  };
  // Each expected text runs from the note, or the window heading, up to the first segment header.
  // This checks the wording, the blank line between them and the number of the first segment in
  // one search.
  const Case cases[] = {
      {"Chinese, 12 omitted", ResolvedOutputLanguage::zhHans, 12,
       QStringLiteral("\n为控制长录音上下文，较早的 12 段已由主题记忆承接；下面只提供最近窗口的转写。\n\n【段落 13｜")},
      {"English, 12 omitted", ResolvedOutputLanguage::english, 12,
       QStringLiteral("\nEarlier 12 segments are summarized in Topic Memory; process the window below.\n\n[Segment 13 | ")},
      {"English, none omitted", ResolvedOutputLanguage::english, 0,
       QStringLiteral("\n[Recent Transcript Window]\nCurrent transcript window:\n\n[Segment 1 | ")},
      {"Chinese, none omitted", ResolvedOutputLanguage::zhHans, 0,
       QStringLiteral("\n【最近转写窗口】\n下面是当前可用的最近转写。\n\n【段落 1｜")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first segment listed takes the number after the omitted ones: 12 + 1 = 13, or 0 + 1 = 1.
    const OutlineBatch batch = batchOf({item(c.omitted + 1, 0, 1000, std::nullopt, QStringLiteral("x"))}, c.omitted);
    const QString content = contentOf(OutlinePrompt::build(batch, OutlineState::empty(), OutlineRunMode::live,
                                                           std::nullopt, OutputLanguage::automatic, c.language));
    EXPECT_TRUE(content.contains(c.expectedLine));
    // A state without nodes has no outline to refer to, so the whole section must be left out,
    // heading included. Both headings are looked for in each case, which also catches one in the
    // wrong language.
    EXPECT_FALSE(content.contains(QStringLiteral("[Current Visible Outline Reference")));
    EXPECT_FALSE(content.contains(QStringLiteral("【当前可见大纲参考")));
  }
}

TEST(OutlinePrompt, LocksTheLanguageAsTheSettingAsks) {
  struct Case {
    const char* name;
    OutputLanguage setting;
    ResolvedOutputLanguage language;
    QString lock;  // empty: no lock line
  };
  const QString zhLock = QStringLiteral("【输出语言锁定】主题记忆与可见大纲一律使用简体中文书写；即使转写含外语片段也翻译为简体中文要点。");
  const QString autoLock = QStringLiteral("[Locked Output Language] Write `<colloquay-outline>` and `<colloquay-memory>` in the transcript's primary language (English if English, or matching the spoken language if another non-Chinese language).");
  const QString englishLock = QStringLiteral("[Locked Output Language] Write both `<colloquay-memory>` and `<colloquay-outline>` in clear, natural English even if parts of the transcript are in another language.");
  // Automatic with Chinese is the one pairing here without a lock. Automatic with English has a
  // wording of its own that follows the transcript's language, while an explicit English setting
  // demands English even for foreign passages.
  const Case cases[] = {
      {"automatic, Chinese", OutputLanguage::automatic, ResolvedOutputLanguage::zhHans, QString()},
      {"zhHans, Chinese", OutputLanguage::zhHans, ResolvedOutputLanguage::zhHans, zhLock},
      {"english, English", OutputLanguage::english, ResolvedOutputLanguage::english, englishLock},
      {"automatic, English", OutputLanguage::automatic, ResolvedOutputLanguage::english, autoLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString content = contentOf(OutlinePrompt::build(oneSegment, OutlineState::empty(), OutlineRunMode::live,
                                                           std::nullopt, c.setting, c.language));
    const QString method = OutlinePrompt::builtInTemplate(c.language);
    // A blank line joins the lock to the method. With no lock the method stands alone, so the
    // search below finds it directly followed by the blank line that ends the section.
    const QString expectedSection = c.lock.isEmpty() ? method : method + QStringLiteral("\n\n") + c.lock;
    EXPECT_TRUE(content.contains(QStringLiteral("\n\n") + expectedSection + QStringLiteral("\n\n")));
    // Finding the right lock would not rule out a second one beside it, so the others must be
    // absent. In the case without a lock, c.lock equals none of the three and all of them are
    // checked.
    for (const QString& other : {zhLock, autoLock, englishLock}) {
      if (other != c.lock) {
        EXPECT_FALSE(content.contains(other));
      }
    }
  }
}

TEST(OutlinePrompt, PlacesTheCustomizationInTheMethodSection) {
  const QString method = OutlinePrompt::builtInTemplate(ResolvedOutputLanguage::zhHans);
  const QString header = QStringLiteral("【用户补充要求】\n以下是用户对写法的补充。与前文的忠实还原、不编造和输出格式要求冲突时，以前文为准。\n");
  // Fixes every input but the customization, so differences between the returned texts come from
  // it alone.
  const auto build = [](std::optional<PromptCustomization> customization) {
    return contentOf(OutlinePrompt::build(oneSegment, OutlineState::empty(), OutlineRunMode::live, customization,
                                          OutputLanguage::zhHans, ResolvedOutputLanguage::zhHans));
  };
  const QString plain = build(std::nullopt);
  const QString appended = build(PromptCustomization{QStringLiteral("a"), PromptMode::append, QStringLiteral("只列要点")});
  // The added text comes after the untouched method, under a header that ranks it below the rules
  // before it, and ahead of the language lock.
  EXPECT_TRUE(appended.contains(method + QStringLiteral("\n\n") + header + QStringLiteral("只列要点\n\n【输出语言锁定】")));

  // Replace: only the method text differs; an empty text leaves just the lock.
  const QString replaced = build(PromptCustomization{QStringLiteral("r"), PromptMode::replace, QStringLiteral(" 我的方法\n")});
  // QString::replace edits in place, hence the copy of plain. The expected text keeps the leading
  // space and the trailing newline, so a replacing text must be inserted untrimmed.
  EXPECT_EQ(replaced, QString(plain).replace(method, QStringLiteral(" 我的方法\n")));
  const QString emptied = build(PromptCustomization{QStringLiteral("r"), PromptMode::replace, QString()});
  // Four newlines meet here: two end the section before the method, the method itself is empty,
  // and two separate it from the lock.
  EXPECT_TRUE(emptied.contains(QStringLiteral("【不合格示例，禁止输出】\n- 课程结构与开场四问：课程四部分、四个场景、寻找手段\n"
                                              "- 课程结构 - 课程四部分 - 四个场景 - 学员A - 学员B（错误：多条目连排一行）\n"
                                              "- 1.解决什么问题 2.正确商业化思维 3.感受量化手段\n\n\n\n【输出语言锁定】")));
}

// Long memory and outlines reach the model cut in the middle.
TEST(OutlinePrompt, CompressesMemoryAndOutline) {
  const QString memory = test::characters(1000, u'忆');
  QList<OutlineNode> nodes;
  // Each node carries two points of 60 characters, so the 20 nodes hold 2400 before titles and
  // markers are added, twice the limit of 1200.
  for (int i = 0; i < 20; ++i)
    nodes.append(*OutlineText::makeNode(QStringLiteral("话题%1").arg(i), i * 1000,
                                        {test::characters(60, u'点'), test::characters(60, u'要')}, i));
  const QString rendering = OutlineText::render(nodes);
  // If the rendering fitted the limit, there would be nothing to cut and the outline check below
  // would prove little.
  ASSERT_GT(rendering.size(), 1200);
  const QString content = contentOf(OutlinePrompt::build(oneSegment, stateWith(nodes, memory), OutlineRunMode::live,
                                                         std::nullopt, OutputLanguage::automatic,
                                                         ResolvedOutputLanguage::zhHans));
  EXPECT_TRUE(content.contains(QStringLiteral("\n\n") + OutlineText::compress(memory, 800) + QStringLiteral("\n\n【当前可见大纲参考")));
  EXPECT_TRUE(content.contains(QStringLiteral("\n\n") + OutlineText::compress(rendering, 1200) + QStringLiteral("\n\n【自上次大纲以来的新增转写")));
  // Finding the shortened memory would not rule out that the full text was written as well.
  EXPECT_FALSE(content.contains(memory));
}
