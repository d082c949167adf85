/*
 * Builds the texts sent to a language model to turn a meeting transcript into notes, in English
 * when isEnglish() accepts the language and in Chinese otherwise. The functions keep no state and
 * pass results as strings: modeGuidance() and fidelityContract() make blocks that are inserted
 * into partPrompt(), groundingContract() adds the missed terms for an expansionPrompt() retry, and
 * consolidationPrompt() merges the finished windows of a split meeting. The number of parts
 * decides the wording: a single part is asked for finished notes, while a synthesis window is
 * asked for topic material to be unified later.
 */
#include "TovCore/Notes/BriefingPrompts.h"

#include "TovCore/Notes/BriefingPromptTexts.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

using BriefingPromptTexts::isEnglish;
using text::isBlank;

// Plain decimal digits without group separators, so 12000 reads 12000 in either language. The cast
// settles on one QString::number overload whatever type std::int64_t is on the platform.
QString number(std::int64_t value) {
  return QString::number(static_cast<qlonglong>(value));
}

// The guidance as three pieces: what comes before the user's text, the user's text, and
// what follows it. Only the middle piece may be shortened to meet the limit.
struct GuidancePieces {
  // Length strategy, depth line, template header and, unless the user replaces them, the filled
  // template texts. In append mode it also ends with the heading for the user's addition.
  QString before;
  // Stays empty without a customization, which makes the first shortening step in modeGuidance() a
  // no-op.
  QString user;
  // Diagram rules, language lock and transcript note, in that order.
  QString after;
};

// Replace and append differ only in where the template texts go. Replace drops the three filled
// texts and puts the user's text directly after the header; append keeps them and adds the user's
// text behind a heading. The length strategy, depth line, header and everything in the ending are
// present in both, so a customization can't remove them.
GuidancePieces guidancePieces(NoteForm form, DetailLevel detail, LengthTier tier,
                              const std::optional<PromptCustomization>& prompt,
                              OutputLanguage outputLanguage, ResolvedOutputLanguage language) {
  using namespace BriefingPrompts;
  GuidancePieces pieces;
  QString prefix = lengthStrategy(form, tier, language) + u"\n\n---\n\n"_s;
  const QString depth = BriefingPromptTexts::depthLine(detail, language);
  // Balanced detail has no depth line; without this test it would leave two separators in a row.
  if (!depth.isEmpty())
    prefix += depth + u"\n\n---\n\n"_s;

  const QString header = templateHeader(language);
  const QString sequence = placeholderSequence();
  // Checked only in builds with Qt assertions enabled. The cut below goes by the length of the
  // sequence alone, and substitution runs on the sequence alone, so a placeholder placed earlier
  // in the header would reach the model unfilled.
  Q_ASSERT_X(header.endsWith(sequence) && header.count(u"{{"_s) == 3, "modeGuidance",
             "the template header must end with the placeholder sequence and hold no other");
  const QString headerHead = header.left(header.size() - sequence.size());

  // The user's text is never searched for placeholders, so braces typed by the user stay as
  // written.
  if (prompt && prompt->mode == PromptMode::replace) {
    pieces.before = prefix + headerHead;
    pieces.user = prompt->text;
  } else {
    QString filled = sequence;
    // Each replace scans the text inserted by the ones before it. A literal {{MODE_BODY}} inside
    // the structure instruction would therefore be expanded too, so keep these names out of the
    // inserted texts.
    filled.replace(u"{{STRUCTURE_INSTRUCTION}}"_s, structureInstruction(language));
    filled.replace(u"{{MODE_BODY}}"_s, modeBody(form, language));
    filled.replace(u"{{SHARED_DISCIPLINE}}"_s, sharedDiscipline(language));
    pieces.before = prefix + headerHead + filled;
    // The heading counts as fixed text: it remains even if the user's addition is later shortened
    // to nothing.
    if (prompt) {
      pieces.before += u"\n\n"_s + BriefingPromptTexts::userAdditionHeading(language);
      pieces.user = prompt->text;
    }
  }
  // The lock and the trailer bring their own leading blank lines, so an empty lock leaves no gap.
  pieces.after = u"\n\n"_s + diagramRules(language) +
                 BriefingPromptTexts::languageLock(outputLanguage, language) +
                 BriefingPromptTexts::transcriptTrailer(language);
  return pieces;
}

} // namespace

