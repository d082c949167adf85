/*
 * Checks the text of the note-writing prompts and the limits on output tokens against fixed
 * expected values. Most guidance tests build a whole prompt and look at how its pieces join:
 * length strategy, an optional depth line, template header, template body or the user's text,
 * diagram rules, an optional language lock and a closing transcript note. Some expected pieces
 * come from the same class that builds the prompt, others are literal copies, so rewording a
 * copied sentence means changing it here too. The tests share only constants and a pure helper, so
 * they can run in any order.
 */
#include "TovCore/Notes/BriefingBudget.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Support/Text.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace Qt::Literals::StringLiterals;
using Language = ResolvedOutputLanguage;

// Tests that loop over this array state a rule for both sets of prompt texts; the others fix one
// language because the wording or line count differs.
constexpr Language languages[] = {Language::zhHans, Language::english};

// Literal copy of the closing note, including the separator in front of it. Because the separator
// is part of it, chopping this many characters off a guidance text leaves the diagram rules or the
// language lock at the very end.
QString trailer(Language language) {
  return language == Language::english
             ? u"\n\n---\n\nTranscript:\n(Segmented transcript will be provided by time window; follow the rules faithfully without inventing missing content.)"_s
             : u"\n\n---\n\n转写：\n（原始转写会按时间分部提供，请只执行模板规则，不要补写占位内容。）"_s;
}

