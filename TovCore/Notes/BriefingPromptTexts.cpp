// The fixed texts of the notes prompts, one literal per line so they stay readable and
// reviewable. Headings, callout heads, task-line forms, markers and numbers are contracts
// with the code that reads the notes afterwards: change them only together with that code.

#include "TovCore/Notes/BriefingPromptTexts.h"

#include "TovCore/Notes/BriefingPrompts.h"

#include <initializer_list>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Joins with single line breaks and adds none at the end, so {"a", "", "b"} becomes "a", a blank
// line, then "b". The `first` flag is needed because an empty first part must still be followed by
// a break, which testing the result for emptiness would miss.
QString lines(std::initializer_list<QStringView> parts) {
  QString result;
  bool first = true;
  for (QStringView part : parts) {
    if (!first)
      result += u'\n';
    result += part;
    first = false;
  }
  return result;
}

using BriefingPromptTexts::isEnglish;

// ---- template header --------------------------------------------------------------------

QString englishHeader() {
  // This text states the rules that later pieces repeat in their own examples: the `- [ ] Action:`
  // form, the `Owner:` and `Due:` fields, and leaving a field out instead of writing a filler
  // word. The mode bodies and the shared discipline use the same words, so a change here has to be
  // made there too, or the model receives two different instructions.
  return lines({
      u"You are a meeting notes editor. The input is a segmented transcript (separated by `===SEG N (MM:SS-MM:SS)===`; merge segments smoothly and mend sentences split at boundaries). Follow the rules below to generate the notes.",
      u"",
      u"Track markers at the end of segment headers (`我` / `Me` vs `对方` / `Others`) identify audio channels (`Me` = local microphone, `Others` = system/remote audio). They are track labels, NOT people's names.",
      u"",
      u"**[TOP PRIORITY · Faithful Reconstruction]**: Your first duty is to faithfully reconstruct the facts, arguments, numbers, positions, decisions, action items, and risks stated in the audio. Summarizing and structuring only make the notes easier to scan; they never override completeness. When brevity conflicts with keeping a concrete piece of information, keep the information. Fabrication and omission are equally unacceptable.",
      u"",
      u"**Length Principle**: All sentence and item counts below are starting baselines for typical meetings, not ceilings. Scale the length with the recording's duration, information density, and number of topics, and cover the whole transcript from start to finish.",
      u"",
      u"**Overall Structure**: Place callouts at the top for quick scanning (a summary and, when applicable, decisions and actions). Then write the main body along the real flow of discussion with headings and prose. Do not force rigid \"Points / Disagreements / Tentative Conclusion\" boxes onto every topic; quote key judgements with ordinary `> ` blockquotes.",
      u"",
      u"**Action Item Syntax**: Always write action items and next steps as Markdown task lists (never tables, plain bullets, or `TODO:`), task first: `- [ ] Action: <specific task>`. Add `Owner: <explicit person>` and `Due: <explicit time>` only when they are stated in the transcript. Inside callouts keep the `> ` prefix (`> - [ ] ...`). When an owner or due time is not stated, leave it out completely; never write `TBD`, `N/A`, or `Unassigned`.",
      u"",
      u"**Callout Discipline**:",
      u"- `> [!abstract]` top summary prose",
      u"- `> [!success]` / `> [!important]` top decision checklist (only when applicable)",
      u"- `> [!question]` open questions (only when present)",
      u"- Avoid nesting callouts inside main topic sections",
      u"- Separate consecutive callouts with **one plain empty line** (do not put `>` on the blank separator line).",
      u"",
      u"**Main Body Craft**:",
      u"- Develop each topic as issue or thesis → supporting facts, cases, data, and objections → outcome or status.",
      u"- Keep all concrete facts, figures, examples, trade-offs, dates, names, action items, and risks while removing filler and verbal repetition.",
      u"- Connect topics that refer to each other concisely, without repeating their full context.",
  });
}

QString chineseHeader() {
  // The counterpart of the English header, but its task form has its own field names and
  // full-width colons: `事项：`, `责任人：` and `截止：`. The bodies below repeat them in that spelling. The
  // rule on a plain empty line between callouts is spelled out because a line holding only `>`
  // continues a Markdown quote, so two callouts would become one block.
  return lines({
      u"你是录音整理助手。输入是一段分段转写（含 `===SEG N (MM:SS-MM:SS)===` 分隔符，请先合并并抹平段切点处的断句）。按下方规则生成纪要。",
      u"",
      u"分段标题末尾的「我」「对方」表示录音轨道：「我」是本机麦克风，「对方」是电脑播放出来的声音（如线上会议的其他参会者）。它们不是人名，不要写成人名。",
      u"",
      u"**【最高优先级 · 忠实还原】**：第一职责是完整、准确地还原录音里真实说过的内容。所有精炼、总结、结构化、合并的要求都只为可读性服务，任何时候都不能高于还原。“更短”与“保留某条具体信息”冲突时，保留信息；拿不准某条内容是否重要时，保留。不编造与不遗漏是同等的底线。",
      u"",
      u"**篇幅原则**：下文出现的句数、字数、条数都是起步基准，不是上限，请随录音时长、信息密度和议题数量扩展。顶部摘要保持可快速扫读，主体内容则要覆盖全部材料，不能只整理开头或少数高频片段。",
      u"",
      u"**整体结构原则**：顶部用 callout 做结构化速览（摘要，必要时加决策清单或录用建议）；主体按录音的实际推进顺序，用三级标题加散文叙述，不要给每个议题硬套「讨论要点 / 分歧 / 暂行结论」框架。关键判断用普通 `> ` blockquote 引用，不要每个议题都用 callout。",
      u"",
      u"**待办任务语法**：待办、行动项和下一步一律写成 Markdown 任务列表，不用表格、普通列表或 `TODO:` 前缀。格式为 `- [ ] 事项：<具体动作>`，只有转写中明确出现时才补 `责任人：<人>` 和 `截止：<时间>`；callout 内写作 `> - [ ] ...`。无法确定的责任人或截止时间直接省略（不要写「未提及」），也绝不编造。",
      u"",
      u"**Callout 使用纪律**（仅以下场景用 callout，其他一律散文叙述）：",
      u"- `> [!abstract]` 顶部摘要散文",
      u"- `> [!success]` / `> [!important]` 顶部决策清单或一句话定调（仅必要时）",
      u"- `> [!question]` 悬而未决/待澄清（仅在出现时）",
      u"- 其他正文一律不用 callout",
      u"- 相邻两个 callout 之间用**一个普通空行**分隔，这一行开头不要写 `>`；不要用只有 `>` 的空行分隔，否则两个 callout 会合并成一个引用块。",
      u"",
      u"**主体内容写作要求**：",
      u"- 结构为：议题或论点 → 支撑（事实、案例、数据、反对意见）→ 关键细节。",
      u"- 按讨论的实际推进展开，不预设议程；每个议题内部再分层次。",
      u"- 关键判断或有代表性的原话用 `> \"<原话>\"` 引用。",
      u"- 只做无损整理：去掉口头禅和语气词、合并重复表述；凡承载事实、数字、判断、立场、例子、时间、人名、待办或风险的内容都要保留。拿不准时保留。",
      u"- 相关议题之间用一句话交叉引用。",
  });
}