// Joins the same three texts that guidancePieces() substitutes, always with the synthesis body
// because no form is passed in. Sent back unedited in replace mode, it stands in for the filled
// template of a synthesis, so keep its order and spacing in step with placeholderSequence().
QString BriefingPrompts::defaultEditableText(ResolvedOutputLanguage language) {
  return structureInstruction(language) + u"\n\n"_s + modeBody(NoteForm::synthesis, language) +
         u"\n\n"_s + sharedDiscipline(language);
}

// Returns at most modeGuidanceLimit graphemes. It shortens in stages and recounts after the first,
// so text that fits is returned untouched.
QString BriefingPrompts::modeGuidance(NoteForm form, DetailLevel detail, LengthTier tier,
                                      const std::optional<PromptCustomization>& prompt,
                                      OutputLanguage outputLanguage,
                                      ResolvedOutputLanguage resolvedLanguage) {
  GuidancePieces pieces =
      guidancePieces(form, detail, tier, prompt, outputLanguage, resolvedLanguage);
  QString result = pieces.before + pieces.user + pieces.after;
  // Counted in graphemes, not UTF-16 units, so that the limit and the cuts treat a combined
  // character or emoji as one.
  qsizetype excess = text::graphemeCount(result) - modeGuidanceLimit;
  if (excess <= 0)
    return result;

  // The language lock and the closing transcript note sit at the end: a plain cut would
  // drop them first. Shorten the user's text instead, and cut the fixed text before the
  // ending only when no user text is left to shorten.
  const qsizetype userChars = text::graphemeCount(pieces.user);
  // With a limit of 1000, a total of 1120 and 500 graphemes of user text, the excess is 120 and
  // 380 are kept. If the excess were 600, the clamp gives 0 instead of a negative length.
  pieces.user = text::graphemePrefix(pieces.user, std::max<qsizetype>(0, userChars - excess));
  result = pieces.before + pieces.user + pieces.after;
  // Counted again on the joined text because graphemes can merge where two pieces meet, so the sum
  // of the parts need not equal the whole. Still being over the limit normally means the fixed
  // text alone is too long.
  excess = text::graphemeCount(result) - modeGuidanceLimit;
  if (excess <= 0)
    return result;
  const QString head = pieces.before + pieces.user;
  const qsizetype afterChars = text::graphemeCount(pieces.after);
  // Keeps the length passed to the last cut above zero. When the ending fills the limit by itself,
  // no room is left for a head and the joined text is cut from the start instead.
  if (afterChars >= modeGuidanceLimit)
    return text::graphemePrefix(result, modeGuidanceLimit);
  // With a limit of 1000 and an ending of 300, the head keeps its first 700 graphemes. The cut
  // falls on the end of the head, so the length strategy at the front is the last to go.
  return text::graphemePrefix(head, modeGuidanceLimit - afterChars) + pieces.after;
}

