#pragma once

#include "TovEngine/SyncRequest.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

namespace tov {

class ReplacementService;

// The state of the sheet that previews and applies one sync request. A plain value of the
// main thread; load() reads the store synchronously through the replacement service.
struct SyncPreviewState {
  SyncRequest request;
  QSet<QString> enabled;   // the arrow texts of the ticked rules
  QSet<QString> excluded;  // meetings the user unticked; never reset while the sheet is open
  QList<MeetingSyncPreview> previews;
  std::int64_t libraryHits = 0;

  // Ticks the rules that start on.
  void seedEnabled();
  // Previews and library hits of the chosen rules. On a store error both are emptied and
  // false comes back (the sheet reports "读取会议内容失败").
  [[nodiscard]] bool load(const ReplacementService& replacements);

  [[nodiscard]] bool isEnabled(const SyncRuleOption& option) const;
  void setEnabled(const SyncRuleOption& option, bool on);
  [[nodiscard]] bool isIncluded(const QString& meetingID) const;
  void setIncluded(const QString& meetingID, bool included);

  // The rules of the ticked options, in option order.
  [[nodiscard]] QList<ReplacementRule> chosenRules() const;
  // The previews of the meetings not unticked, in preview order.
  [[nodiscard]] QList<MeetingSyncPreview> selectedPreviews() const;
  [[nodiscard]] bool showsLibraryLine() const;
  [[nodiscard]] QString libraryLine() const;
  // The line shown instead of the meeting list when no meeting has a hit.
  [[nodiscard]] QString emptyText() const;
  [[nodiscard]] QString confirmTitle() const;
  [[nodiscard]] bool canConfirm() const;
};

// "纪要 2 处 · 转写 3 处": the parts of the plan with hits, joined by " · ".
[[nodiscard]] QString hitSummary(const MeetingSyncPlan& plan);

} // namespace tov
