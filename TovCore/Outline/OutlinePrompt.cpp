/*
 * Assembles one user message from fixed text tables and the state of the meeting. build() picks
 * the table for the step's language, then joins five sections with blank lines: introduction, time
 * anchors, output rules, method and live context. Whether the state has nodes decides both the
 * batch rules and the shape of the context, so the two tests must stay the same. A customization
 * reaches only the method section, which leaves the output rules that the reply parser depends on
 * in place.
 */
#include "TovCore/Outline/OutlinePrompt.h"

#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Outline/OutlineText.h"
#include "TovCore/Support/Text.h"

#include <QStringList>
#include <QStringView>

#include <span>

namespace tov::OutlinePrompt {

namespace {

// Texts are listed line by line, as they appear in the message.
constexpr QStringView timeAnchorsEnglish[] = {
    u"[Time Anchors]",
    u"Focus only on topics and sub-points. Do NOT generate or copy timestamps — Colloquay attaches approximate timestamps programmatically.",
};

constexpr QStringView timeAnchorsChinese[] = {
    u"【时间位置】",
    u"你只负责判断主题和组织要点，不负责生成时间戳。",
    u"- 不要输出、复制或校对任何时间戳或时间范围。",
    u"- Colloquay 会在收到结构后，根据真实转写分段为一级条目挂上近似时间位置。",
    u"- 具体秒数不参与内容质量判断；即使无法挂载时间，也要完整输出合格的大纲结构。",
};

// The two tag names are also spelled out in the patterns of OutlineResponseParser. If the memory
// tag were renamed here alone, the parser would no longer find the block and the new memory would
// be lost.
constexpr QStringView outputProtocolEnglish[] = {
    u"[Output Protocol]",
    u"Return strictly two XML-style blocks with no preamble, explanation, or code fences:",
    u"",
    u"<colloquay-memory>",
    u"Rolling topic memory for subsequent batches.",
    u"</colloquay-memory>",
    u"",
    u"<colloquay-outline>",
    u"User-visible Markdown outline list.",
    u"</colloquay-outline>",
    u"",
    u"[Topic Memory Rules]",
    u"- Hidden rolling context (under 400 words); track main themes, entities, and open questions cleanly.",
    u"",
    u"[Visible Outline Rules]",
    u"- `<colloquay-outline>` contains ONLY a two-level Markdown bullet list.",
};

// These shapes follow how the reply is read: a bullet behind at most one space is a topic, one
// behind two or more is a point. The first forbidden line would still be split by the parser into
// the topic "Budget Review" with the points "Cap at 120k" and "January migration".
constexpr QStringView formatRulesEnglish[] = {
    u"- Give each top-level topic 2–4 concise sub-points (at least 1 if brief) capturing concrete facts, figures, decisions, or names.",
    u"- Top-level format MUST be `- Topic Title`. Sub-points MUST be indented with two spaces: `  - Sub-point`.",
    u"- Put EVERY bullet on its own line; NEVER chain multiple bullets with ` - ` on a single line.",
    u"",
    u"[Valid Example]",
    u"- Q4 Infrastructure Budget Review",
    u"  - Cloud spend capped at $120k for Q4",
    u"  - Database migration pushed to January",
    u"  - Alice owns vendor renewal quotes",
    u"",
    u"[Invalid Examples (Forbidden)]",
    u"- Budget Review - Cap at 120k - January migration",
    u"- 1. Cloud spend 2. Migration 3. Vendor quotes",
};

// The 600 characters asked for here stay below the 800 that the parser and contextSection() allow
// when they compress the memory.
constexpr QStringView outputProtocolChinese[] = {
    u"【输出协议】",
    u"请严格输出两个 XML 风格块，不要前言、不要解释、不要代码围栏：",
    u"",
    u"<colloquay-memory>",
    u"写给后续轮次使用的主题记忆 / 滚动摘要。",
    u"</colloquay-memory>",
    u"",
    u"<colloquay-outline>",
    u"写给用户看的实时大纲 Markdown 列表。",
    u"</colloquay-outline>",
    u"",
    u"【主题记忆写法】",
    u"- 这是隐藏的长期上下文，不是最终纪要，不要写成漂亮文章。",
    u"- 记录会议主线、已出现的重要对象、待追踪问题和大致时间。",
    u"- 长录音可以逐步增长，但要压缩；优先保留能帮助后续理解的话题脉络，而不是抄原文。",
    u"- 控制在 600 字以内；如果信息变多，合并同类项，不要线性增长。",
    u"- 不要写“未提及”“待确认”这类空字段。",
    u"",
    u"【可见大纲写法】",
    u"- <colloquay-outline> 内只能放用户可读的大纲列表。",
};

// The 2-4 points asked for keep a topic below the five that the parser and the merger retain.
// These rules are sent in replace mode too, as they are not part of the method text.
constexpr QStringView formatRulesChinese[] = {
    u"- **每个一级节点必须带 2-4 个子要点**，提炼该话题下的关键论点、事实、数据、人名或结论。话题确实只有一句话时至少给 1 个子要点。",
    u"- 每个一级节点必须是一个具体章节/话题；不要输出「会议结构」「本次包括」「四个部分」这类横跨全局的总述行。",
    u"- 顶层格式只能是：`- 章节标题`。子项格式只能是两个空格缩进：`  - 子要点`。",
    u"- 不要生成时间戳；Colloquay 会根据真实转写分段自动挂上近似时间位置。",
    u"",
    u"【换行铁律 · 最重要】",
    u"- 每个条目必须独占一行，用真正的换行符分隔。",
    u"- 严禁把多个条目用 ` - `（空格-连字符-空格）串在同一行，例如 `- A - B - C` 是错误的，必须写成三行：`- A` / `- B` / `- C`。",
    u"- 一行里只能有一个 `- ` 开头；子项缩进两个空格后另起一行。",
    u"",
    u"【合格示例】",
    u"- 商业化思维的四个问题",
    u"  - 解决什么问题",
    u"  - 正确商业化思维",
    u"  - 感受量化手段",
    u"",
    u"【不合格示例，禁止输出】",
    u"- 课程结构与开场四问：课程四部分、四个场景、寻找手段",
    u"- 课程结构 - 课程四部分 - 四个场景 - 学员A - 学员B（错误：多条目连排一行）",
    u"- 1.解决什么问题 2.正确商业化思维 3.感受量化手段",
};

// The part that a user's own prompt can replace or extend. Rules the parser relies on belong in
// the format rules instead, since in replace mode this text is not sent.
constexpr QStringView methodEnglish[] = {
    u"[Method · Group by Higher-Level Theme]",
    u"- Group related concrete points under a clear top-level topic rather than writing flat turn-by-turn bullets.",
    u"- Strictly two levels only (Topic → Sub-points); do not add a third nesting level.",
    u"",
    u"[Restraint]",
    u"- No callouts, code fences, timestamps, or synthetic templates.",
    u"- Keep keywords, names, and numbers concrete enough to jog memory; omit vague meta-summary filler.",
    u"",
    u"[Output]",
    u"- Inside `<colloquay-outline>`, emit a clean Markdown bullet list with two-space indented sub-points only.",
};

constexpr QStringView methodChinese[] = {
    u"【方法 · 归并】",
    u"找到讨论中可以归并的“共同上一级概念”。",
    u"- 通读全部内容，识别零散的具体观点 / 事实 / 任务（叶子）",
    u"- 把可以共用同一个上层概念的叶子聚到一起，写出那个上层概念作为一级条目，叶子作为它的子要点",
    u"- 大纲固定两层：一级条目是话题，子要点是该话题下的论点、事实、数据、人名或结论；不要写第三层",
    u"- 不要为了凑层级把孤立观点强行嵌套；也不要把本可归类的扁平铺开",
    u"",
    u"【克制】",
    u"- 不堆砌符号 / callout / 模板字段",
    u"- 不预设“决议 / 行动 / 假设 / 缺口”等维度——只有材料里真有，才出现",
    u"- 不复述发言原话，但也别过度抽象成空话；保留能让人回忆起讨论内容的关键词",
    u"- 讨论本身可能没那么深刻，那就让大纲也朴素一点",
    u"",
    u"【输出】",
    u"- <colloquay-outline> 内使用纯 Markdown 列表，子要点用两个空格缩进",
    u"- 每条简短，不解释、不前言、不结语；一级条目不要写时间戳",
    u"- 转写不完整时只整理已出现的内容",
};

// The tables below fill this struct by position. Many neighbouring fields share a type, so
// swapping two of them compiles and merely puts the wrong text into the request; a new field has
// to be added at the same place in both languages. Spans and views own nothing and point at the
// constant arrays and literals here, which live as long as the program.
struct Texts {
  QStringView intro;
  QStringView liveContextLabel;  // ends with a line feed
  std::span<const QStringView> timeAnchors;
  std::span<const QStringView> outputProtocol;
  std::span<const QStringView> batchRulesIncremental;
  std::span<const QStringView> batchRulesInitial;
  std::span<const QStringView> formatRules;
  std::span<const QStringView> method;
  std::span<const QStringView> additionsHeader;
  QStringView memoryHeading;
  QStringView memoryNote;
  QStringView noMemory;
  QStringView outlineHeading;
  QStringView outlineNote;
  QStringView incrementalHeading;
  QStringView incrementalNoteOmitted;
  QStringView incrementalNoteNoneOmitted;
  QStringView rulesHeading;
  std::span<const QStringView> incrementalRules;
  QStringView windowHeading;
  QStringView windowNoteNoneOmitted;
  QStringView windowNoteOmittedBefore;  // + the count +
  QStringView windowNoteOmittedAfter;
  QStringView segmentOpen;      // + number
  QStringView segmentSeparator;  // between number, times and speaker
  QStringView segmentClose;
};

// Sent once the state holds nodes, whatever the run mode; until then the initial rules are sent.
constexpr QStringView batchRulesIncrementalEnglish[] = {
    u"- Incremental batch: return only new topics or new sub-points (typically 1–6 top-level topics for this batch).",
};
constexpr QStringView batchRulesInitialEnglish[] = {
    u"- Initial batch: typically 1–8 top-level topics summarizing the main themes discussed.",
};
// The topic counts here are requests to the model only; neither the parser nor the merger limits
// how many topics are taken.
constexpr QStringView batchRulesIncrementalChinese[] = {
    u"- 本轮是增量更新：只输出新增转写对应的新节点或补充节点，不要复制历史大纲。",
    u"- 当前批次通常控制在 1-6 个一级节点；这是单批次约束，不是整场会议的总节点上限。",
};
constexpr QStringView batchRulesInitialChinese[] = {
    u"- 本轮是首轮整理：只整理当前提供的转写，通常控制在 1-8 个一级节点。",
    u"- 合并当前批次中的重复节点；保留能帮助用户回忆现场的关键词和层级。",
};
constexpr QStringView additionsHeaderEnglish[] = {
    u"[User Additional Instructions]",
    u"Apply these writing preferences where compatible; if any conflict with faithful reconstruction, anti-hallucination, or output formatting rules, the system rules take precedence.",
};
// The closing phrase gives precedence to the text before it, which holds only while build() places
// the output rules ahead of the method section.
constexpr QStringView additionsHeaderChinese[] = {
    u"【用户补充要求】",
    u"以下是用户对写法的补充。与前文的忠实还原、不编造和输出格式要求冲突时，以前文为准。",
};
// Reusing a heading matters because the merger looks for a partner by title key first: the new
// points then join the old topic. A reworded title can only join through a matching anchor and is
// otherwise appended as a new topic.
constexpr QStringView incrementalRulesEnglish[] = {
    u"- `<colloquay-outline>` MUST return **ONLY this round's additions** — never repeat unchanged entries.",
    u"- Reuse an existing top-level heading when continuing a historical topic and output ONLY new sub-points.",
    u"- Emit at least 1 top-level entry whenever real discussion occurred; never add timestamps.",
};
constexpr QStringView incrementalRulesChinese[] = {
    u"- <colloquay-outline> **只返回本轮增量**，不要复制【当前可见大纲参考】中的任何未变化条目。",
    u"- 新话题按讨论顺序输出新的一级条目。当前批次通常 1-6 个一级条目；历史已有多少节点都不影响本轮提炼。",
    u"- 如果新增转写明显延续某个历史话题，请复用该历史一级标题，并且只输出本轮新增的子要点；程序会把它们并回原节点。",
    u"- 同一大话题出现新的分支、结论、案例或讨论阶段时，使用更具体的新一级标题，不要把很长一段讨论无限塞进旧节点。",
    u"- 只要新增转写包含实质讨论，至少输出 1 个一级条目，并保留能区分本轮内容的具体子要点。",
    u"- 严禁改写、合并、重排或删除历史条目。不要生成或校对时间戳。",
};

// Names no single fixed language, because with the setting automatic the English texts also serve
// transcripts in other non-Chinese languages.
constexpr QStringView autoLockEnglish =
    u"[Locked Output Language] Write `<colloquay-outline>` and `<colloquay-memory>` in the transcript's primary language (English if English, or matching the spoken language if another non-Chinese language).";
constexpr QStringView englishLockEnglish =
    u"[Locked Output Language] Write both `<colloquay-memory>` and `<colloquay-outline>` in clear, natural English even if parts of the transcript are in another language.";
constexpr QStringView zhHansLockChinese =
    u"【输出语言锁定】主题记忆与可见大纲一律使用简体中文书写；即使转写含外语片段也翻译为简体中文要点。";

constexpr Texts englishTexts{
    u"Below is the live meeting transcript context. Please update the topic memory and live outline.",
    u"Live Context:\n",
    timeAnchorsEnglish,
    outputProtocolEnglish,
    batchRulesIncrementalEnglish,
    batchRulesInitialEnglish,
    formatRulesEnglish,
    methodEnglish,
    additionsHeaderEnglish,
    u"[Topic Memory / Rolling Summary]",
    u"Rolling summary of earlier segments for continuity only (not shown to the user); update it with this batch.",
    u"No prior topic memory. Initialize topic memory from this batch.",
    u"[Current Visible Outline Reference (Frozen by App)]",
    u"Use ONLY to judge whether new segments extend an existing topic. History is preserved by the app; do NOT copy, rewrite, delete, or reorder existing entries.",
    u"[New Transcript Since Last Update (Incremental)]",
    u"Earlier topics are already anchored in the visible outline. Do NOT recreate top-level nodes for old material.",
    u"Generate only new top-level topics or new sub-points for existing topics.",
    u"**Incremental Rules**:",
    incrementalRulesEnglish,
    u"[Recent Transcript Window]",
    u"Current transcript window:",
    u"Earlier ",
    u" segments are summarized in Topic Memory; process the window below.",
    u"[Segment ",
    u" | ",
    u"]",
};

constexpr Texts chineseTexts{
    u"下面是一段会议录音的实时整理上下文。请更新实时大纲和主题记忆。",
    u"实时整理上下文：\n",
    timeAnchorsChinese,
    outputProtocolChinese,
    batchRulesIncrementalChinese,
    batchRulesInitialChinese,
    formatRulesChinese,
    methodChinese,
    additionsHeaderChinese,
    u"【主题记忆 / 滚动摘要】",
    u"下面是此前较早内容压缩后的长期记忆。它用于承接主线，不直接面向用户展示；请在本轮处理后更新它。",
    u"暂无主题记忆。请根据本轮转写建立第一版主题记忆。",
    u"【当前可见大纲参考 · 程序已冻结保存】",
    u"下面只用于判断新增内容是否延续已有话题。完整历史由程序保存和合并；不要复制、重写、删减或重排这里的条目。时间位置也由程序维护。",
    u"【自上次大纲以来的新增转写 · 增量输入】",
    u"这些是上次大纲之后新转写出来的段落。较早内容已经在【当前可见大纲】里有归属，不要再为它们生成一级条目。",
    u"这些是上次大纲之后新转写出来的段落。请只为这些新段落生成新的一级或子条目，老一级条目原样保留。",
    u"**输出要求（增量模式）**：",
    incrementalRulesChinese,
    u"【最近转写窗口】",
    u"下面是当前可用的最近转写。",
    u"为控制长录音上下文，较早的 ",
    u" 段已由主题记忆承接；下面只提供最近窗口的转写。",
    u"【段落 ",
    u"｜",
    u"】",
};

// The return after the switch is reached only by a value outside the enumeration and falls back to
// Chinese.
const Texts& textsFor(ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return chineseTexts;
  case ResolvedOutputLanguage::english:
    return englishTexts;
  }
  return chineseTexts;
}

// The views may point into temporaries such as the result of QString::number(). These live until
// the end of the full expression containing the call, so such parts must be passed directly in the
// call; the joined copy is then made in time.
QString concat(std::initializer_list<QStringView> parts) {
  QString result;
  for (QStringView part : parts)
    result.append(part);
  return result;
}

void appendLines(QStringList& lines, std::span<const QStringView> more) {
  for (QStringView line : more)
    lines.append(line.toString());
}

QString joinedLines(std::span<const QStringView> lines) {
  QStringList list;
  appendLines(list, lines);
  return list.join(u'\n');
}

// The lock line the setting asks for in this language; English texts never meet the
// setting zhHans, nor Chinese texts the setting english.
std::optional<QStringView> languageLock(OutputLanguage setting, ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::english:
    switch (setting) {
    case OutputLanguage::automatic:
      return autoLockEnglish;
    case OutputLanguage::english:
      return englishLockEnglish;
    case OutputLanguage::zhHans:
      return std::nullopt;
    }
    return std::nullopt;
  case ResolvedOutputLanguage::zhHans:
    if (setting == OutputLanguage::zhHans)
      return zhHansLockChinese;
    return std::nullopt;
  }
  return std::nullopt;
}