// Turns the assessment into instructions; nothing is measured or enforced here. The detailed form
// quotes a target and a floor, whereas synthesis quotes only the source size, since its
// completeness is judged by topics covered and not by length.
QString BriefingPrompts::fidelityContract(const FidelityAssessment& assessment, NoteForm form,
                                          DetailLevel detail, std::int64_t segmentCount,
                                          ResolvedOutputLanguage language) {
  const QString source = number(assessment.sourceChars);
  const QString floor = number(assessment.minimumOutputChars);
  const QString target = number(assessment.targetOutputChars);
  // A count of 0 or less is written as 1, so the prompt never speaks of zero segments.
  const QString segments = number(std::max<std::int64_t>(segmentCount, 1));
  if (isEnglish(language)) {
    const QString guidance = englishDetailGuidance(detail);
    // There is no default label, which lets compilers warn when a NoteForm value is added. A value
    // outside the two cases falls through to an empty contract.
    switch (form) {
    case NoteForm::detailed:
      return u"[Part Completeness Contract]\n- Source transcript is ~"_s + source +
             u" characters across "_s + segments +
             u" time segments; target visible body around "_s + target + u" chars (floor "_s +
             floor + u" chars without filler padding).\n- "_s + guidance +
             u"\n- Inspect every `===SEG N===` and carry forward continuing topics cleanly."_s;
    case NoteForm::synthesis:
      return u"[Window Evidence Coverage]\n- Source transcript in this window is ~"_s + source +
             u" characters across "_s + segments +
             u" time segments.\n- Check every `===SEG N===` for new topics, facts, numbers, cases, disagreements, decisions, or actions. "_s +
             guidance +
             u"\n- Skip only pure silence, exact verbal duplicates, or explicitly failed segments."_s;
    }
    return {};
  }
  // Chinese guidance depends on form and detail, English on detail alone, so in English both forms
  // carry the same guidance line.
  const QString guidance = chineseContractGuidance(form, detail);
  switch (form) {
  case NoteForm::detailed:
    return u"【本部分完整度合同】\n- 原始转写约 "_s + source + u" 字，包含 "_s + segments +
           u" 个时间分段。\n- 可见正文目标约 "_s + target + u" 字，原则上不得少于 "_s + floor +
           u" 字。该范围是防止摘要化的完整度下限，不是让你复述口头禅或用空话凑字数。\n- "_s +
           guidance +
           u"\n- 必须逐个处理输入中的 `===SEG N===`。只有纯静音、完全重复或明确标注未完成转写的分段可以不展开；其余每段的新增信息都要在正文里找到对应落点。"
           u"\n- 如果某个主题跨多个分段延续，可以合并到同一章节，但必须保留后续分段新增的事实、例子、转折和结论。"_s;
  case NoteForm::synthesis:
    return u"【本窗口证据覆盖要求】\n- 原始转写约 "_s + source + u" 字，包含 "_s + segments +
           u" 个时间分段。\n- 不按原文字数比例决定成品长度。完整性的判断标准是主要议题及其关键证据是否有落点，而不是正文是否接近原文字数。\n- "_s +
           guidance +
           u"\n- 必须检查每个 `===SEG N===` 的新增信息。纯静音、完全重复、口头填充或明确失败的转写可以略去；事实、数字、案例、分歧、决定与行动不能因为压缩而消失。"_s;
  }
  return {};
}

// Only a synthesis split over several windows gets the evidence editor role. With one part no
// merging step is expected, so the model is told to write real notes.
QString BriefingPrompts::partSystemPrompt(NoteForm form, std::int64_t partTotal,
                                          ResolvedOutputLanguage language) {
  const bool evidenceEditor = form == NoteForm::synthesis && partTotal > 1;
  if (isEnglish(language))
    return evidenceEditor
               ? u"You are a synthesis evidence editor. Extract and consolidate verifiable topic material from this internal time window for final unification; do not frame the window as a standalone meeting."_s
               : u"You are a professional meeting notes editor. Reconstruct the provided transcript segment into accurate, well-structured Markdown prose without dropping facts or numbers."_s;
  return evidenceEditor
             ? u"你是综合纪要的议题证据编辑。请从当前内部窗口提取并归并可核验的议题材料，供下一阶段统一成文；不要把窗口写成独立会议。"_s
             : u"你是一位专业的文字编辑助手。请把当前时段原始转写忠实整理为完整、可读的 Markdown 正文。第一职责是还原信息，不得为了精炼而遗漏事实。"_s;
}

