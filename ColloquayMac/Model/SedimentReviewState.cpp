/*
 * Derives what the knowledge tab shows from the latest sediment value and the user's own input:
 * picked group, ticks, edits and a queued request. Results are computed on each call, so a new
 * sediment value takes effect at once. The status line and the header control ask isQueued() first
 * and status() after it, while the item lists start from shownGroup(). Ticks and edits are keyed
 * by candidate id and therefore outlive the replacement of the sediment value.
 */
#include "ColloquayMac/Model/SedimentReviewState.h"

#include "TovCore/Support/Localized.h"

#include <QCoreApplication>

#include <algorithm>

namespace tov {

QString rawValue(ReviewGroup group) {
  switch (group) {
  case ReviewGroup::person:
    return QStringLiteral("person");
  case ReviewGroup::todo:
    return QStringLiteral("todo");
  case ReviewGroup::card:
    return QStringLiteral("card");
  case ReviewGroup::word:
    return QStringLiteral("word");
  }
  return {};
}

std::optional<ReviewGroup> reviewGroupFrom(QStringView value) {
  for (const ReviewGroup group : allReviewGroups)
    if (rawValue(group) == value)
      return group;
  return std::nullopt;
}

QString title(ReviewGroup group) {
  switch (group) {
  case ReviewGroup::person:
    // The last argument tells translators what the single character stands for. It is part of the
    // lookup key, so changing it detaches existing translations.
    return QCoreApplication::translate("Colloquay", "人", "沉淀审阅分组：人员");
  case ReviewGroup::todo:
    return QCoreApplication::translate("Colloquay", "事", "沉淀审阅分组：待办");
  case ReviewGroup::card:
    return QCoreApplication::translate("Colloquay", "知", "沉淀审阅分组：学习卡");
  case ReviewGroup::word:
    return QCoreApplication::translate("Colloquay", "词", "沉淀审阅分组：热词与纠错");
  }
  return {};
}

ReviewGroup reviewGroup(SedimentGroup kind) {
  switch (kind) {
  case SedimentGroup::person:
    return ReviewGroup::person;
  case SedimentGroup::todo:
    return ReviewGroup::todo;
  case SedimentGroup::card:
    return ReviewGroup::card;
  case SedimentGroup::hotword:
  case SedimentGroup::correction:
    return ReviewGroup::word;
  }
  return ReviewGroup::person;
}

QString acceptTitle(ReviewGroup group, qint64 count) {
  switch (group) {
  case ReviewGroup::todo:
    return localized("加入待办（%lld）", count);
  case ReviewGroup::card:
    return localized("加入卡片库（%lld）", count);
  case ReviewGroup::word:
    return localized("加入热词库（%lld）", count);
  case ReviewGroup::person:
    return {};
  }
  return {};
}

QStringList idsOf(const QList<SedimentCandidateRecord>& candidates) {
  QStringList ids;
  for (const SedimentCandidateRecord& candidate : candidates)
    ids << candidate.id;
  return ids;
}

// The order of the checks decides. A running job hides everything else, and pending candidates
// come before a failure: a failed job with 3 candidates pending gives awaitingReview with 3, and
// extractionFailed only once none is left.
SedimentStatus SedimentReviewState::status() const {
  const std::optional<SedimentJobRecord> job =
      sediment ? sediment->job : std::optional<SedimentJobRecord>();
  if (job && job->status == SedimentJobStatus::running)
    return {SedimentStatusKind::extracting};
  int pending = 0;
  for (const ReviewGroup group : allReviewGroups)
    pending += pendingCount(group);
  if (pending > 0)
    return {SedimentStatusKind::awaitingReview, pending};
  if (job && job->status == SedimentJobStatus::failed)
    return {SedimentStatusKind::extractionFailed, 0, lastErrorText()};
  if (!job)
    return {hasNote ? SedimentStatusKind::readyToExtract : SedimentStatusKind::waitingForNote};
  // `sediment` is set here, because the job found above can only have come from it.
  if (sediment->candidates.isEmpty())
    return {SedimentStatusKind::nothingFound};
  return {SedimentStatusKind::allReviewed};
}

// Asks the job itself, not status(), which reports awaitingReview while a failed job still has
// pending candidates.
bool SedimentReviewState::isFailed() const {
  return sediment && sediment->job && sediment->job->status == SedimentJobStatus::failed;
}

// Gives the general text even when there is no job or it has not failed, so a result here does not
// prove a failure.
QString SedimentReviewState::lastErrorText() const {
  if (sediment && sediment->job && !sediment->job->lastError.isEmpty())
    return sediment->job->lastError;
  return localized("提取失败");
}

int SedimentReviewState::pendingCount(ReviewGroup group) const {
  if (!sediment)
    return 0;
  return static_cast<int>(std::count_if(
      sediment->candidates.begin(), sediment->candidates.end(),
      [group](const SedimentCandidateRecord& candidate) {
        return candidate.status == CandidateStatus::pending && reviewGroup(candidate.kind) == group;
      }));
}

std::optional<QDateTime> SedimentReviewState::jobUpdatedAt() const {
  if (sediment && sediment->job)
    return sediment->job->updatedAt;
  return std::nullopt;
}

// A request made at a baseline of 10:00 stops counting as queued once the job's updatedAt differs,
// say 10:05, even though `queued` is still true. Before a first extraction both times are empty
// and compare equal, so the request stays queued until a job appears.
bool SedimentReviewState::isQueued() const {
  if (!queued)
    return false;
  // A running job ends the wait even if its updatedAt still equals the baseline.
  if (sediment && sediment->job && sediment->job->status == SedimentJobStatus::running)
    return false;
  return jobUpdatedAt() == queuedBaseline;
}

ReviewGroup SedimentReviewState::shownGroup() const {
  if (group && pendingCount(*group) > 0)
    return *group;
  for (const ReviewGroup candidate : allReviewGroups)
    if (pendingCount(candidate) > 0)
      return candidate;
  return ReviewGroup::person;
}

QList<SedimentCandidateRecord> SedimentReviewState::shownItems() const {
  QList<SedimentCandidateRecord> items;
  if (!sediment)
    return items;
  const ReviewGroup shown = shownGroup();
  for (const SedimentCandidateRecord& candidate : sediment->candidates)
    if (candidate.status == CandidateStatus::pending && reviewGroup(candidate.kind) == shown)
      items << candidate;
  return items;
}

// Together with untickedItems() this splits the shown items in two, with no candidate in both.
// Candidates of other groups are in neither, even if they are unticked.
QList<SedimentCandidateRecord> SedimentReviewState::tickedItems() const {
  QList<SedimentCandidateRecord> items = shownItems();
  items.removeIf([this](const SedimentCandidateRecord& c) { return unchecked.contains(c.id); });
  return items;
}

QList<SedimentCandidateRecord> SedimentReviewState::untickedItems() const {
  QList<SedimentCandidateRecord> items = shownItems();
  items.removeIf([this](const SedimentCandidateRecord& c) { return !unchecked.contains(c.id); });
  return items;
}

QString SedimentReviewState::statusLine() const {
  // Comes before status(), which does not know of the request and would still describe the
  // previous result.
  if (isQueued())
    return localized("排队中…");
  const SedimentStatus current = status();
  switch (current.kind) {
  case SedimentStatusKind::waitingForNote:
    return localized("纪要生成后可提取沉淀");
  case SedimentStatusKind::readyToExtract:
    return localized("还没有提取沉淀");
  case SedimentStatusKind::extracting:
    return localized("正在提取沉淀…");
  case SedimentStatusKind::extractionFailed:
    return localized("提取失败：%@", current.message);
  case SedimentStatusKind::awaitingReview: {
    if (!isFailed())
      return localized("还有 %lld 条待审阅", current.count);
    // The count and the text fill different placeholder kinds of one string.
    return localized("还有 %lld 条待审阅 · 上次提取失败：%@", current.count)
        .replace(QStringLiteral("%@"), lastErrorText());
  }
  case SedimentStatusKind::allReviewed:
    return localized("本场沉淀已全部处理");
  case SedimentStatusKind::nothingFound:
    return localized("没有提取到可沉淀的内容");
  }
  return {};
}

SedimentHeaderControl SedimentReviewState::headerControl() const {
  if (isQueued())
    return SedimentHeaderControl::queuedButton;
  switch (status().kind) {
  case SedimentStatusKind::waitingForNote:
    return SedimentHeaderControl::none;
  case SedimentStatusKind::readyToExtract:
    return SedimentHeaderControl::extractButton;
  case SedimentStatusKind::extracting:
    return SedimentHeaderControl::spinner;
  // These states all offer another run. A failed job makes it a retry, also when candidates are
  // still pending and the state is awaitingReview.
  case SedimentStatusKind::extractionFailed:
  case SedimentStatusKind::awaitingReview:
  case SedimentStatusKind::allReviewed:
  case SedimentStatusKind::nothingFound:
    return isFailed() ? SedimentHeaderControl::retryButton
                      : SedimentHeaderControl::reextractButton;
  }
  return SedimentHeaderControl::none;
}

QString SedimentReviewState::pickerLabel(ReviewGroup group) const {
  return title(group) + u' ' + QString::number(pendingCount(group));
}

// Only unticked ids are stored, so a candidate seen for the first time is ticked.
bool SedimentReviewState::isChecked(const QString& candidateID) const {
  return !unchecked.contains(candidateID);
}

void SedimentReviewState::setChecked(const QString& candidateID, bool checked) {
  if (checked)
    unchecked.remove(candidateID);
  else
    unchecked.insert(candidateID);
}

// An edit replaces the stored payload as a whole; the two are not merged by field.
SedimentPayload SedimentReviewState::payload(const SedimentCandidateRecord& candidate) const {
  const auto edit = edits.constFind(candidate.id);
  return edit != edits.constEnd() ? *edit : candidate.payload;
}

// Candidates without an edit are absent from the result, rather than present with their stored
// payload as payload() would give it.
QHash<QString, SedimentPayload> SedimentReviewState::editsOf(
    const QList<SedimentCandidateRecord>& candidates) const {
  QHash<QString, SedimentPayload> chosen;
  for (const SedimentCandidateRecord& candidate : candidates) {
    const auto edit = edits.constFind(candidate.id);
    if (edit != edits.constEnd())
      chosen.insert(candidate.id, *edit);
  }
  return chosen;
}

QList<PersonRecord> SedimentReviewState::matches(const SedimentCandidateRecord& candidate) const {
  QList<PersonRecord> found;
  if (!sediment)
    return found;
  // Going through the people, not the matched ids, leaves out ids that have no person in the
  // current list.
  for (const PersonRecord& person : sediment->people)
    if (candidate.matchedPersonIDs.contains(person.id))
      found << person;
  return found;
}

} // namespace tov