// The lock line, where there is one, goes last in all cases, so a user's replacement text cannot
// drop it. In append mode the built-in method, the header and the user's text follow in this
// order, with the header directly above the text it introduces.
QString methodSection(const Texts& texts, const std::optional<PromptCustomization>& customization,
                      OutputLanguage setting, ResolvedOutputLanguage language) {
  QString section;
  if (!customization) {
    section = joinedLines(texts.method);
  } else {
    switch (customization->mode) {
    case PromptMode::replace:
      section = customization->text;
      break;
    case PromptMode::append:
      section = joinedLines(texts.method) + QStringLiteral("\n\n") +
                joinedLines(texts.additionsHeader) + u'\n' + customization->text;
      break;
    }
  }
  if (const auto lock = languageLock(setting, language))
    section += QStringLiteral("\n\n") + lock->toString();
  return section;
}

// Two layouts share the memory part at the top. With nodes, the frozen outline and the incremental
// rules follow; without, a plain transcript window. In both the last line is empty, so the joined
// text ends in a line feed; build() adds another and thereby makes one blank line before the first
// segment.
QString contextSection(const Texts& texts, const OutlineBatch& batch, const OutlineState& state) {
  QStringList lines{texts.memoryHeading.toString()};
  // Compression limits only what is sent; the stored memory is not changed here. A memory that
  // compresses to nothing is treated like a missing one, so the model is asked to start it.
  const QString memory = OutlineText::compress(state.memory, OutlineLimits::memoryChars);
  if (!memory.isEmpty())
    lines << texts.memoryNote.toString() << QString() << memory;
  else
    lines << texts.noMemory.toString();

  if (!state.nodes.isEmpty()) {
    // The reference is compressed to 1200 characters for the request only. The merger compares
    // against the nodes themselves, so a topic the model no longer sees can still be matched by
    // title.
    lines << QString() << texts.outlineHeading.toString() << texts.outlineNote.toString()
          << QString()
          << OutlineText::compress(OutlineText::render(state.nodes),
                                   OutlineLimits::promptOutlineChars);
    lines << QString() << texts.incrementalHeading.toString()
          << (batch.omittedBeforeCount > 0 ? texts.incrementalNoteOmitted
                                           : texts.incrementalNoteNoneOmitted)
                 .toString()
          << QString() << texts.rulesHeading.toString();
    appendLines(lines, texts.incrementalRules);
    lines << QString();
  } else {
    lines << QString() << texts.windowHeading.toString();
    // With 12 omitted segments the English line reads "Earlier 12 segments are summarized in Topic
    // Memory; process the window below."
    if (batch.omittedBeforeCount > 0)
      lines << concat({texts.windowNoteOmittedBefore, QString::number(batch.omittedBeforeCount),
                       texts.windowNoteOmittedAfter});
    else
      lines << texts.windowNoteNoneOmitted.toString();
    lines << QString();
  }
  return lines.join(u'\n');
}