// Order matters to the reader of the prompt: role of the window, contract, output rules, topic
// index, mode guidance, and the transcript last. The parameters modeGuidance and fidelityContract
// hide the functions of the same names in this body and are finished strings.
QString BriefingPrompts::partPrompt(const QString& joinedChunk, std::int64_t partIndex,
                                    std::int64_t partTotal, const QString& timeRange,
                                    const QString& topicMap, const QString& modeGuidance,
                                    const QString& fidelityContract, NoteForm form,
                                    DetailLevel detail, ResolvedOutputLanguage language) {
  // Printed as given, so the caller passes a number that starts at 1: 3 of 5 reads 3/5.
  // materialBlock() differs and adds 1 to its index.
  const QString index = number(partIndex);
  const QString total = number(partTotal);
  // Must agree with the evidenceEditor test in partSystemPrompt(), or the system and user prompts
  // would give the model conflicting roles.
  const bool evidenceMode = form == NoteForm::synthesis && partTotal >= 2;
  // Also true for a total of 0. It can't be true together with evidenceMode.
  const bool solePart = partTotal < 2;
  QString prompt;
  if (isEnglish(language)) {
    prompt += u"You are processing internal time window "_s + index + u'/' + total +
              u" (approx. "_s + timeRange +
              u") of **the same continuous meeting**. Write Markdown body prose that merges seamlessly into one unified document.\n\n"_s;
    if (evidenceMode)
      prompt += u"[Internal Topic Evidence Mode]\n- Window "_s + index + u'/' + total +
                u". Organize by topic with context, numbers, cases, disagreements, decisions, and actions; keep any helpful Mermaid relationship diagram.\n- "_s +
                englishDetailGuidance(detail);
    prompt += u"\n\n"_s + fidelityContract;
    prompt += u"\n\n[Hard Output Requirements]\n"_s;
    // A window of several must not write a title, summary or conclusion, as each would then appear
    // once per window in the merged document. A sole part has no later step to add them, so it
    // writes everything.
    prompt +=
        solePart
            ? u"- This is the sole body part: output the complete final notes directly without YAML frontmatter."_s
            : u"- Process ONLY new content in this internal time window; do not write YAML frontmatter, document title, Executive Summary callout, or global conclusion (handled later)."_s;
    // The body markers and the summary comment are spelled the same in the part, expansion and
    // consolidation prompts, in both languages. Change them together, along with whatever reads
    // the replies.
    prompt += u"\n- Use level-2 and level-3 headings named after the real topics; never use labels such as Part N or Window N, or time ranges, as headings."
              u"\n- Action items must use `- [ ] Action: <task>` (add `Owner:` and `Due:` only when stated in the transcript)."
              u"\n- When topics involve contrasting stances, Q&A or rebuttals, causal links, multi-party interactions, or workflows, add 1–2 grounded `mermaid` diagrams under the key sections."
              u"\n- Do not wrap the whole document in an outer `markdown` fence; always put diagrams in `mermaid` fences."
              u"\n- Output visible Markdown strictly between `<!-- colloquay-part-body-start -->` and `<!-- colloquay-part-body-end -->`, followed by `<!-- colloquay-part-summary: one-sentence summary -->`."
              u"\n\n[Meeting Topic Index]\n"_s;
    // Says outright that no index exists, so the model doesn't take an empty section as a meeting
    // without topics.
    prompt += isBlank(topicMap) ? u"(Not generated; rely strictly on this window's transcript.)"_s
                                : topicMap;
    // Guidance built by modeGuidance() ends with its note on the transcript, which this position
    // places right before the transcript itself.
    prompt += u"\n\n[Mode Guidance]\n"_s +
              (isBlank(modeGuidance) ? u"Reconstruct this window faithfully and clearly."_s
                                     : modeGuidance);
    prompt += u"\n\n[Current Window Transcript]\n"_s + joinedChunk;
    return prompt;
  }

  prompt += u"你正在整理**同一场会议**中的一个内部时间窗口（处理进度 "_s + index + u'/' + total +
            u"，时间约 "_s + timeRange +
            u"）。请把当前窗口的分段转写整理成可连续拼入同一篇 Markdown 纪要的正文。\n\n"
            u"【连续性硬约束】内部窗口只用于控制请求体量，不代表会议被拆成多场，也不是最终文档章节。严禁把当前窗口写成独立会议、独立纪要或“第 N 部分”。若议题从上一窗口延续，直接承接该议题；若议题还会继续，不要为了窗口结束而强行总结或下结论。\n\n"_s;
  // Sets the top priority per form: synthesis merges repeated discussion under its topic, while
  // detailed forbids dropping any fact even at the cost of length.
  switch (form) {
  case NoteForm::synthesis:
    prompt += u"【最高优先级·议题归并】完整覆盖当前窗口出现的主要议题和关键证据，但不要按发言轮次逐句改写。把同一问题的重复讨论合并，把新增事实、数字、案例、分歧、决定与行动放回对应议题。"_s;
    break;
  case NoteForm::detailed:
    prompt += u"【最高优先级·忠实还原】本部分出现的每个事实、数字、判断、立场、待办、风险和关键原话都必须保留，宁可写长，不可遗漏。只做无损整理（去掉口头禅、合并重复表述），不得以精炼为名删减任何内容。不要用 \"还讨论了 X\" 或 \"此外提到 Y\" 这样的一句话带过已经讨论过的段落：原文展开讨论的内容，要写成完整的段落。"_s;
    break;
  }
  // Added on top of the synthesis priority above, and tells the model that its output is input for
  // the global merge and not the final notes.
  if (evidenceMode)
    prompt += u"\n\n【综合纪要内部证据整理】\n- 当前是同一场会议的第 "_s + index + u'/' + total +
              u" 个内部窗口。这里的输出是供全局归并使用的议题材料，不是最终纪要，也不能把当前窗口写成一场独立会议。"
              u"\n- 按真实议题归档本窗口的新信息。每个议题写清：背景或问题、事实与数字、讨论脉络、正反案例、判断或分歧、形成的决定与行动。没有的项目不要硬补。"
              u"\n- 同一意思的多轮发言合并表达；后续发言只有在补充新证据、改变判断或形成转折时才单独保留。"
              u"\n- 以事情为主语。只有关键观点、明确分歧、责任承诺或必须追溯来源的内容才注明说话人。"
              u"\n- 不要写顶部梗概、全局结论、文档总标题或按时间命名的章节；这些由全局成文阶段统一完成。"
              u"\n- "_s +
              chineseEvidenceGuidance(detail);
  prompt += u"\n\n【全局校正】实时分段转写只是草稿。请结合下方的全程议题图，统一同一人物、产品、组织和术语的写法；同一实体明显的局部误转写，可以依据完整上下文更正；无法确定的词保留原样并标注“待核对”，不得编造。"
            u"\n\n【组织主轴·以事为中心】沿着每个问题的发展来组织：问题如何被提出、背景和证据如何补充、观点如何演变或分化、最后形成了什么判断和行动。保留正反例子、类比和失败经验，并说明它们支撑或限制了什么。不要机械地写「A 说……B 说……」；只有关键观点、独到判断、明确分歧和承诺才注明发言人。"
            u"\n\n"_s;
  prompt += fidelityContract;
  prompt += u"\n\n【硬性要求】\n"_s;
  prompt +=
      solePart
          ? u"- 这是唯一正文部分：按本模式要求输出完整成品正文；不要写 YAML frontmatter。"_s
          : u"- 只整理当前内部时间窗口的新内容，不复述其它窗口；不要写 YAML frontmatter、文档总标题、顶部总览、摘要 callout 或全局结论（这些由程序统一处理）。"_s;
  // Ranks the continuity rules above the document-level title, summary and conclusion demands of
  // the mode template. That template follows further down and describes a whole document, so
  // without this ranking a single window could be written as one. Adjacent literals join before
  // the _s suffix applies, so one suffix at the end covers the run.
  prompt += u"\n- 用二级/三级标题组织本部分议题；按讨论实际推进顺序展开。"
            u"\n- 标题必须使用真实议题名称，不得使用“第 N 部分”“时间窗口 N”“分段 N”或时间范围作为标题。本文的连续性规则高于下方模式模板中的文档级标题、全局摘要和结论要求。"
            u"\n- 待办用 `- [ ] 事项：<动作>`，能确定时再补 `责任人：<人>` 和 `截止：<时间>`；无法判断就直接省略该字段，不要写\"未提及\"。"
            u"\n- 转写里没出现的人名/公司/数字一律不写，不编造。"
            u"\n- 本部分只要出现观点对比、质疑与回应、因果推理、多方互动或流程步骤，就在关键议题下配 1–2 张忠实的 `mermaid` 图。"
            u"\n- 直接输出本部分 Markdown 正文，不要前言或解释；不要用 `markdown` 代码块包住整个正文，图放在 `mermaid` 代码块中。正文必须以 `<!-- colloquay-part-body-start -->` 开始，以 `<!-- colloquay-part-body-end -->` 结束。"
            u"\n- 正文结束标记之后追加一条完整 HTML 注释（不渲染显示）：`<!-- colloquay-part-summary: 本部分一句话小结 -->`。禁止把 `colloquay-part-summary` 作为普通文本或引用块输出。"
            u"\n\n【全程议题图·只用于理解跨时段关系】\n"_s;
  prompt += isBlank(topicMap) ? u"（未生成；请严格按当前时段原始转写整理）"_s : topicMap;
  prompt += u"\n\n【本模式的输出要求】\n"_s +
            (isBlank(modeGuidance) ? u"忠实、完整、结构清晰地整理当前时段。"_s : modeGuidance);
  prompt += u"\n\n【当前窗口转写】\n"_s + joinedChunk;
  return prompt;
}