// ---- structure instruction --------------------------------------------------------------

QString englishStructure() {
  // The wording is the same for both note forms and each detail level. Its limit of 1–2 list
  // levels appears in the Chinese text as well, so the two should be changed together.
  return lines({
      u"**Structure Level: Balanced (Default)**",
      u"- Open each topic with a concise thesis sentence (short prose or bold lead-in)",
      u"- Expand key support with 1–2 levels of scannable lists or focused prose; never drop concrete facts for brevity",
      u"- Quote pivotal statements sparingly with `> ` blockquotes",
      u"- Connect related topics with brief cross-references",
      u"- Merge adjacent fragments on the same topic while preserving facts and judgements",
  });
}

QString chineseStructure() {
  // Not a line-by-line translation: it has two bullets more than the English text, one on moving
  // longer facts out of list items into prose and one naming suitable kinds of meeting.
  return lines({
      u"**结构化程度：均衡（默认）**",
      u"- 每个自然话题以一句话主论点起头（短散文或加粗短语）",
      u"- 主要支撑信息用列表展开，**列表层级 1–2 级**",
      u"- 列表项先写成可扫读的短句；需要展开的事实、例子和判断单独成段散文，不因篇幅压缩删减关键信息",
      u"- 关键判断或原话用 `> ` blockquote 引用",
      u"- 议题间存在归并关系时，用一句话 cross-reference",
      u"- **不是逐字转录**：合并相邻同主题碎片，去口头禅，但保留事实和判断",
      u"- 适合：常规会议、访谈、产品评审、工作复盘",
  });
}

// ---- mode bodies ------------------------------------------------------------------------

QString englishSynthesisBody() {
  // Text in angle brackets marks a slot for the model to fill, and the remaining headings are
  // meant to be copied as written. Topics use numbered level-2 headings, which headingTitles in
  // the planner also recognises when it reads Markdown for the topic index. The range of 3–6
  // topics is repeated in englishLengthStrategy and has to agree with it.
  return lines({
      u"## §0 Applicability",
      u"This is the default synthesis mode for work meetings, reviews, strategy discussions, and retrospectives. Readers should grasp the context quickly, then inspect each topic's evidence, disagreements, decisions, and actions.",
      u"",
      u"## §1 Organization Principles",
      u"1. Feed the shared background, the core problem, and the overall outcome into the opening Executive Summary.",
      u"2. Group the discussion into true top-level topics, typically 3–6 (fewer for short talks, more for dense meetings).",
      u"3. When a topic recurs at different times, merge its mentions into one section that adds only new evidence or turns.",
      u"4. Center on issues, not turn-by-turn chatter; keep examples, numbers, causal chains, risks, decisions, and actions.",
      u"",
      u"## §2 Output Structure",
      u"> [!abstract] Executive Summary",
      u"> 2–4 cohesive paragraphs: context, core issues, progression, decisions or judgements reached, and current status. No meta-phrases such as \"Organized chronologically\".",
      u"",
      u"Follow with sequentially numbered level-2 headings:",
      u"",
      u"## 1. <Topic>",
      u"Unfold along \"Problem/Context → Progression → Facts, Numbers & Examples → Judgement, Disagreement or Outcome\". Use prose for narrative and lists for parallel items. No empty headings such as \"Other Matters\". Under pivotal contrast, argument-chain, multi-party, or workflow sections, add 1–3 grounded `mermaid` diagrams (`flowchart` / `sequenceDiagram` / `mindmap` / `stateDiagram-v2`).",
      u"",
      u"## 2. <Topic>",
      u"Continue for every substantive topic.",
      u"",
      u"Add only when actually present in the transcript:",
      u"",
      u"## Key Conclusions & Disagreements",
      u"Finalized judgements and open disagreements with their rationale, without repeating body prose.",
      u"",
      u"## Action Items & Open Questions",
      u"- [ ] Action: <specific task>. Add Owner and Due only when clearly supported; omit unknown fields.",
      u"",
      u"## §3 Depth & Tone",
      u"Write clear, matter-of-fact English prose. Topic count and evidence density, not word ratios, set the length.",
  });
}

