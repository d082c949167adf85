#pragma once

// Notes jobs and outlines filled with distinct values, for the notes and outline store tests.

#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Outline/OutlineState.h"

#include <QString>
#include <QStringList>

namespace tov::test {

// A part whose every field differs from its default and from the other parts' fields.
inline BriefingPartState samplePart(std::int64_t index) {
  const std::int64_t n = index + 1;
  BriefingPartState part(index, 10 * n, 10 * n + 9, 60000 * n, 60000 * n + 59999,
                         QStringLiteral("%1").arg(n, 16, 16, QLatin1Char('0')), 1000 * n);
  part.status = BriefingPartStatus::partial;
  part.text = QStringLiteral("## 第 %1 部分\n- 结论 / 下一步\n").arg(n);
  part.summary = QStringLiteral("摘要 %1").arg(n);
  part.finishReason = QStringLiteral("length");
  part.attempts = 2 * n;
  part.autoRetries = 3 * n;
  part.repairAttempts = 4 * n;
  part.outputChars = 500 * n;
  part.minimumOutputChars = 300 * n;
  part.targetOutputChars = 600 * n;
  part.quality = PartQuality::underGrounded;
  part.groundingAnchors = 7 * n;
  part.groundingMatched = 5 * n;
  part.usage = {.prompt = 1000 * n, .completion = 200 * n, .reasoning = 30 * n,
                .total = 1230 * n};
  part.error = QStringLiteral("请求超时 %1").arg(n);
  part.awaitingRepair = index % 2 == 0;  // never stored
  return part;
}

// A job of `partCount` parts with every field set, a prompt customization and a retry delay.
inline BriefingJobState sampleJobState(const QString& id, int partCount) {
  QList<BriefingPartState> parts;
  for (int index = 0; index < partCount; ++index)
    parts << samplePart(index);
  BriefingOptions options{.form = NoteForm::detailed,
                          .detail = DetailLevel::concise,
                          .modelName = QStringLiteral("model/large"),
                          .prompt = PromptCustomization{.name = QStringLiteral("周会模板"),
                                                        .mode = PromptMode::replace,
                                                        .text = QStringLiteral("只写结论")},
                          .outputLanguage = OutputLanguage::english};
  BriefingJobState state(id, 3, std::move(options), ResolvedOutputLanguage::english,
                         QStringLiteral("00ff00ff00ff00ff"), 123456, 5400000, 2, std::move(parts),
                         ConsolidationStatus::running, QStringLiteral("1. 预算\n2. 招聘"));
  state.status = BriefingJobStatus::running;
  state.stopReason = QStringLiteral("等待重试");
  state.consolidationBody = QStringLiteral("# 汇总");
  state.consolidationAttempts = 4;
  state.consolidationAutoRetries = 1;
  state.consolidationError = QStringLiteral("输出被截断");
  state.usage = {.prompt = 90000, .completion = 8000, .reasoning = 700, .total = 98700};
  state.retryDelay = 12.5;  // never stored
  return state;
}

// `state` as a store reads it back: the two fields that are never stored at their defaults.
inline BriefingJobState asStored(BriefingJobState state) {
  state.retryDelay.reset();
  for (BriefingPartState& part : state.parts)
    part.awaitingRepair = false;
  return state;
}

// An outline of `nodeCount` nodes; odd nodes have no anchor, node 0 has no children.
inline OutlineState sampleOutline(int nodeCount, const QString& tag = QStringLiteral("A")) {
  OutlineState state;
  for (int i = 0; i < nodeCount; ++i) {
    QStringList children;
    for (int c = 0; c < i % 4; ++c)
      children << QStringLiteral("%1 要点 %2/%3").arg(tag).arg(i).arg(c);
    state.nodes.append(OutlineNode{
        .id = QStringLiteral("on-%1%2").arg(tag).arg(i, 15, 16, QLatin1Char('0')),
        .title = QStringLiteral("%1 议题 %2").arg(tag).arg(i),
        .anchorMs = i % 2 == 0 ? std::optional<std::int64_t>(i * 60000) : std::nullopt,
        .children = children});
    state.processedSegmentIDs.insert(QStringLiteral("SEG-%1-%2").arg(tag).arg(i));
  }
  state.memory = QStringLiteral("%1：已讨论 %2 个议题").arg(tag).arg(nodeCount);
  state.resolvedLanguage = ResolvedOutputLanguage::zhHans;
  return state;
}

} // namespace tov::test