// Gives an empty string when nothing is missing; expansionPrompt() then just shows a wider gap
// between its blocks.
QString BriefingPrompts::groundingContract(const QList<QString>& missingAnchors,
                                           ResolvedOutputLanguage language) {
  if (missingAnchors.isEmpty())
    return {};
  QString contract =
      isEnglish(language)
          ? u"[Required Transcript Anchors]\nVerify and include these transcript terms/numbers in accurate context:\n- "_s
          : u"【必须核对的原文锚点】上一版遗漏较多可核验信息。请在语义正确的位置保留或解释这些原文锚点；如完整上下文能确认是转写误写，可统一为正确写法，但不得直接丢弃：\n- "_s;
  // Keeps the first 24 anchors in list order, so of 30 the last 6 are dropped and the most
  // important should come first. The lead text already ends with a bullet, which serves the first
  // anchor.
  contract += missingAnchors.mid(0, 24).join(u"\n- "_s);
  return contract;
}

QString BriefingPrompts::expansionSystemPrompt(ResolvedOutputLanguage language) {
  if (isEnglish(language))
    return u"You are a fidelity editor. Restore omitted facts, figures, arguments, and details from the source transcript without filler or fabrication."_s;
  return u"你是纪要保真编辑。你的任务是对照原始转写补回被摘要掉的信息，并返回完整替换稿；不得用空话凑长度，也不得编造原文没有的内容。"_s;
}