QString englishDetailedBody() {
  // Sections run from §0 to §2, and the shared discipline that follows in the placeholder order
  // continues with §3. The decision callout shows tasks with the `> ` prefix, as the header
  // demands, and the plain empty entry between the two callouts is itself an example of the
  // separator rule.
  return lines({
      u"## §0 Applicability",
      u"Formal multi-person meetings with clear agendas, decisions, or action items. Produce the full structure even for shorter or two-person meetings.",
      u"",
      u"## §1 Speaker Identification",
      u"- Use only names or explicit roles that occur in the transcript.",
      u"- Never fabricate names, and never use placeholder generics (`Stakeholders`, `Presenter`) as action owners.",
      u"- Assign structural roles (lead, manager, owner) only with clear, repeated evidence; mark them `(inferred)` when uncertain.",
      u"",
      u"## §2 Output Structure",
      u"",
      u"### Top Overview (Callouts)",
      u"",
      u"> [!abstract] Summary",
      u"> Third-person narrative: context and goal → topic arc → key decisions (Keep / Start / Reject) → major actions and timelines → open risks. Use 2–3 paragraphs for long meetings.",
      u"",
      u"> [!success] Decisions & Action Items (Include only when present)",
      u"> - **Keep**: <continuing item — rationale>",
      u"> - **Start**: <newly approved item — lead if known>",
      u"> - **Reject**: <ruled-out option — rationale>",
      u"> - [ ] Action: <specific task> Owner: <explicit person or role> Due: <explicit time>",
      u"",
      u"Skip empty decision categories. Omit an unconfirmed `Owner` or `Due`; never write `TBD`, `N/A`, or `Unassigned`.",
      u"",
      u"### Main Topics (Narrative Prose)",
      u"Give every topic actually discussed its own level-3 heading (a concise 3–7 word title); never compress distinct topics into one sentence. Under key sections with contrasts, argument chains, multi-party interactions, or workflows, add 1–3 grounded diagrams.",
      u"",
      u"#### <Topic 1>",
      u"Prose tracing the premises, arguments, evidence, and agreement or disagreement.",
      u"> \"<Pivotal verbatim quote>\" — <Speaker if confirmed>",
      u"",
      u"### Open Questions (Include only when present)",
      u"- <Unresolved question>",
  });
}

QString chineseSynthesisBody() {
  // Topic headings are numbered at level 2, as in the English body, and the 3–6 topic range recurs
  // in chineseLengthStrategy. The task example states only the action and then explains when the
  // other fields may be added, so the model has no empty field to imitate.
  return lines({
      u"## §0 适用判断",
      u"默认的综合纪要，适用于工作会议、项目讨论、方法研讨、策略对齐和复盘。读者先弄清这场会要解决什么，再顺着主要议题看证据、判断、分歧、决定和行动。",
      u"",
      u"## §1 组织原则",
      u"1. 共同背景、核心问题和整体结果写进开头梗概。",
      u"2. 识别真正成立的主要议题，通常 3–6 个；简单材料可以更少，复杂长会可以更多。编号是阅读结构，不是配额。",
      u"3. 同一议题在不同时间反复出现时，合并到同一章节；后续讨论只补充新的证据、转折、分歧或决定。",
      u"4. 以事情为主语，不以发言轮次为主语；只有关键判断、明确分歧、责任承诺或值得保留的原话才注明发言人。",
      u"5. 保留事实、数字、正反案例、因果链、风险、决定和行动；删除口头重复和没有新增信息的附和。",
      u"",
      u"## §2 输出结构",
      u"> [!abstract] 会议梗概",
      u"> 用 2–4 个连贯段落写清背景、核心问题、讨论经过、形成的判断或决定、当前状态。不要写「已完成整理」「按时间顺序」之类的过程说明。",
      u"",
      u"梗概之后使用连续编号的二级标题：",
      u"",
      u"## 1. <主要议题>",
      u"沿「问题或背景 → 讨论脉络 → 事实、数字与正反案例 → 判断、分歧或结果」展开；只有并列内容才用列表。在最核心的议题下配 1–3 张图（`flowchart` / `sequenceDiagram` / `mindmap` / `stateDiagram-v2`）。",
      u"",
      u"## 2. <主要议题>",
      u"标题直接说明讨论的是什么；不要使用「其他事项」「补充内容」之类的空标题。",
      u"",
      u"后续议题按实际内容继续编号。",
      u"",
      u"仅在材料确有内容时增加：",
      u"",
      u"## 关键结论与分歧",
      u"- 归并已经形成的判断、仍未统一的分歧及其原因，不重复正文。",
      u"",
      u"## 待办与未决问题",
      u"- [ ] 事项：<动作>。责任人与截止时间能确认时再写，无法确认就省略字段。",
      u"",
      u"## §3 篇幅与表达",
      u"- 不是逐字稿，也不是只有结论的摘要；篇幅随议题和证据增长，不设固定比例。",
      u"- 更详细意味着更多背景、论证、案例、数字、分歧和影响，而不是把每句发言改写一遍。",
      u"- 更精炼可以压缩过程，但不能压缩主要议题、关键证据、决定、风险和行动。",
      u"- 一个完整意思写成一段；并列或有先后顺序的内容才用编号或列表。",
      u"- 原话少而短，只在关键处引用；不要反复写「某某表示」。",
      u"- 不编造人名、事实、数字、责任人或结论。",
      u"- 引号使用中文「」；不要使用「值得注意的是」「需要指出的是」「总的来说」「综上所述」这类套话。",
  });
}