// One measure that reaches a bound is enough to lift the tier, and the highest tier reached wins.
// The bounds are inclusive: medium starts at 45 minutes, 22000 characters or 9 segments, long at
// 90 minutes, 45000 or 18, and ultra at 180 minutes, 90000 or 36. With 44 minutes and 8 segments,
// 21999 characters stay short and 22000 give medium.
TEST(LengthTier, ClassifiesByDurationCharactersOrSegments) {
  constexpr std::int64_t minute = 60'000;
  struct Case {
    const char* name;
    std::int64_t durationMs, chars, segments;
    LengthTier expected;
  };
  const Case cases[] = {
      {"45 minutes exactly", 45 * minute, 0, 0, LengthTier::medium},
      {"just below every medium bound", 44 * minute, 21999, 8, LengthTier::shortMeeting},
      {"characters alone", 44 * minute, 22000, 8, LengthTier::medium},
      {"nine segments", 0, 0, 9, LengthTier::medium},
      {"90 minutes", 90 * minute, 0, 0, LengthTier::longMeeting},
      {"45000 characters", 0, 45000, 0, LengthTier::longMeeting},
      {"18 segments", 0, 0, 18, LengthTier::longMeeting},
      {"three hours", 180 * minute, 0, 0, LengthTier::ultra},
      {"90000 characters", 0, 90000, 0, LengthTier::ultra},
      {"36 segments", 0, 0, 36, LengthTier::ultra},
      {"negative duration", -1'000 * minute, 0, 0, LengthTier::shortMeeting},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since the expectation below is the same line for
    // each row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyLengthTier(c.durationMs, c.chars, c.segments), c.expected);
  }
  // An unknown stored name yields no value instead of falling back to some tier, so the caller has
  // to choose the default. The stored name also differs from the enumerator: "long" stands for
  // longMeeting.
  EXPECT_FALSE(fromStored<LengthTier>(u"huge"_s).has_value());
  EXPECT_EQ(fromStored<LengthTier>(u"long"_s), LengthTier::longMeeting);
}

TEST(BriefingPrompts, TemplateHeaderEndsWithTheOnlyPlaceholders) {
  // The size counts UTF-16 units, so a changed space or line break between the placeholders fails
  // here as well as a renamed one.
  EXPECT_EQ(BriefingPrompts::placeholderSequence().size(), 63);
  for (Language language : languages) {
    const QString header = BriefingPrompts::templateHeader(language);
    EXPECT_TRUE(header.endsWith(u"\n\n"_s + BriefingPrompts::placeholderSequence()));
    // Counted over the whole header, so a fourth opening marker anywhere in it fails the test.
    EXPECT_EQ(header.count(u"{{"_s), 3);
  }
  // The action-item logic finds and rebuilds these sections by these texts.
  EXPECT_TRUE(BriefingPrompts::modeBody(NoteForm::synthesis, Language::english)
                  .contains(u"\n## Action Items & Open Questions\n- [ ] Action:"_s));
  EXPECT_TRUE(BriefingPrompts::modeBody(NoteForm::synthesis, Language::zhHans)
                  .contains(u"\n## 待办与未决问题\n- [ ] 事项："_s));
  // In the detailed form the action item sits in a quote block, with task, owner and deadline on
  // one line, so a search for a line that starts with the bare checkbox would not match it.
  EXPECT_TRUE(BriefingPrompts::modeBody(NoteForm::detailed, Language::zhHans)
                  .contains(u"> - [ ] 事项：<具体动作> 责任人：<明确出现的人名或角色> 截止：<明确时间>"_s));
}

// A user who saves the default text unchanged must get the same prompt as one without a
// customization. Equality of the full strings also shows that the customization's name leaves no
// trace in the prompt, and that the editable text joins its neighbours with the same line breaks
// as the built-in body.
TEST(BriefingPrompts, ReplacingWithTheDefaultTemplateGivesTheBuiltInGuidance) {
  for (Language language : languages) {
    const PromptCustomization same{u"默认"_s, PromptMode::replace,
                                   BriefingPrompts::defaultEditableText(language)};
    EXPECT_EQ(BriefingPrompts::modeGuidance(NoteForm::synthesis, DetailLevel::balanced,
                                            LengthTier::medium, same, OutputLanguage::automatic,
                                            language),
              BriefingPrompts::modeGuidance(NoteForm::synthesis, DetailLevel::balanced,
                                            LengthTier::medium, std::nullopt,
                                            OutputLanguage::automatic, language));
  }
}

// An empty customization is not treated as a missing one. In replace mode it removes the built-in
// structure and its sections, while the pieces around the body stay.
TEST(BriefingPrompts, EmptyCustomizationsStillShapeTheGuidance) {
  const Language language = Language::zhHans;
  const QString replaced = BriefingPrompts::modeGuidance(
      NoteForm::detailed, DetailLevel::balanced, LengthTier::shortMeeting,
      PromptCustomization{u"空"_s, PromptMode::replace, {}}, OutputLanguage::zhHans, language);
  EXPECT_FALSE(replaced.contains(BriefingPrompts::structureInstruction(language)));
  EXPECT_FALSE(replaced.contains(u"## §0 适用判断"_s));
  EXPECT_FALSE(replaced.contains(u"## §3 写作纪律"_s));
  EXPECT_TRUE(replaced.contains(u"不要写成人名。"_s));  // the header stays
  EXPECT_TRUE(replaced.contains(BriefingPrompts::diagramRules(language)));
  EXPECT_TRUE(replaced.contains(u"【输出语言锁定】"_s));
  EXPECT_TRUE(replaced.endsWith(trailer(language)));

  const QString appended = BriefingPrompts::modeGuidance(
      NoteForm::detailed, DetailLevel::balanced, LengthTier::shortMeeting,
      PromptCustomization{u"空"_s, PromptMode::append, {}}, OutputLanguage::zhHans, language);
  // The three line breaks are one that ends the introduction to the user's text and two that
  // separate that text from the diagram rules. With an empty text between them they meet; if the
  // empty customization were skipped, the introduction would be gone too.
  EXPECT_TRUE(appended.contains(u"以前文为准。\n\n\n【Mermaid 图表规则（强制启用）】"_s));
}

// The lock appears when the chosen output language matches the language of the prompt texts. With
// the automatic choice, English texts get a conditional lock that depends on the transcript, and
// Chinese texts get none. A choice that differs from the texts, such as Chinese output with
// English texts, adds no lock either.
TEST(BriefingPrompts, LanguageLockFollowsTheChoiceAndTheTexts) {
  struct Case {
    const char* name;
    OutputLanguage output;
    Language language;
    const char16_t* lockStart;  // empty: no lock
  };
  const Case cases[] = {
      {"english texts, auto", OutputLanguage::automatic, Language::english,
       u"\n\n[Locked Output Language] If the transcript is in English"},
      {"english texts, english", OutputLanguage::english, Language::english,
       u"\n\n[Locked Output Language] Write the entire notes"},
      {"english texts, zhHans", OutputLanguage::zhHans, Language::english, u""},
      {"zhHans texts, zhHans", OutputLanguage::zhHans, Language::zhHans, u"\n\n【输出语言锁定】"},
      {"zhHans texts, auto", OutputLanguage::automatic, Language::zhHans, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString guidance =
        BriefingPrompts::modeGuidance(NoteForm::synthesis, DetailLevel::balanced,
                                      LengthTier::shortMeeting, std::nullopt, c.output, c.language);
    // Removes the closing note by length, so that whatever stands last before it can be tested
    // with endsWith.
    const QString beforeTrailer = guidance.chopped(trailer(c.language).size());
    const QString rules = BriefingPrompts::diagramRules(c.language);
    const QString lockStart = QString::fromUtf16(c.lockStart);
    if (lockStart.isEmpty()) {
      EXPECT_TRUE(beforeTrailer.endsWith(rules));
    } else {
      // Joining both strings in one search proves that the lock follows the diagram rules
      // directly, with nothing in between.
      EXPECT_TRUE(beforeTrailer.contains(rules + lockStart));
      EXPECT_FALSE(beforeTrailer.endsWith(rules));
    }
  }
}

// A balanced detail level adds nothing between length strategy and header. The concise and
// detailed levels put one bullet line there, with a separator on each side.
TEST(BriefingPrompts, DepthLineSitsBetweenLengthStrategyAndHeader) {
  for (Language language : languages) {
    const QString strategy =
        BriefingPrompts::lengthStrategy(NoteForm::detailed, LengthTier::ultra, language);
    const QString balanced = BriefingPrompts::modeGuidance(
        NoteForm::detailed, DetailLevel::balanced, LengthTier::ultra, std::nullopt,
        OutputLanguage::automatic, language);
    // The first 20 characters of the header are enough to show where it begins.
    EXPECT_TRUE(balanced.startsWith(strategy + u"\n\n---\n\n"_s +
                                    BriefingPrompts::templateHeader(language).left(20)));
    for (DetailLevel detail : {DetailLevel::concise, DetailLevel::detailed}) {
      const QString guidance = BriefingPrompts::modeGuidance(
          NoteForm::detailed, detail, LengthTier::ultra, std::nullopt,
          OutputLanguage::automatic, language);
      // Skips the strategy and the separator after it, whose length is 7: two line breaks, three
      // dashes, two line breaks.
      const QString rest = guidance.mid(strategy.size() + 7);
      EXPECT_TRUE(rest.startsWith(u"- "_s));
      // If no separator followed, indexOf would give -1 and left(-1) would return the whole rest,
      // line breaks included, so the one-line check below would fail too.
      const qsizetype separator = rest.indexOf(u"\n\n---\n\n"_s);
      EXPECT_FALSE(rest.left(separator).contains(u'\n'));  // one line
      EXPECT_TRUE(rest.mid(separator + 7).startsWith(
          BriefingPrompts::templateHeader(language).left(20)));
    }
  }
}

// Counts lines to show how many each tier adds to a form's general lines. Chinese detailed notes
// have 9 lines for a short meeting, 12 for long and 11 for ultra, so a higher tier does not always
// mean more lines.
TEST(BriefingPrompts, LengthStrategyAddsTheTierLines) {
  struct Case {
    NoteForm form;
    LengthTier tier;
    Language language;
    qsizetype lines;  // heading, blank line, general and tier lines
  };
  const Case cases[] = {
      {NoteForm::detailed, LengthTier::shortMeeting, Language::english, 5},
      {NoteForm::detailed, LengthTier::medium, Language::english, 6},
      {NoteForm::synthesis, LengthTier::ultra, Language::english, 6},
      {NoteForm::detailed, LengthTier::shortMeeting, Language::zhHans, 9},
      {NoteForm::detailed, LengthTier::longMeeting, Language::zhHans, 12},
      {NoteForm::detailed, LengthTier::ultra, Language::zhHans, 11},
      {NoteForm::synthesis, LengthTier::shortMeeting, Language::zhHans, 8},
      {NoteForm::synthesis, LengthTier::longMeeting, Language::zhHans, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toStored(c.tier).toStdString() + " " + toStored(c.form).toStdString());
    const QString strategy = BriefingPrompts::lengthStrategy(c.form, c.tier, c.language);
    // Splitting gives one piece more than there are line breaks, so a trailing line break in the
    // strategy would raise the count by one.
    EXPECT_EQ(strategy.split(u'\n').size(), c.lines);
  }
  // Long and ultra share the synthesis tier line.
  EXPECT_EQ(BriefingPrompts::lengthStrategy(NoteForm::synthesis, LengthTier::longMeeting,
                                            Language::english),
            BriefingPrompts::lengthStrategy(NoteForm::synthesis, LengthTier::ultra,
                                            Language::english));
  EXPECT_TRUE(BriefingPrompts::lengthStrategy(NoteForm::detailed, LengthTier::medium,
                                              Language::zhHans)
                  .endsWith(u"不要为保持短小而合并掉关键差异。"_s));
}

// Before the fix a plain cut to 12,000 characters dropped the language lock and the
// closing transcript note whenever the user's text was long.
TEST(BriefingPrompts, CutToTheLimitKeepsLockAndTrailer) {
  struct Case {
    const char* name;
    PromptMode mode;
    qsizetype extra;  // characters beyond the limit
  };
  const Case cases[] = {
      {"append, one over", PromptMode::append, 1},
      {"append, far over", PromptMode::append, 20000},
      {"replace, far over", PromptMode::replace, 20000},
  };
  for (Language language : languages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Picks the explicit output language that matches the texts, so the unconditional lock is
      // present in both languages and can be compared word for word below.
      const auto build = [&](const QString& userText) {
        return BriefingPrompts::modeGuidance(
            NoteForm::detailed, DetailLevel::detailed, LengthTier::ultra,
            PromptCustomization{u"长"_s, c.mode, userText},
            language == Language::english ? OutputLanguage::english : OutputLanguage::zhHans,
            language);
      };
      // Size of everything except the user's text, measured with the same mode and settings as the
      // real call. Counting the lock and the closing note here is what makes the expected length
      // of the kept user text exact.
      const qsizetype fixedChars = text::graphemeCount(build({}));
      // "é" as e + combining accent: one character of two code units.
      const QString unit = u"e\u0301"_s;
      // Makes the uncut prompt exceed the limit by exactly c.extra characters: one over must cost
      // one unit, 20000 over must cost 20000. This needs fixed pieces that are shorter than the
      // limit. Each unit is one character but two code units, so a cut that counted code units
      // would keep too little.
      const QString userText = unit.repeated(BriefingPrompts::modeGuidanceLimit - fixedChars + c.extra);
      const QString guidance = build(userText);
      // Tests for equality, not just an upper bound, so cutting away more than necessary fails as
      // well.
      EXPECT_EQ(text::graphemeCount(guidance), BriefingPrompts::modeGuidanceLimit);
      EXPECT_TRUE(guidance.endsWith(
          BriefingPrompts::diagramRules(language) +
          (language == Language::english
               ? u"\n\n[Locked Output Language] Write the entire notes (headings, prose, quotes, action items, and Mermaid labels) in clear, natural English even if parts of the transcript are in another language."_s
               : u"\n\n【输出语言锁定】整篇纪要（含标题、正文、待办及 Mermaid 节点标签）一律使用简体中文书写；即使用户转写含外语片段，也需整理为简体中文。"_s) +
          trailer(language)));
      // Only the user's text was shortened, and never inside a character.
      EXPECT_TRUE(guidance.contains(unit.repeated(
          BriefingPrompts::modeGuidanceLimit - fixedChars) + u"\n\n"_s +
          BriefingPrompts::diagramRules(language)));
    }
    // Exactly at the limit nothing is cut.
    const auto exact = [&](qsizetype userChars) {
      return BriefingPrompts::modeGuidance(
          NoteForm::synthesis, DetailLevel::balanced, LengthTier::shortMeeting,
          PromptCustomization{u"长"_s, PromptMode::append, QString(userChars, u'x')},
          OutputLanguage::automatic, language);
    };
    // Room left for the user's text once the fixed pieces are counted. Filling it completely puts
    // the prompt exactly on the limit, where all of the text must survive; a comparison that is
    // off by one would lose the last character.
    const qsizetype room = BriefingPrompts::modeGuidanceLimit - text::graphemeCount(exact(0));
    EXPECT_TRUE(exact(room).contains(QString(room, u'x')));
  }
}

// The English detailed form prints the source size, target and floor taken from the assessment:
// 3000, 2760 and 2400.
TEST(BriefingPrompts, FidelityContractStatesCountsPerForm) {
  const FidelityAssessment assessment{3000, 0, 0, 2400, 2760, true};
  // The segment count passed here is 0, yet the text says 1: a part is described as having at
  // least one segment.
  const QString detailed = BriefingPrompts::fidelityContract(
      assessment, NoteForm::detailed, DetailLevel::balanced, 0, Language::english);
  EXPECT_EQ(detailed,
            u"[Part Completeness Contract]\n- Source transcript is ~3000 characters across 1 time segments; target visible body around 2760 chars (floor 2400 chars without filler padding).\n- Present main topics cleanly with necessary background, arguments, examples, conclusions, and actions; merge repetition without collapsing into bare bullet headlines.\n- Inspect every `===SEG N===` and carry forward continuing topics cleanly."_s);
  const QString synthesis = BriefingPrompts::fidelityContract(
      assessment, NoteForm::synthesis, DetailLevel::concise, 7, Language::zhHans);
  EXPECT_TRUE(synthesis.startsWith(u"【本窗口证据覆盖要求】\n- 原始转写约 3000 字，包含 7 个时间分段。\n"_s));
  EXPECT_FALSE(synthesis.contains(u"2760"_s));  // the synthesis form states no length target
  EXPECT_TRUE(synthesis.contains(BriefingPrompts::chineseContractGuidance(NoteForm::synthesis,
                                                                          DetailLevel::concise)));
}

// White space alone counts as empty for the topic index and the mode guidance, and each then gets
// its own fallback sentence, so no heading stands without content. Part 1 of 1 is also announced
// as the only body part.
TEST(BriefingPrompts, PartPromptFallbacksForEmptyInputs) {
  for (Language language : languages) {
    const QString prompt = BriefingPrompts::partPrompt(
        u"===SEG 1 (00:00-00:10)===\nx"_s, 1, 1, u"00:00–00:10"_s, u"  \n "_s, u"\t"_s,
        u"C"_s, NoteForm::synthesis, DetailLevel::balanced, language);
    if (language == Language::english) {
      EXPECT_TRUE(prompt.contains(u"[Meeting Topic Index]\n(Not generated; rely strictly on this window's transcript.)\n\n[Mode Guidance]\nReconstruct this window faithfully and clearly.\n\n"_s));
      EXPECT_TRUE(prompt.contains(u"- This is the sole body part"_s));
    } else {
      EXPECT_TRUE(prompt.contains(u"【全程议题图·只用于理解跨时段关系】\n（未生成；请严格按当前时段原始转写整理）\n\n【本模式的输出要求】\n忠实、完整、结构清晰地整理当前时段。\n\n"_s));
      EXPECT_TRUE(prompt.contains(u"- 这是唯一正文部分"_s));
      EXPECT_FALSE(prompt.contains(u"【综合纪要内部证据整理】"_s));
    }
    // A topic index that is not blank goes in with its surrounding white space.
    const QString withIndex = BriefingPrompts::partPrompt(
        u"x"_s, 2, 3, u"r"_s, u"\n 索引 \n"_s, u"G"_s, u"C"_s, NoteForm::synthesis,
        DetailLevel::balanced, language);
    // The heading's line break comes first, then the index with its own breaks and spaces, then
    // the two breaks that close the block. A trimmed index would leave fewer breaks and no spaces.
    EXPECT_TRUE(withIndex.contains(u"\n\n 索引 \n\n\n"_s));
  }
}

// Of 30 anchors the first 24 are kept in their given order, so a24 is the last line. A caller that
// wants certain anchors listed has to put them first.
TEST(BriefingPrompts, GroundingContractListsAtMost24Anchors) {
  QList<QString> anchors;
  for (int i = 1; i <= 30; ++i)
    anchors << u"a%1"_s.arg(i);
  const QString contract = BriefingPrompts::groundingContract(anchors, Language::english);
  EXPECT_EQ(contract.count(u"\n- "_s), 24);
  EXPECT_TRUE(contract.endsWith(u"\n- a24"_s));
  // Without anchors there is no heading either; the contract is an empty string that callers can
  // insert as it is.
  EXPECT_TRUE(BriefingPrompts::groundingContract({}, Language::zhHans).isEmpty());
  const QString expansion = BriefingPrompts::expansionPrompt(u"T"_s, u"B"_s, u"R"_s, u"F"_s, {},
                                                             Language::english);
  // The four line breaks after F are the two separators around the empty grounding contract, which
  // leaves extra blank lines but no stray heading.
  EXPECT_TRUE(expansion.contains(u"for window R.\n\nF\n\n\n\nRevision rules:\n"_s));
}

// A material block leaves out the summary or body when it has none, together with the blank line
// before it, so a block never ends in white space.
TEST(BriefingPrompts, MaterialBlocksAndEmptyConsolidation) {
  struct Case {
    const char* name;
    BriefingPrompts::ConsolidationMaterial material;
    Language language;
    const char16_t* expected;
  };
  // The index counts from 0 and the printed number from 1, so index 4 becomes material 5. The body
  // is trimmed, a body of white space counts as missing, and an empty time range is replaced by a
  // phrase for unknown time.
  const Case cases[] = {
      {"all pieces", {0, u"00:00–10:00"_s, u"S"_s, u"\n  body \n"_s}, Language::english,
       u"### Internal Material 1 · 00:00–10:00\n\nWindow summary: S\n\nbody"},
      {"no summary", {4, {}, {}, u"正文"_s}, Language::zhHans, u"### 内部材料 5 · 时间未知\n\n正文"},
      {"blank body", {1, {}, u"小结"_s, u" \n\t"_s}, Language::zhHans,
       u"### 内部材料 2 · 时间未知\n\n窗口小结：小结"},
      {"heading alone", {2, {}, {}, {}}, Language::english, u"### Internal Material 3 · Unknown time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingPrompts::materialBlock(c.material, c.language),
              QString::fromUtf16(c.expected));
  }
  // With nothing to consolidate the prompt still states its scale. The -5 does not show up as a
  // negative number: duration reads as unknown and the characters as 0.
  const QString english = BriefingPrompts::consolidationPrompt({}, {}, {}, DetailLevel::balanced,
                                                               {}, -5, Language::english);
  EXPECT_TRUE(english.contains(u"[Scale] Duration: Unknown, Transcript chars: 0, Parts: 0\n\n[Topic Index]\n(No global index; derive topics across all materials.)\n\n[Internal Topic Materials]\n"_s));
  // The materials come last, so with none of them the prompt ends right after their heading.
  EXPECT_TRUE(english.endsWith(u"[Internal Topic Materials]\n"_s));
  const QString chinese = BriefingPrompts::consolidationPrompt({}, {}, {}, DetailLevel::balanced,
                                                               {}, -5, Language::zhHans);
  EXPECT_TRUE(chinese.contains(u"【材料规模】\n- 会议时长：未知\n- 原始转写约：0 字\n- 内部材料：0 份\n\n"_s));
  EXPECT_TRUE(chinese.endsWith(u"【全部内部议题材料】\n"_s));
}

// Both limits take the largest of several estimates and then apply an optional ceiling, but they
// treat a very low ceiling differently.
TEST(BriefingBudget, PartAndConsolidationLimits) {
  struct PartCase {
    std::int64_t chars, target;
    std::optional<std::int64_t> ceiling;
    std::int64_t expected;
  };
  // The results fit the larger of 1.2 times the characters and 1.5 times the target, rounded up,
  // with a minimum of 8192. For 20000 and 9000 that is 24000 against 13500; for 5000 and 20000 it
  // is 6000 against 30000. A positive ceiling caps the result but is itself raised to 2048, so
  // 1000 gives 2048. A ceiling of zero or below counts as none.
  const PartCase parts[] = {
      {1000, 960, std::nullopt, 8192}, {20000, 9000, std::nullopt, 24000},
      {20000, 9000, 16000, 16000},     {20000, 9000, 1000, 2048},
      {20000, 9000, 0, 24000},         {5000, 20000, -1, 30000},
      {20001, 0, std::nullopt, 24002},  // ceil(24001.2)
      {INT64_MIN, INT64_MIN, std::nullopt, 8192},
  };
  for (const PartCase& c : parts) {
    SCOPED_TRACE(c.chars);
    EXPECT_EQ(BriefingBudget::partMaxTokens(c.chars, c.target, c.ceiling), c.expected);
  }
  // The scaled value would not fit into 64 bits, so the result stays at the largest value instead
  // of wrapping to a negative limit.
  EXPECT_EQ(BriefingBudget::partMaxTokens(INT64_MAX, INT64_MAX, std::nullopt), INT64_MAX);

  struct ConsolidationCase {
    const char* name;
    LengthTier tier;
    std::int64_t chars, durationMs;
    std::optional<std::int64_t> ceiling;
    std::int64_t expected;
  };
  // The results fit the largest of a minimum for the tier, half the characters and one token per
  // 225 ms, rounded up. Two hours give 7200000 / 225 = 32000, more than half of 50000; 30001
  // characters give 15001. A positive ceiling applies even below the minimum, so 10 stays 10,
  // unlike the part limit with its 2048. A ceiling above the result does not raise it. The huge
  // duration must survive the conversion without overflow, and its + 1 is the rounding up.
  const ConsolidationCase consolidations[] = {
      {"short meeting", LengthTier::shortMeeting, 6000, 600'000, std::nullopt, 4096},
      {"two hours", LengthTier::longMeeting, 50000, 7'200'000, std::nullopt, 32000},
      {"ultra minimum", LengthTier::ultra, 0, 0, std::nullopt, 48000},
      {"half the characters", LengthTier::medium, 30001, 0, std::nullopt, 15001},
      {"ceiling below base", LengthTier::shortMeeting, 0, 0, 3000, 3000},
      {"ceiling zero", LengthTier::shortMeeting, 0, 0, 0, 4096},
      {"ceiling above base", LengthTier::shortMeeting, 0, 0, 9000, 4096},
      {"no lower bound", LengthTier::medium, 0, 0, 10, 10},
      {"negative inputs", LengthTier::medium, INT64_MIN, INT64_MIN, std::nullopt, 8192},
      {"huge duration", LengthTier::ultra, 0, INT64_MAX, std::nullopt, INT64_MAX / 225 + 1},
  };
  for (const ConsolidationCase& c : consolidations) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BriefingBudget::consolidationMaxTokens(c.tier, c.chars, c.durationMs, c.ceiling),
              c.expected);
  }
}

} // namespace
} // namespace tov
