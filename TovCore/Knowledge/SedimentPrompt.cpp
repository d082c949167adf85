/*
 * Builds the two messages that ask a model to extract people, to-dos, learning cards and hotwords
 * from a note as one JSON object. request() writes the meeting title, the fixed text of rules()
 * and then the note into the user message, and pairs it with the text of system().
 */
#include "TovCore/Knowledge/SedimentPrompt.h"

namespace tov::SedimentPrompt {

namespace {

// The rules and the JSON shape, each line ending in a line feed; the note follows.
QString rules() {
  // This text must agree with the code that reads the reply. The outer keys are among
  // SedimentResponseParser::knownKeys, and an object holding none of those is rejected. The limit
  // of 8 per group equals SedimentNormalizer::maxPerGroup, and "=>" is a separator that
  // parseCorrection() accepts. Change both sides together. The closing line announces the note, so
  // nothing may be added after it.
  return QStringLiteral(
      "总规则：\n"
      "- 只根据纪要原文提取，不要编造。\n"
      "- 人员建议、待办、学习卡片、转写热词都在一个 JSON 里输出。\n"
      "- 没有明确依据的内容不要输出；闲聊、寒暄、无意义口头禅不要沉淀。\n"
      "- 每组最多 8 条，宁缺毋滥。\n"
      "- 人员建议只输出适合维护为人员资料的姓名、称呼、角色、组织或职责线索。\n"
      "- 待办只输出明确可执行事项。没有动作、责任或后续处理含义的句子不要写成待办。\n"
      "- 学习卡片只输出可复用的概念、机制、案例、问答、追问或观点；不要把普通段落摘要拆成卡片。\n"
      "- 当卡片 type 为「观点」时，必须在 holder 字段标出这是谁的观点（用纪要里出现的姓名或称呼）；无法判断是谁说的就不要标成观点，可改成概念或机制。\n"
      "- 转写热词只输出后续录音里可能复现、且容易转写错的专名、术语或标准写法。\n"
      "- 纠错建议写成「错误写法 => 标准写法」，只在纪要里能看出转写写错时输出。\n"
      "- 若纪要正文主要为英文，提炼出的 role、organization、note、task、subtasks、title、summary、reusableLine、tags 等文本内容同样使用英文，JSON 字段名与 learningCards[].type 枚举值仍从「概念/机制/案例/问答/追问/观点」中选择。\n"
      "- 不要输出 Markdown、代码块或解释文字，只输出合法 JSON。\n"
      "\n"
      "待办拆分步骤规则（subtasks 字段固定生效，不要省略）：\n"
      "- 每个 task 都尝试拆出 2-5 条 subtasks；只有任务本身是单一原子动作时才允许空数组。\n"
      "- 每条 subtask 是具体可勾选完成的小动作（动词开头，短句，不超过 20 字），不要重复 task 本身。\n"
      "- subtasks 应来自纪要原文里能找到依据的拆分，不要凭空发明工序。\n"
      "- 按执行先后排列；不要在 subtask 里重复 owner、due、sourceTime。\n"
      "\n"
      "JSON 结构：\n"
      "{\n"
      "  \"people\": [\n"
      "    {\"name\": \"姓名或最明确称呼\", \"aliases\": [\"常用称呼\"], \"role\": \"角色/职责\", \"organization\": \"组织/部门/公司\",\n"
      "     \"note\": \"为什么值得入库或需要补充什么\", \"evidence\": [\"纪要中的依据短句\"]}\n"
      "  ],\n"
      "  \"todos\": [\n"
      "    {\"task\": \"具体行动\", \"owner\": \"责任人；无法判断留空字符串\", \"due\": \"截止时间；无法判断留空字符串\",\n"
      "     \"sourceTime\": \"如 12:34；没有则空\", \"note\": \"依据或补充说明\", \"subtasks\": [\"拆分步骤\"]}\n"
      "  ],\n"
      "  \"learningCards\": [\n"
      "    {\"type\": \"概念/机制/案例/问答/追问/观点\", \"title\": \"卡片标题\", \"summary\": \"可独立复用的解释或摘要\",\n"
      "     \"holder\": \"仅 type=观点 时填持有人；否则留空\", \"sourceTime\": \"如 12:34；没有则空\", \"tags\": [\"标签\"],\n"
      "     \"reusableLine\": \"可复用句；没有则空\"}\n"
      "  ],\n"
      "  \"hotwords\": {\n"
      "    \"brands\": [\"品牌/机构\"], \"projects\": [\"项目/产品/系统\"], \"terms\": [\"行业术语\"],\n"
      "    \"corrections\": [\"错误写法 => 标准写法\"], \"other\": [\"其他专有名词\"]\n"
      "  }\n"
      "}\n"
      "\n"
      "纪要正文：\n"  );
}

} // namespace

QString system() {
  return QStringLiteral("你是 Colloquay 的纪要沉淀助手。你只根据当前纪要提炼结构化信息对象，输出合法 "
                        "JSON，不编造，不泄露或要求任何配置。");
}

LLMRequest request(QStringView noteBody, QStringView meetingTitle) {
  // The title and note are appended, not substituted for placeholders, so a "%1" inside either
  // stays literal.
  QString user = QStringLiteral("请从下面这篇会议纪要中一次性提炼可沉淀信息。\n\n会议：");
  user += meetingTitle;
  user += QStringLiteral("\n\n");
  user += rules();
  user += noteBody;
  return LLMRequest{{LLMMessage::system(system()), LLMMessage::user(std::move(user))},
                    maxOutputTokens,
                    ThinkingMode::off};
}

} // namespace tov::SedimentPrompt