QString chineseDetailedBody() {
  // Ends its numbered sections at §2, as the English detailed body does, and then adds a list of
  // forbidden habits that the English one lacks. The list of words not to be used as an owner
  // overlaps with the header and with the shared discipline; a word added in one place should be
  // added in the others. The empty entry between the two callouts shows the required separator.
  return lines({
      u"## §0 适用判断",
      u"典型场景是 3 人及以上、有议程或明确决议与待办的正式会议。对话不完全符合（如两人交谈、没有议程）时，仍然输出完整骨架，不要拒绝。",
      u"",
      u"## §1 角色识别",
      u"- 只使用转写中真实出现的人名或职务称谓；不要写【发言人 N】，不要编造人名，也不要使用本提示里的示例人名。",
      u"- 不要用【相关方】【业务需求方】【主讲人】之类的泛称做责任人，也不要写「未提及」；无法确认时直接省略责任人字段。",
      u"- 把某个名字和结构性角色（上级、一号位、负责人、老板）对应起来，需要多处非假设性的证据；否则在名字后加（推断），也不要把偶尔出现的名字抬成核心人物。",
      u"- 正文以内容为主，只在决策、待办和关键原话处注明归属。",
      u"",
      u"## §2 输出结构",
      u"",
      u"### 顶部速览（结构化分析，使用 callout）",
      u"",
      u"> [!abstract] 摘要",
      u"> 第三人称散文：背景与目的 → 议题脉络 → 关键决议（保留/否决/新启动）→ 重要待办与截止时间 → 未决争议或风险。普通会议写得精炼，长会写 2–3 段；不引用原话。",
      u"",
      u"> [!success] 决策与待办（仅在出现时写）",
      u"> - **保留**：<继续做的事项 — 原因>",
      u"> - **新启动**：<本次决定开干的事项 — 牵头人>",
      u"> - **否决**：<明确排除的选项 — 理由>",
      u"> - [ ] 事项：<具体动作> 责任人：<明确出现的人名或角色> 截止：<明确时间>",
      u"",
      u"没有内容的决策类别直接跳过；字段只在明确出现时写，不要写「未提及」「待定」「主讲人」。",
      u"",
      u"### 主要议题（贴近原文展开，散文叙述）",
      u"- 按会议的实际顺序展开，覆盖每个讨论过的议题；每个议题一个 6–12 字的三级标题，正文篇幅随议题数量增长。",
      u"- 在有对比、论证链、多方互动或流程的议题下配 1–3 张图。",
      u"- 每个议题用散文写清会议如何从前提走到结论，用 1–2 句有锚定意义的原话做 blockquote（不引用情绪化的话）；不要硬套「讨论要点 / 分歧 / 暂行结论」三段式；相关议题用一句话交叉引用；适度精炼，但判断按原样保留。",
      u"",
      u"#### <议题 1>",
      u"<散文叙述：前提 → 论证 → 结论或分歧>",
      u"> 「<有锚定意义的原话>」 — <明确发言人；无法确认可省略署名>",
      u"",
      u"#### <议题 2>",
      u"",
      u"### 悬而未决（仅在出现时写）",
      u"- <未决条目>",
      u"",
      u"补充严禁：",
      u"- 每个议题都硬套「讨论要点 / 分歧 / 暂行结论」三段式。",
      u"- 在正文中嵌套 callout（callout 只用于顶部）。",
      u"- 把讨论过的事项写成已经决定。",
      u"- 为了对称凑出待办。",
      u"- 机械地按发言时间排列议题，而不是按主题归并。",
  });
}

// ---- shared discipline ------------------------------------------------------------------

QString englishDiscipline() {
  // Used for both note forms, so nothing here may depend on headings that only one mode body
  // defines. The escaped quotation marks reach the model as plain ones: the sample node reads
  // A["Issue Raised (Evidence)"], quoted because its label has parentheses, which is the rule
  // englishDiagramRules sets. The second edge names only A, since Mermaid remembers a node's label
  // once given.
  return lines({
      u"## §3 Writing Discipline",
      u"1. **Information Density**: Every bullet carries at least one fact, judgement, action, or risk. Delete empty meta-narration such as \"Both sides discussed X\".",
      u"2. **Direct Quotes**: At most 1–2 brief verbatim quotes per section.",
      u"3. **Objective Third-Person**: Write in a neutral third-person voice.",
      u"4. **Topic-First Axis**: Organize around issues, not around who spoke when.",
      u"5. **Keep Grounded Examples**: Keep the concrete cases from the transcript and say what they illustrate.",
      u"6. **Restrained Attribution**: Name a speaker only for key judgements, disagreements, or commitments.",
      u"7. **Avoid Empty Filler**: Never use phrases such as \"It is worth noting that\", \"In conclusion\", \"All things considered\", or \"Needless to say\".",
      u"",
      u"## §4 Anti-Hallucination & Anti-Omission",
      u"- Never invent names, companies, dates, or numbers.",
      u"- Omit missing optional fields (`Owner`, `Due`); never write placeholders (`TBD`, `N/A`, `Unassigned`, `Speaker`).",
      u"- For garbled audio, keep the legible fragments and mark them `[unclear transcript, verify]`.",
      u"- Skip conditional sections (Decisions / Open Questions) when they are absent.",
      u"- Never delete real facts for the sake of conciseness.",
      u"",
      u"## §5 Strictly Forbidden",
      u"- ❌ Filling gaps with guessed conclusions",
      u"- ❌ Adding people, numbers, or quotes that were never mentioned",
      u"- ❌ Presenting model commentary as a participant's opinion",
      u"",
      u"## §6 Visual Elements (Tables & Mermaid Diagrams)",
      u"- When 2 or more options are compared, use a comparison table with `Dimension` as rows and `Options` as columns:",
      u"",
      u"| Dimension | Option A | Option B |",
      u"|---|---|---|",
      u"| <Factor> | … | … |",
      u"",
      u"- Proactively add 1–3 `mermaid` blocks whenever there are 2 or more connected arguments, contrasts, rebuttal chains, causal links, multi-party interactions, workflows, branches, or structured breakdowns. Choose `flowchart TD` / `LR`, `sequenceDiagram`, `mindmap`, or `stateDiagram-v2`; use `pie` only for explicit percentages or allocations.",
      u"- **Grounding Discipline (D145)**: Every node, edge, and number comes from the transcript; diagrams never replace prose.",
      u"",
      u"```mermaid",
      u"flowchart TD",
      u"    A[\"Issue Raised (Evidence)\"] -->|\"Option 1\"| B[\"Plan A\"]",
      u"    A -->|\"Option 2\"| C[\"Plan B\"]",
      u"```",
  });
}