// Asks for a full replacement body, not a list of additions, so the reply can take the place of
// the draft. It uses the same markers as partPrompt() for that reason.
QString BriefingPrompts::expansionPrompt(const QString& joinedChunk, const QString& currentBody,
                                         const QString& timeRange,
                                         const QString& fidelityContract,
                                         const QString& groundingContract,
                                         ResolvedOutputLanguage language) {
  if (isEnglish(language))
    return u"The current draft omitted verifiable details from the source transcript. Return a **complete replacement body** for window "_s +
           timeRange + u".\n\n"_s + fidelityContract + u"\n\n"_s + groundingContract +
           u"\n\nRevision rules:\n"
           u"- Keep accurate content and valid `mermaid` diagrams while restoring missing facts, numbers, cases, disagreements, and actions across every `===SEG N===`."
           u"\n- Do not wrap the output in a `markdown` fence; enclose visible body strictly between `<!-- colloquay-part-body-start -->` and `<!-- colloquay-part-body-end -->`, plus `<!-- colloquay-part-summary: ... -->`."
           u"\n\n[Source Transcript]\n"_s +
           joinedChunk + u"\n\n[Current Short Draft]\n"_s + currentBody;
  // Repeats that the window is one slice of a longer meeting, because a rewrite from the source
  // could otherwise gain its own title, summary and conclusion.
  return u"当前纪要正文相对原始转写不够完整，可能过短，也可能遗漏了可核验的数字、术语或关键原话。请对照原始转写，返回一份**完整替换版正文**。\n\n"
         u"这是同一场会议中的一个内部时间窗口，不是独立会议，也不是独立文档。内部切片仅用于控制请求体量，最终会按时间顺序合并为一篇纪要。\n\n"_s +
         fidelityContract + u"\n\n"_s + groundingContract +
         u"\n\n修订规则：\n"
         u"- 保留草稿中已经正确的内容和完好的 `mermaid` 图，补回遗漏的事实、推理、案例、数字、分歧、风险、上下文和行动依据。"
         u"\n- 重点检查每个 `===SEG N===` 是否有新增信息被遗漏，不能只增加形容词或重复已有结论。"
         u"\n- 按讨论实际推进顺序重组，使用实际议题名称作为二级/三级标题和自然段；不要用“第 N 部分”“时间窗口 N”“分段 N”作为标题。"
         u"\n- 不要重新介绍会议背景，不要输出独立会议的总标题、全局摘要或全局结论；跨窗口延续的议题直接续写，不强行在本窗口收束。"
         u"\n- 不要输出修订说明、前言或 YAML，也不要用 `markdown` 代码块包住全文；图仍放在 `mermaid` 代码块中。"
         u"\n- 待办只在原文确有动作时使用 Markdown todo；责任人和截止时间不明确就省略。"
         u"\n- 必须用 `<!-- colloquay-part-body-start -->` 和 `<!-- colloquay-part-body-end -->` 包住可见正文；正文之外只保留一条完整 HTML 注释：`colloquay-part-summary`。不得输出裸文本标记。"
         u"\n\n【时间范围】\n"_s +
         timeRange + u"\n\n【原始转写】\n"_s + joinedChunk + u"\n\n【当前过短稿】\n"_s +
         currentBody;
}