QString segmentBlock(const Texts& texts, const OutlineBatchSegment& item,
                     ResolvedOutputLanguage language) {
  const OutlineSegment& segment = item.segment;
  // Gives "[Segment 3 | start-end | speaker]" in English. The times are positions in the
  // recording, not times of day, since startMs counts from the meeting's start.
  QString header = concat({texts.segmentOpen, QString::number(item.number), texts.segmentSeparator,
                           clockText(segment.startMs), u"-",
                           clockText(segment.endMs)});
  if (segment.speaker)
    header.append(texts.segmentSeparator)
        .append(BriefingSource::speakerLabel(*segment.speaker, language));
  header.append(texts.segmentClose);
  return header + u'\n' + text::trimmed(segment.text);
}

QString segmentsSection(const Texts& texts, const OutlineBatch& batch,
                        ResolvedOutputLanguage language) {
  QStringList blocks;
  for (const OutlineBatchSegment& item : batch.items)
    blocks.append(segmentBlock(texts, item, language));
  return blocks.join(QStringLiteral("\n\n"));
}

} // namespace

// Leaves out the format rules and the lock line, which build() adds itself. Saved unchanged and
// used in replace mode with the same language, this text gives the same method section as no
// customization at all.
QString builtInTemplate(ResolvedOutputLanguage language) {
  return joinedLines(textsFor(language).method);
}