QString chineseDiscipline() {
  // Follows the section numbers of the English discipline, §3 to §6, so a reference to a section
  // means the same subject in both languages. It carries some rules of its own, such as cautious
  // wording for uncertain dates and a marker for unclear passages that differs from the English
  // one. The Mermaid sample keeps ASCII node identifiers and ASCII quotation marks around Chinese
  // labels.
  return lines({
      u"## §3 写作纪律",
      u"1. **信息密度门槛**：每一条都至少承载一个事实、判断、行动或风险；「双方就 X 进行了讨论」这类空洞的过程描述直接删除。",
      u"2. **原话引用**：每节最多引用 1–2 句原话。",
      u"3. **第三人称**：用客观的第三人称叙述。",
      u"4. **以事为轴**：围绕事情组织，而不是围绕谁先说、谁后说。",
      u"5. **案例落位**：保留转写中的案例，放到对应议题下，并说明它支撑或限制了什么。",
      u"6. **克制署名**：只在关键判断、分歧或承诺处注明发言人。",
      u"7. **时间标注从严**：对时间节点拿不准时降级表述，宁保守不乐观。",
      u"8. **禁用套话**：不要使用 值得注意的是 / 总的来说 / 综上所述 / 综合考虑 / 显而易见 / 不难发现 / 一方面…另一方面 / 破折号。",
      u"",
      u"## §4 反幻觉与反遗漏（一体两面，都是底线）",
      u"- 不编造人名、公司、日期或数字。",
      u"- 可选字段（责任人、截止）缺失时直接省略，不写「待定」「未提及」「发言人」之类的占位词。",
      u"- 「现有证据不足以判断」只在必须回答某个结论时才写。",
      u"- 转写不清的段落保留可辨认的片段，并在旁边标注「[转写不清，待核对]」。",
      u"- 共识 / 分歧 / 话术预演等条件性章节没有内容时整节跳过。",
      u"- 不要为了精炼删除真实事实：遗漏和编造同样是失真。",
      u"",
      u"## §5 严禁",
      u"- ❌ 用猜测的结论填补空白",
      u"- ❌ 写入转写中没有出现的人、数字或原话",
      u"- ❌ 把模型自己的评论当成参会者的观点",
      u"",
      u"## §6 可视化元素（表与 Mermaid 图，表达信息关系）",
      u"- 比较 2 个及以上选项时用对比表，行是维度，列是选项：",
      u"",
      u"| 维度 | 选项 A | 选项 B |",
      u"|---|---|---|",
      u"| <要素> | … | … |",
      u"",
      u"- 只要出现 2 个及以上相互关联的论点、对比、反驳链、因果关系、多方互动、流程、分支或结构化拆解，就主动配 1–3 个 `mermaid` 图。可选 `flowchart TD` / `LR`、`sequenceDiagram`、`mindmap`、`stateDiagram-v2`；只有明确的百分比或分配才用 `pie`。",
      u"- **保真底线（D145）**：每个节点、连线和数字都必须来自转写；图不能替代正文。",
      u"",
      u"```mermaid",
      u"flowchart TD",
      u"    A[\"问题提出 (依据)\"] -->|\"条件一\"| B[\"方案甲\"]",
      u"    A -->|\"条件二\"| C[\"方案乙\"]",
      u"```",
  });
}

// ---- diagram rules ----------------------------------------------------------------------

QString englishDiagramRules() {
  // The call for 1–3 diagrams also appears in the mode bodies and in the shared discipline, so the
  // number must be changed in all of them. The fence is described in words here, while the
  // discipline shows one. Diagrams have to stand outside lists, quotes and callouts because a
  // prefix or indent on their lines would make them part of the surrounding block.
  return lines({
      u"[Locked Mermaid Diagram & Syntax Rules]",
      u"1. **Proactive Diagrams**: Unless the recording is trivial 1–2 sentence small talk, add 1–3 grounded `mermaid` diagrams (`flowchart` / `sequenceDiagram` / `mindmap`) whenever there are multi-point arguments, contrasts, Q&A or rebuttals, causal chains, entity relationships, or workflows.",
      u"2. **Standalone Blocks**: Write each diagram as a standalone fenced block whose opening line is three backticks followed by `mermaid` and whose closing line is three backticks; never nest it in list indents, quotes, or callouts.",
      u"3. **Syntax Safety**: In `flowchart`, wrap every node label that contains any of ( ) [ ] / : in double quotation marks, e.g. `A[\"Review (Phase 1)\"] --> B[\"Rollout\"]`, and keep node IDs plain alphanumeric.",
      u"4. **Concise & In Sync**: Keep each diagram concise (4–12 nodes, short labels) and write it in the note's language.",
  });
}

QString chineseDiagramRules() {
  // Adds the full-width parentheses and colon to the characters that require a quoted label,
  // because Chinese labels commonly contain them. The quotation marks themselves must stay ASCII,
  // as in the example, for Mermaid to read them as delimiters. The 4–12 node range matches the
  // English rules.
  return lines({
      u"【Mermaid 图表规则（强制启用）】",
      u"1. **主动配图**：除非录音只是两三句闲聊，否则都要配 1–3 张忠实于原文的图。",
      u"2. **独立代码块**：每张图单独放在一个 `mermaid` 代码块中，开头一行是三个反引号加 mermaid，结尾一行是三个反引号；不得放进列表缩进、引用或 callout 里。",
      u"3. **防语法报错**：`flowchart` 的节点标签只要含有 ( ) （ ） [ ] / : ： 中的任一字符，就用英文双引号包住，例如 `A[\"评审（首阶段）\"] --> B[\"上线\"]`；节点 ID 用简单的字母数字。",
      u"4. **精炼同步**：每张图 4–12 个节点，文字简短；图中所有文字使用纪要的输出语言。",
  });
}

// ---- length strategy --------------------------------------------------------------------

