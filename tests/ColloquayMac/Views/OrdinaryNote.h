#pragma once

#include <QString>

namespace tov::test {

enum class Diagrams { none, everyFourthTopic };

// The diagram of a topic as the notes service draws them: a flow with a decision, a
// sequence of who said what, a mind map or states, in turn, with the topic's number in its
// labels, so that no two are alike.
inline QString ordinaryDiagram(int topic) {
  const QString n = QString::number(topic);
  switch (topic / 4 % 4) {
  case 0:
    return QStringLiteral("flowchart TD\n"
                          "  A%1[财务上限 120 万] --> B%1{研发申请 150 万}\n"
                          "  B%1 -->|差额 30 万| C%1[两台 GPU 服务器]\n"
                          "  C%1 --> D%1[本季度采购第一台]\n"
                          "  C%1 --> E%1[下季度再议第二台]\n"
                          "  E%1 -.-> F%1[云上算力对比表]\n")
        .arg(n);
  case 1:
    return QStringLiteral("sequenceDiagram\n"
                          "  participant 张伟\n"
                          "  participant 李娜\n"
                          "  participant 供应商%1\n"
                          "  张伟->>李娜: 第 %1 期预算能否覆盖两台?\n"
                          "  李娜-->>张伟: 只够一台，折扣至少九折\n"
                          "  李娜->>供应商%1: 请确认交期与折扣\n"
                          "  供应商%1-->>李娜: 下周五前回复\n")
        .arg(n);
  case 2:
    return QStringLiteral("mindmap\n"
                          "  root((第 %1 期采购))\n"
                          "    预算\n"
                          "      财务上限\n"
                          "      研发申请\n"
                          "    服务器\n"
                          "      第一台\n"
                          "      第二台\n"
                          "    风险\n"
                          "      数据出境审批\n")
        .arg(n);
  default:
    return QStringLiteral("stateDiagram-v2\n"
                          "  [*] --> 待审%1\n"
                          "  待审%1 --> 财务复核: 提交需求清单\n"
                          "  财务复核 --> 已批准: 九折以内\n"
                          "  财务复核 --> 延后: 超出上限\n"
                          "  已批准 --> [*]\n")
        .arg(n);
  }
}

// A note of ordinary Markdown of about `characters` characters, as the notes service writes
// one: per topic a heading, a callout with a task inside, a paragraph with emphasis, a code
// span and a link, numbered items and bullets down to the third depth, task items, a quote, a
// table, a code block, a closing heading and paragraph, every third topic a rule and, unless
// told otherwise, every fourth a diagram (ordinaryDiagram). About one block per sixty
// characters, and one diagram per sixty blocks; topics are numbered, so no two are alike.
inline QString ordinaryNote(qsizetype characters, Diagrams diagrams = Diagrams::everyFourthTopic) {
  QString note;
  note.reserve(characters + 2'000);
  for (int topic = 1; note.size() < characters; ++topic) {
    const QString n = QString::number(topic);
    note += QStringLiteral("## 议题 %1：预算与采购排期\n\n").arg(n);
    note += QStringLiteral("> [!abstract] 摘要 %1\n"
                           "> 预算差额来自两台服务器，采购分两步；数据出境审批至少六周。\n"
                           ">\n"
                           "> - [ ] 张伟 下周五前提交云上算力对比表\n\n")
                .arg(n);
    note += QStringLiteral("团队回顾了第 %1 周的进展：**交付计划**按原定节奏推进，`排期` 需要在周五前确认。"
                           "The vendor asked for a *second* review of the plan, see the "
                           "[minutes](https://example.com/minutes/%1) for the details.\n\n")
                .arg(n);
    note += QStringLiteral("1. 本季度先采购第一台\n"
                           "2. 第二台放到下个季度\n"
                           "   - 需供应商确认交期\n"
                           "      - 折扣另谈，目标九折\n"
                           "- [ ] 事项：整理第 %1 期的需求清单\n"
                           "- [x] 事项：确认预算上限\n\n")
                .arg(n);
    note += QStringLiteral("> 李娜：“折扣至少要谈到九折，否则第二台延后。”\n\n");
    note += QStringLiteral("| 项目 | 财务上限 | 研发申请 |\n"
                           "| :--- | ---: | :---: |\n"
                           "| 服务器 | 120 万 | 150 万 |\n"
                           "| 云上算力 | 待定 | 30 万 |\n\n");
    note += QStringLiteral("```yaml\ngpu: 2\nregion: cn-east\nbudget: %1\n```\n\n").arg(n);
    if (diagrams == Diagrams::everyFourthTopic && topic % 4 == 0)
      note += QStringLiteral("```mermaid\n") + ordinaryDiagram(topic) + QStringLiteral("```\n\n");
    note += QStringLiteral("### 小结\n\n"
                           "财务上限低于研发申请，差额主要来自两台 GPU 服务器；下次例会再议云上算力的方案。\n\n");
    if (topic % 3 == 0)
      note += QStringLiteral("---\n\n");
  }
  note.truncate(characters);
  return note;
}

} // namespace tov::test