QString BriefingPrompts::consolidationSystemPrompt(ResolvedOutputLanguage language) {
  if (isEnglish(language))
    return u"You are the chief editor for synthesis meeting notes. Unify internal topic materials into one cohesive, accurate, issue-centered final document."_s;
  return u"你是综合纪要的总编辑。请把同一场会议的内部议题材料归并为一篇结构清晰、证据充分、以事情为中心的最终纪要。"_s;
}

// One window's share of the consolidation input: a heading, then summary and body if present.
// Index 0 with no time range and a blank body gives the heading "Internal Material 1 · Unknown
// time" and at most a summary, so a window never vanishes silently.
QString BriefingPrompts::materialBlock(const ConsolidationMaterial& material,
                                       ResolvedOutputLanguage language) {
  const bool english = isEnglish(language);
  const QString n = number(material.index + 1);
  QStringList pieces;
  const QString range = material.timeRange.isEmpty()
                            ? (english ? u"Unknown time"_s : u"时间未知"_s)
                            : material.timeRange;
  // The parentheses are needed: the conditional operator binds more loosely than + and <<.
  pieces << (english ? u"### Internal Material "_s : u"### 内部材料 "_s) + n + u" · "_s + range;
  if (!material.summary.isEmpty())
    pieces << (english ? u"Window summary: "_s : u"窗口小结："_s) + material.summary;
  // Trimmed so that a body of only whitespace adds no empty paragraph and the blank lines between
  // pieces stay even.
  const QString body = text::trimmed(material.body, text::TrimSet::whitespaceAndNewlines);
  if (!body.isEmpty())
    pieces << body;
  return pieces.join(u"\n\n"_s);
}