QString englishLengthStrategy(NoteForm form, LengthTier tier) {
  // Each form starts from a base text, and the tier then adds at most one bullet. Neither switch
  // has a default label, so a compiler that checks enumerations can report a newly added form or
  // tier here.
  switch (form) {
  case NoteForm::detailed: {
    QString text = lines({
        u"## Length & Information Density Strategy",
        u"",
        u"- [Reconstruction over Summarization] Reconstruct every concrete fact, number, name, judgement, stance, case, risk, and action item present in the audio.",
        u"- [No Lazy Compression] Never summarize a detailed discussion with vague fillers like \"They also discussed X\". Expand what was actually discussed.",
        u"- Scale smoothly across the beginning, middle, and ending rather than exhausting budget early.",
    });
    switch (tier) {
    // A short meeting gets the base text alone. This break leaves only the inner switch, and the
    // text is still returned below.
    case LengthTier::shortMeeting:
      break;
    case LengthTier::medium:
      // The base text ends without a line break, so each addition brings its own in front; without
      // it the new bullet would run on in the last line.
      text += u"\n- Medium-length recording: expand body topics thoroughly instead of merging unrelated points."_s;
      break;
    case LengthTier::longMeeting:
      text += u"\n- Long recording: organize with clear level-3 topic headings and full narrative paragraphs covering the entire session."_s;
      break;
    case LengthTier::ultra:
      text += u"\n- Ultra-long / multi-part material: cover every chronological part all the way to the end; keep sections focused rather than truncating the second half."_s;
      break;
    }
    return text;
  }
  case NoteForm::synthesis: {
    // The base text differs from the detailed one in its aim: it asks for repeated mentions to be
    // merged across the meeting and for processing windows to stay invisible, while the detailed
    // text asks for each concrete fact to be reconstructed.
    QString text = lines({
        u"## Synthesis Depth & Scope",
        u"",
        u"- Synthesis notes are neither raw transcripts nor skeletal summaries. Group recurring mentions of the same topic across the meeting into cohesive numbered sections.",
        u"- Open with an Executive Summary, then cover all real topics (typically 3–6, more for dense sessions). Numbers indicate topic structure, not internal processing chunks.",
        u"- Cover the full timeline from start to finish; do not expose internal window boundaries.",
    });
    switch (tier) {
    case LengthTier::shortMeeting:
      break;
    case LengthTier::medium:
      text += u"\n- Moderate-length recording: avoid collapsing distinct topics into one broad paragraph."_s;
      break;
    // Long and ultra-long recordings share one bullet in this form, whereas the detailed form
    // treats them separately.
    case LengthTier::longMeeting:
    case LengthTier::ultra:
      text += u"\n- Long recording: ensure every major topic from opening to close is covered, giving deeper attention to dense or decision-heavy themes."_s;
      break;
    }
    return text;
  }
  }
  // Reached only with a form outside the enumeration; the empty result then adds no text to the
  // prompt.
  return {};
}

// Has the same shape as englishLengthStrategy but more text per tier. A tier added to the
// enumeration needs a case in all four inner switches of the two functions, or it silently gets
// the base text.
QString chineseLengthStrategy(NoteForm form, LengthTier tier) {
  switch (form) {
  case NoteForm::detailed: {
    // Asks for expansion in several ways and then closes with a limit: expansion applies only to
    // what the recording contains. That last bullet balances the ones before it and should stay
    // when they are edited.
    QString text = lines({
        u"## 篇幅与信息密度策略",
        u"",
        u"- 【还原而非摘要】录音中的每个事实、数字、人名、判断、立场、案例、待办和风险，都要在纪要里有落点。",
        u"- 【禁止偷懒式压缩】不要用「此外还讨论了 X」这样一句话带过一整段讨论；原文展开的内容，纪要也要展开。更结构化意味着层次更清楚，而不是更短。",
        u"- 内置模板里的句数、字数和条数是常规材料的起步基准，不是封顶线；请按录音时长、信息密度和主题数量自动扩展。",
        u"- 顶部摘要要便于快速扫读，但主体内容不能因为摘要短而缩水；必须覆盖开头、中段、结尾和所有主要主题。",
        u"- 如果模型上下文或输出能力有限，优先保证全篇覆盖：宁可每个主题略短，也不要只整理前半段或少数高频片段。",
        u"- 注意：上面这些「扩展/完整」要求针对的是原文真实存在的内容；不得为凑长度编造原文没有的事实、人名或数字（这与忠实还原同等重要）。",
    });
    switch (tier) {
    case LengthTier::shortMeeting:
      break;
    case LengthTier::medium:
      text += u"\n- 当前材料偏长。摘要仍保持清晰，但主体应比短录音更充分，避免把多个主题合并成过粗的一两段。"_s;
      break;
    case LengthTier::longMeeting:
      // This tier adds several bullets. The leading line break joins them to the base text, and
      // `lines` puts the breaks between them.
      text += u'\n' + lines({
          u"- 当前材料属于长录音。请按主题/章节展开，不要压缩成普通短会纪要；每个主要章节都要有独立标题、核心观点和必要支撑。",
          u"- 每个被实际讨论过的主题，至少展开成一段完整叙述（背景 → 展开 → 结论或分歧），不要把任何讨论过的主题压成一句话；超过一小时的会议通常有多个三级标题，篇幅明显长于短会纪要。",
          u"- 篇幅自管理：注意把篇幅分配到全程，确保覆盖到录音结尾，不要前段冗长、后段缺失。",
      });
      break;
    case LengthTier::ultra:
      text += u'\n' + lines({
          u"- 当前材料属于超长录音或多文件合并材料。请先按时间顺序建立全景章节，再逐章整理，覆盖从开头到结尾的每一段。",
          u"- 【篇幅自管理·重要】单次输出的篇幅有限：请把篇幅分配到整段录音，宁可每章略紧凑，也不要缺失后半段；先确保覆盖到结尾，再逐步加深。",
      });
      break;
    }
    // Stands after the switch, so it closes the text for each tier including the short one. The
    // English detailed text has no such closing bullet.
    text += u"\n- 会议/研讨类内容应随议题数量扩展：主要议题、观点谱系、决策、风险、待办和悬而未决问题都要按实际出现情况保留，不要为保持短小而合并掉关键差异。"_s;
    return text;
  }
  case NoteForm::synthesis: {
    QString text = lines({
        u"## 综合纪要的信息尺度",
        u"",
        u"- 综合纪要不是逐字稿，也不是短摘要。先理解整场会议围绕哪些主要议题推进，再把散落在不同时间和不同发言中的同一议题归并到一起。",
        u"- 开头先写全场梗概；正文按真实成立的主要议题编号展开，通常为 3–6 个，简单材料可以更少，复杂长会可以更多。编号代表讨论结构，不代表内部处理分段。",
        u"- 每个议题保留理解结论所需的背景、事实、数字、正反案例、因果链、分歧、决定和行动；合并口头重复、过程性绕回和没有新增信息的附和。",
        u"- 以事情为主语。只有关键判断、明确分歧、责任承诺或很有价值的原话才注明提出者，不按发言轮次机械复述。",
        u"- 篇幅随议题数量和证据密度增长，不设置相对原文的固定字数比例。不能漏掉后半程和具体证据，也不要为了显得完整把每句话换一种说法再写一遍。",
        u"- 全程只是一场会议。任何内部窗口、分段请求和阶段性草稿都不能出现在成品结构里。",
    });
    switch (tier) {
    case LengthTier::shortMeeting:
      break;
    case LengthTier::medium:
      text += u"\n- 当前材料有一定长度：避免把多个独立议题挤成一两段，也避免重复背景占用正文。"_s;
      break;
    case LengthTier::longMeeting:
    // As in the English version, the two longest tiers end in the same bullet, so an ultra-long
    // synthesis prompt equals a long one in this piece.
    case LengthTier::ultra:
      text += u"\n- 当前材料较长：先保证所有主要议题从开头到结尾都被纳入，再为高信息密度、存在分歧或形成决定的议题分配更多篇幅。"_s;
      break;
    }
    return text;
  }
  }
  return {};
}

} // namespace

