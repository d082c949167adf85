/*
 * Turns the ticks of a sync sheet into previews, counts and button texts. seedEnabled() fills the
 * ticked rules, load() asks the replacement service for their hits, and the text and confirm
 * methods work from those results and the current ticks. Changing a rule's tick leaves previews
 * and libraryHits as they were, so load() has to run again after it. Unticking a meeting needs no
 * reload, because selectedPreviews() filters at each call.
 */
#include "ColloquayMac/Model/SyncPreviewState.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ReplacementService.h"

#include <exception>

namespace tov {

// Only adds: ids already ticked stay so, and options with equal ids share one tick.
void SyncPreviewState::seedEnabled() {
  for (const SyncRuleOption& option : request.options)
    if (option.defaultOn)
      enabled.insert(option.id());
}

bool SyncPreviewState::load(const ReplacementService& replacements) {
  const QList<ReplacementRule> rules = chosenRules();
  try {
    previews = replacements.previews(request, rules);
    libraryHits = replacements.libraryHitCount(request, rules);
    return true;
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "sync preview failed to load:" << describeError(error);
    // previews may already be assigned when libraryHitCount() throws; emptying both makes
    // canConfirm() false after a failed load.
    previews.clear();
    libraryHits = 0;
    return false;
  }
}

bool SyncPreviewState::isEnabled(const SyncRuleOption& option) const {
  return enabled.contains(option.id());
}

void SyncPreviewState::setEnabled(const SyncRuleOption& option, bool on) {
  if (on)
    enabled.insert(option.id());
  else
    enabled.remove(option.id());
}

bool SyncPreviewState::isIncluded(const QString& meetingID) const {
  // Exclusions are stored, not inclusions, so a meeting that first appears in a later load()
  // starts out included.
  return !excluded.contains(meetingID);
}

void SyncPreviewState::setIncluded(const QString& meetingID, bool included) {
  if (included)
    excluded.remove(meetingID);
  else
    excluded.insert(meetingID);
}

QList<ReplacementRule> SyncPreviewState::chosenRules() const {
  QList<ReplacementRule> rules;
  for (const SyncRuleOption& option : request.options)
    if (enabled.contains(option.id()))
      rules << option.rule;
  return rules;
}

QList<MeetingSyncPreview> SyncPreviewState::selectedPreviews() const {
  QList<MeetingSyncPreview> selected;
  for (const MeetingSyncPreview& preview : previews)
    if (!excluded.contains(preview.plan.meetingID))
      selected << preview;
  return selected;
}

bool SyncPreviewState::showsLibraryLine() const {
  return request.libraryProjectID.has_value() && !enabled.isEmpty();
}

QString SyncPreviewState::libraryLine() const {
  return localized("待办负责人 / 观点持有人 %lld 处", libraryHits);
}

QString SyncPreviewState::emptyText() const {
  if (enabled.isEmpty())
    return localized("请勾选要应用的规则");
  if (libraryHits > 0)
    return localized("没有会议需要替换");
  return localized("没有找到需要替换的地方");
}

QString SyncPreviewState::confirmTitle() const {
  // Counts meetings, not hits: three previews with one unticked give 2. With library hits alone
  // the title has no number, yet canConfirm() is true.
  const qsizetype count = selectedPreviews().size();
  return count > 0 ? localized("替换（%lld 场会议）", count) : localized("替换");
}

bool SyncPreviewState::canConfirm() const {
  return !selectedPreviews().isEmpty() || libraryHits > 0;
}

QString hitSummary(const MeetingSyncPlan& plan) {
  QStringList parts;
  if (plan.noteHits > 0)
    parts << localized("纪要 %lld 处", plan.noteHits);
  if (plan.segmentHits > 0)
    parts << localized("转写 %lld 处", plan.segmentHits);
  if (plan.outlineHits > 0)
    parts << localized("大纲 %lld 处", plan.outlineHits);
  return parts.join(QStringLiteral(" · "));
}

} // namespace tov
