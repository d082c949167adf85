#pragma once

#include <QString>

namespace tov::test {

enum class Diagrams { none, everyFourthTopic };

// A note of ordinary Markdown of about `characters` characters, as the notes service writes
// one: per topic a heading, a callout with a task inside, a paragraph with emphasis, a code
// span and a link, numbered items and bullets down to the third depth, task items, a quote, a
// table, a code block, a closing heading and paragraph, every third topic a rule and, unless
// told otherwise, every fourth a diagram. About one block per sixty characters; topics are
// numbered, so no two are alike.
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
      note += QStringLiteral("```mermaid\nflowchart LR\n  本季度%1 --> 第一台%1\n  下个季度%1 --> 第二台%1\n```\n\n")
                  .arg(n);
    note += QStringLiteral("### 小结\n\n"
                           "财务上限低于研发申请，差额主要来自两台 GPU 服务器；下次例会再议云上算力的方案。\n\n");
    if (topic % 3 == 0)
      note += QStringLiteral("---\n\n");
  }
  note.truncate(characters);
  return note;
}

} // namespace tov::test