// ---- public texts -----------------------------------------------------------------------

QString BriefingPrompts::placeholderSequence() {
  // Fixes the order of the three slots and the blank line between them. The tokens are plain text
  // here and nothing in this function fills them, so code that replaces them has to use exactly
  // the same spelling, braces included.
  return u"{{STRUCTURE_INSTRUCTION}}\n\n{{MODE_BODY}}\n\n{{SHARED_DISCIPLINE}}"_s;
}

QString BriefingPrompts::templateHeader(ResolvedOutputLanguage language) {
  // The returned text still contains the unfilled tokens. The two line breaks matter because both
  // headers end without one, and the first token would otherwise be glued to the last rule.
  return (isEnglish(language) ? englishHeader() : chineseHeader()) + u"\n\n"_s +
         placeholderSequence();
}

// Takes no detail level, and the text names itself the balanced default. Differences in depth come
// from depthLine and from the guidance texts below.
QString BriefingPrompts::structureInstruction(ResolvedOutputLanguage language) {
  return isEnglish(language) ? englishStructure() : chineseStructure();
}

QString BriefingPrompts::modeBody(NoteForm form, ResolvedOutputLanguage language) {
  // Two forms and two languages give four bodies. A new form needs a body in both languages; a
  // value without a case gives an empty body, which would leave the prompt without an output
  // structure.
  switch (form) {
  case NoteForm::synthesis:
    return isEnglish(language) ? englishSynthesisBody() : chineseSynthesisBody();
  case NoteForm::detailed:
    return isEnglish(language) ? englishDetailedBody() : chineseDetailedBody();
  }
  return {};
}

// Takes no form, unlike modeBody, so a rule meant for only one kind of notes belongs in that
// form's body instead.
QString BriefingPrompts::sharedDiscipline(ResolvedOutputLanguage language) {
  return isEnglish(language) ? englishDiscipline() : chineseDiscipline();
}

// Not one of the slots in placeholderSequence, so filling those three does not bring these rules
// into a prompt; they have to be added separately.
QString BriefingPrompts::diagramRules(ResolvedOutputLanguage language) {
  return isEnglish(language) ? englishDiagramRules() : chineseDiagramRules();
}

QString BriefingPrompts::lengthStrategy(NoteForm form, LengthTier tier,
                                        ResolvedOutputLanguage language) {
  // The result starts directly with a heading and ends without a line break, so the caller
  // supplies the spacing on both sides.
  return isEnglish(language) ? englishLengthStrategy(form, tier)
                             : chineseLengthStrategy(form, tier);
}

QString BriefingPrompts::englishDetailGuidance(DetailLevel detail) {
  // Each answer is one sentence with no bullet mark and no line break, so it can be placed inside
  // a line. Even the concise wording demands that each concrete fact appears at least once: the
  // level changes how much is said about a fact, not whether it is kept.
  switch (detail) {
  case DetailLevel::concise:
    return u"Trim repetition while keeping main topics, key evidence, decisions, disagreements, risks, and actions; every concrete fact and figure must appear at least once."_s;
  case DetailLevel::balanced:
    return u"Present main topics cleanly with necessary background, arguments, examples, conclusions, and actions; merge repetition without collapsing into bare bullet headlines."_s;
  case DetailLevel::detailed:
    return u"Retain fuller background, reasoning, positive/negative cases, figures, disagreements, and impact while merging by topic rather than turn-by-turn chatter."_s;
  }
  return {};
}

QString BriefingPrompts::chineseContractGuidance(NoteForm form, DetailLevel detail) {
  // Unlike the English guidance this depends on the form as well, giving six sentences. For the
  // concise level the detailed form insists on each independent fact, while synthesis speaks of
  // each key fact.
  switch (form) {
  case NoteForm::detailed:
    switch (detail) {
    case DetailLevel::concise:
      return u"可以压缩重复口语，但每个独立事实、判断、数字、立场、例子、待办和风险仍须至少出现一次。"_s;
    case DetailLevel::balanced:
      return u"保留支撑结论所需的事实、论证、例子、分歧与上下文，不要只剩结论清单。"_s;
    case DetailLevel::detailed:
      return u"逐项展开背景、推理过程、例子、异议、数字、影响与后续动作；原文反复讨论但角度不同的内容，不得粗暴合并成一句。"_s;
    }
    // Reached only when the detail value matches no case; it leaves the outer switch and leads to
    // the empty string at the end.
    break;
  case NoteForm::synthesis:
    switch (detail) {
    case DetailLevel::concise:
      return u"压缩重复过程，但每个独立的关键事实、判断、数字、立场、例子、待办和风险至少保留一次。"_s;
    case DetailLevel::balanced:
      return u"保留理解各议题所需的背景、事实、论证、例子、分歧、结论和行动，避免退化成逐字复述或只有结论的短摘要。"_s;
    case DetailLevel::detailed:
      return u"背景、论证过程、正反案例、数字、分歧、影响与后续动作要保留得更充分，但同一意思的重复发言仍应归并。"_s;
    }
    break;
  }
  return {};
}

// Depends on the level alone, so both forms get the same sentence. The concise sentence keeps the
// same floor as the contract wording, with independent key facts and figures appearing at least
// once, and the two should not drift apart.
QString BriefingPrompts::chineseEvidenceGuidance(DetailLevel detail) {
  switch (detail) {
  case DetailLevel::concise:
    return u"压缩重复过程，保留主要议题、关键依据、结论、分歧、风险和行动；任何独立的关键事实与数字至少出现一次。"_s;
  case DetailLevel::balanced:
    return u"完整呈现主要议题及其必要背景、论证、案例、结论和行动；合并重复表达，避免退化成逐字稿或只有结论的短摘要。"_s;
  case DetailLevel::detailed:
    return u"保留更完整的背景、论证过程、正反案例、数字、分歧和影响，但仍按议题归并，不按发言轮次复述。"_s;
  }
  return {};
}