LLMRequest build(const OutlineBatch& batch, const OutlineState& state, OutlineRunMode mode,
                 const std::optional<PromptCustomization>& customization,
                 OutputLanguage outputLanguage, ResolvedOutputLanguage language) {
  const Texts& texts = textsFor(language);

  QStringList rules;
  appendLines(rules, texts.outputProtocol);
  appendLines(rules, state.nodes.isEmpty() ? texts.batchRulesInitial : texts.batchRulesIncremental);
  appendLines(rules, texts.formatRules);

  const QStringList sections{
      texts.intro.toString(),
      joinedLines(texts.timeAnchors),
      rules.join(u'\n'),
      methodSection(texts, customization, outputLanguage, language),
      concat({texts.liveContextLabel, contextSection(texts, batch, state), u"\n",
              segmentsSection(texts, batch, language)}),
  };

  // The zero stands only for a mode outside the enumeration: live asks for 1600 tokens and drain
  // for 2400.
  std::int64_t maxOutputTokens = 0;
  switch (mode) {
  case OutlineRunMode::live:
    maxOutputTokens = OutlineLimits::liveMaxOutputTokens;
    break;
  case OutlineRunMode::drain:
    maxOutputTokens = OutlineLimits::drainMaxOutputTokens;
    break;
  }
  // Instructions and transcript travel in the same user message; there is no separate system
  // message. Thinking is switched off, yet the parser still removes reasoning blocks should a
  // reply contain them.
  return LLMRequest{{LLMMessage::user(sections.join(QStringLiteral("\n\n")))},
                    maxOutputTokens,
                    ThinkingMode::off};
}

} // namespace tov::OutlinePrompt
