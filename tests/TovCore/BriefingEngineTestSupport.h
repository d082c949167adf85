#pragma once

// Meetings, options and replies shared by the notes engine suites.

#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingSource.h"
#include "tests/support/TestSupport.h"

#include <QString>

#include <algorithm>

namespace tov::test {

inline constexpr std::int64_t minuteMs = 60'000;

// With this output ceiling every part carries at most 4000 characters of speech.
inline constexpr std::int64_t smallCeiling = 2000;

// `characters` characters of one sentence repeated.
inline QString repeatedSentence(const QString& sentence, qsizetype characters) {
  QString text;
  while (text.size() < characters)
    text += sentence;
  text.truncate(characters);
  return text;
}

// A 45-minute meeting of nine five-minute entries of 1300 characters, three on each topic:
// under smallCeiling it is planned as three parts, one per topic.
inline QList<BriefingSourceSegment> threeTopicMeeting() {
  const QString topics[] = {
      QStringLiteral("财务给的上限比研发申请的少，差额主要来自两台服务器。"),
      QStringLiteral("采购分两步走，本季度先买一台，另一台放到下个季度。"),
      QStringLiteral("数据出境要走法务审批，至少需要六周，测试环境迁移要排期。"),
  };
  QList<BriefingSource::TranscriptEntry> entries;
  for (int i = 0; i < 9; ++i) {
    entries.append({i * 5 * minuteMs, (i + 1) * 5 * minuteMs,
                    i % 2 == 0 ? QStringLiteral("我") : QStringLiteral("对方"),
                    repeatedSentence(topics[i / 3], 1300)});
  }
  return BriefingSource::build(entries, {});
}

inline BriefingOptions notesOptions(NoteForm form, DetailLevel detail,
                                    OutputLanguage language = OutputLanguage::zhHans) {
  BriefingOptions options;
  options.form = form;
  options.detail = detail;
  options.modelName = QStringLiteral("test-model");
  options.outputLanguage = language;
  return options;
}

// The state as the store gives it back: no pending wait, no part awaiting repair, parts in
// index order.
inline BriefingJobState storedForm(BriefingJobState state) {
  state.retryDelay.reset();
  for (BriefingPartState& part : state.parts)
    part.awaitingRepair = false;
  std::stable_sort(state.parts.begin(), state.parts.end(),
                   [](const BriefingPartState& a, const BriefingPartState& b) {
                     return a.index < b.index;
                   });
  return state;
}

inline LLMCallResult reply(QString text, LLMUsage usage = {10, 20, 0, 30}) {
  return {std::move(text), FinishReason::stop(), false, usage, 0};
}

inline LLMCallResult cutReply(QString text, LLMUsage usage = {10, 20, 0, 30}) {
  return {std::move(text), FinishReason::length(), true, usage, 2};
}

// A part reply with the markers the prompts ask for.
inline QString markedReply(const QString& summary, const QString& body) {
  return QStringLiteral("<!-- colloquay-part-summary: ") + summary +
         QStringLiteral(" -->\n<!-- colloquay-part-body-start -->\n") + body +
         QStringLiteral("\n<!-- colloquay-part-body-end -->");
}

} // namespace tov::test