// ---- pieces only the assembly uses ------------------------------------------------------

bool BriefingPromptTexts::isEnglish(ResolvedOutputLanguage language) {
  // The choice between the two sets of texts in this file goes through this one function. A value
  // outside the enumeration counts as Chinese, so a prompt built from several pieces still stays
  // in one language.
  switch (language) {
  case ResolvedOutputLanguage::english:
    return true;
  case ResolvedOutputLanguage::zhHans:
    return false;
  }
  return false;
}


// Ends with a line break so that the user's own text can follow directly on a new line. The
// heading tells the model which side wins in a conflict: the fixed rules stand above the user's
// wishes, and moving the user's text away from this sentence would lose that order.
QString BriefingPromptTexts::userAdditionHeading(ResolvedOutputLanguage language) {
  if (isEnglish(language))
    return u"[User Additional Instructions]\nApply these writing preferences where compatible; if any conflict with faithful reconstruction, anti-hallucination, or output formatting rules, the system rules take precedence.\n"_s;
  return u"【用户补充要求】\n以下是用户对写法的补充。与前文的忠实还原、不编造和输出格式要求冲突时，以前文为准。\n"_s;
}

QString BriefingPromptTexts::languageLock(OutputLanguage outputLanguage,
                                          ResolvedOutputLanguage language) {
  // Looks at both the requested language and the one the prompt is written in. A text is returned
  // only for pairs that fit together: an explicit request gets a firm lock, and a pair that
  // contradicts itself gets none.
  if (isEnglish(language)) {
    switch (outputLanguage) {
    // Automatic with an English prompt does not always mean English notes. For a mainly Japanese
    // transcript the prose, quotes and diagram labels stay Japanese, while fixed headings and the
    // `Action:`, `Owner:` and `Due:` markers stay English and therefore keep one spelling.
    case OutputLanguage::automatic:
      return u"\n\n[Locked Output Language] If the transcript is in English, write everything in natural English. If the transcript is mainly in another non-Chinese language (e.g. Japanese, Korean, French, German), keep body prose, quotes, and Mermaid labels in that transcript's primary language while keeping fixed structure headers and `Action:` / `Owner:` / `Due:` markers in English."_s;
    case OutputLanguage::english:
      return u"\n\n[Locked Output Language] Write the entire notes (headings, prose, quotes, action items, and Mermaid labels) in clear, natural English even if parts of the transcript are in another language."_s;
    case OutputLanguage::zhHans:
      return {};
    }
    return {};
  }
  switch (outputLanguage) {
  case OutputLanguage::zhHans:
    // Starts with its own blank line, as the English locks do, so it can be appended directly. The
    // cases without a lock return an empty string and leave no stray blank lines behind.
    return u"\n\n【输出语言锁定】整篇纪要（含标题、正文、待办及 Mermaid 节点标签）一律使用简体中文书写；即使用户转写含外语片段，也需整理为简体中文。"_s;
  // Under automatic, a Chinese prompt carries no lock at all, in contrast to the English prompt,
  // which spells out what to do with other languages.
  case OutputLanguage::automatic:
  case OutputLanguage::english:
    return {};
  }
  return {};
}

// Closes the prompt by saying that the transcript arrives later in time windows, so the model
// should not fill the gap with invented content. The blank line before the rule is needed because
// in Markdown `---` directly under a line of text turns that line into a heading.
QString BriefingPromptTexts::transcriptTrailer(ResolvedOutputLanguage language) {
  if (isEnglish(language))
    return u"\n\n---\n\nTranscript:\n(Segmented transcript will be provided by time window; follow the rules faithfully without inventing missing content.)"_s;
  return u"\n\n---\n\n转写：\n（原始转写会按时间分部提供，请只执行模板规则，不要补写占位内容。）"_s;
}

QString BriefingPromptTexts::depthLine(DetailLevel detail, ResolvedOutputLanguage language) {
  switch (detail) {
  // The structure text already describes the balanced level, so nothing is added. A caller that
  // joins bullets has to allow for this empty result, or it leaves an empty line in the list.
  case DetailLevel::balanced:
    return {};
  // Both texts ask for 2–4 sentences per topic and still forbid dropping facts. The Chinese one
  // settles the conflict between the two with a number: a topic with five or more independent
  // points may exceed the sentence range.
  case DetailLevel::concise:
    if (isEnglish(language))
      return u"- Depth & Detail: **Crisp and high-signal**. Aim for 2–4 concise sentences per topic leading with conclusions and evidence, trimming small talk while never omitting distinct facts, numbers, stances, or action items."_s;
    return u"- 篇幅与详略：**大幅压缩、只留干货**。每个议题 2–4 句，先写结论和关键依据；删去开场白、寒暄、重复和过程细节；待办、风险和分歧用最短的列表写出；整体明显短于常规版本。但每个承载独立事实、数字、判断、立场或待办的要点都必须至少保留一次（可以变短，不能变少）；一个议题有 5 个及以上独立要点时，可以超过 2–4 句。"_s;
  // Gives the model a fixed path from context to next steps for each topic, so the extra length
  // comes from more substance instead of longer phrasing. As with the concise level, the result is
  // a single bullet without a closing line break.
  case DetailLevel::detailed:
    if (isEnglish(language))
      return u"- Depth & Detail: **Significantly fuller and thorough**. Expand each topic along Context → Core Judgement → Supporting Evidence → Examples/Data → Impact → Next Steps without dropping objections or risks."_s;
    return u"- 篇幅与详略：**显著加长、写透每一处**。每个议题按「背景/起因 → 核心判断 → 支撑论据 → 关键例子或数据 → 影响 → 下一步」展开；保留全部例子、数字、立场、异议和风险；长录音逐章展开；整体明显长于常规版本，绝不能写成简短摘要。"_s;
  }
  return {};
}

} // namespace tov