// Final step for a synthesis split over windows. The materials come last, in the order of parts,
// while the rules before them tell the model to regroup by topic and hide the window boundaries.
QString BriefingPrompts::consolidationPrompt(const QString& topicMap,
                                             const QList<ConsolidationMaterial>& parts,
                                             const QString& modeGuidance, DetailLevel detail,
                                             const QString& duration,
                                             std::int64_t transcriptChars,
                                             ResolvedOutputLanguage language) {
  const bool english = isEnglish(language);
  QStringList blocks;
  for (const ConsolidationMaterial& part : parts)
    blocks << materialBlock(part, language);
  const QString materials = blocks.join(u"\n\n---\n\n"_s);
  // A negative length is shown as 0.
  const QString chars = number(std::max<std::int64_t>(transcriptChars, 0));
  const QString count = number(parts.size());

  if (english) {
    const QString index = isBlank(topicMap)
                              ? u"(No global index; derive topics across all materials.)"_s
                              : topicMap;
    // Unlike partPrompt(), blank guidance gets no substitute sentence: the section disappears with
    // its heading and trailing blank line.
    const QString modeBlock =
        isBlank(modeGuidance) ? QString() : u"[Mode Requirements]\n"_s + modeGuidance + u"\n\n"_s;
    return u"Unify the internal topic materials below into one final Synthesis Meeting Notes document."
           u"\n\n[Final Structure]\n"
           u"1. Open with `> [!abstract] Executive Summary` (2–4 cohesive paragraphs: context, core problem, progression, conclusions, current status)."
           u"\n2. Follow with numbered topics `## 1. <Topic>`, `## 2. <Topic>`, merging repeated discussions of the same topic across parts."
           u"\n3. End with `## Key Conclusions & Disagreements` and `## Action Items & Open Questions` only when supported by material."
           u"\n\n[Unification Rules]\n"
           u"- Retain and unify the valuable `mermaid` diagrams of the materials: deduplicate overlaps, standardize terms, and never drop a helpful diagram. When the materials have none and the meeting has substantive contrasts, argument chains, multi-party interactions, or workflows, synthesize 1–3 grounded diagrams."
           u"\n- "_s +
           englishDetailGuidance(detail) +
           u"\n- Never expose internal implementation labels such as Part N or Window N, and never invent facts, numbers, or owners."
           u"\n\n[Output Protocol]\n"
           u"- Do not wrap the whole document in a `markdown` fence and do not write YAML frontmatter; output visible content strictly between `<!-- colloquay-part-body-start -->` and `<!-- colloquay-part-body-end -->`, followed by `<!-- colloquay-part-summary: one-sentence overview -->`."
           u"\n\n[Scale] Duration: "_s +
           (duration.isEmpty() ? u"Unknown"_s : duration) + u", Transcript chars: "_s + chars +
           u", Parts: "_s + count + u"\n\n[Topic Index]\n"_s + index + u"\n\n"_s + modeBlock +
           u"[Internal Topic Materials]\n"_s + materials;
  }

  const QString index = isBlank(topicMap)
                            ? u"（没有可用的全局议题图，请从全部内部材料中自行识别。）"_s
                            : topicMap;
  // Carries its own trailing blank line, so the materials heading follows correctly with or
  // without it.
  const QString modeBlock =
      isBlank(modeGuidance) ? QString() : u"【综合纪要模式要求】\n"_s + modeGuidance + u"\n\n"_s;
  // Asks for the opening summary, conclusions and action items that the window prompts forbade;
  // here they are written once for the whole meeting.
  return u"请把下面同一场会议的议题材料归并成一篇完整的「综合纪要」。这是最终成文阶段，不是继续按内部窗口拼接。"
         u"\n\n【成品结构】\n"
         u"1. 开头必须是一个 `> [!abstract] 会议梗概`，用 2–4 个连贯段落说明会议背景、核心问题、讨论如何推进、形成了什么结论以及当前状态。不要写“已按顺序整理”等过程说明。"
         u"\n2. 梗概之后，识别全场真正成立的主要议题。通常归并为 3–6 个；材料简单可以更少，复杂长会可以更多。用 `## 1. 议题名称`、`## 2. 议题名称` 连续编号。"
         u"\n3. 每个议题内部沿“问题或背景 → 讨论脉络 → 事实/数字/正反案例 → 判断、分歧或结果”展开。并列内容才用列表，不要把整篇写成清单。"
         u"\n4. 最后仅在材料确有内容时增加 `## 关键结论与分歧`、`## 待办与未决问题`。待办使用 Markdown 任务语法；责任人和截止时间无法确认时省略字段。"
         u"\n\n【归并规则】\n"
         u"- 内部材料只是处理窗口。相同议题即使出现在不同时间，也必须合并到同一个章节，消除重复标题、重复背景和重复结论。"
         u"\n- 保留、合并并去重各材料中的 `mermaid` 图；如果材料中没有图，但存在核心对比、论证链、角色关系或流程，就在关键议题下补充 1–3 张忠实的图。"
         u"\n- 以事情为主轴，不按“谁先说、谁后说”复述。只有关键判断、明确分歧、责任承诺或很有价值的原话才注明提出者。"
         u"\n- 保留支撑理解和决策所需的事实、数字、案例、反例、因果链、风险、决定和行动；删除口头重复、过程性绕回和没有新增信息的附和。"
         u"\n- "_s +
         chineseEvidenceGuidance(detail) +
         u"\n- 篇幅随议题数量和证据密度增长，不追求固定压缩比例。不能为了变短丢掉后半程或具体证据，也不能为了显得完整逐句改写原始发言。"
         u"\n- 全文只能呈现为一场会议。不得出现“第 N 部分”“内部窗口”“分段纪要”等实现细节。"
         u"\n- 不编造材料中没有的人名、事实、数字、责任人和结论。"
         u"\n\n【输出协议】\n"
         u"- 不要写 YAML frontmatter、前言或解释，也不要用 `markdown` 代码块包住全文；图放在 `mermaid` 代码块中。"
         u"\n- 可见正文必须放在 `<!-- colloquay-part-body-start -->` 与 `<!-- colloquay-part-body-end -->` 之间。"
         u"\n- 正文结束后追加一条完整 HTML 注释：`<!-- colloquay-part-summary: 一句全场小结 -->`。"
         u"\n\n【材料规模】\n- 会议时长："_s +
         (duration.isEmpty() ? u"未知"_s : duration) + u"\n- 原始转写约："_s + chars +
         u" 字\n- 内部材料："_s + count + u" 份\n\n【全局议题图】\n"_s + index + u"\n\n"_s +
         modeBlock + u"【全部内部议题材料】\n"_s + materials;
}

} // namespace tov
