#pragma once

#include "TovCore/Knowledge/SedimentPayload.h"
#include "TovStore/Values/MeetingSediment.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tov {

// The four groups of the knowledge tab's picker; hotwords and corrections share "word".
enum class ReviewGroup { person, todo, card, word };

inline constexpr std::array allReviewGroups{ReviewGroup::person, ReviewGroup::todo,
                                            ReviewGroup::card, ReviewGroup::word};

[[nodiscard]] QString rawValue(ReviewGroup group);
[[nodiscard]] std::optional<ReviewGroup> reviewGroupFrom(QStringView rawValue);
// "人", "事", "知", "词".
[[nodiscard]] QString title(ReviewGroup group);
[[nodiscard]] ReviewGroup reviewGroup(SedimentGroup kind);
// The accept button of a group: "加入待办（%lld）" and so on; empty for people.
[[nodiscard]] QString acceptTitle(ReviewGroup group, qint64 count);

// Where a meeting's extraction stands, derived from the tab's state on every use.
enum class SedimentStatusKind {
  extracting,
  awaitingReview,
  extractionFailed,
  readyToExtract,
  waitingForNote,
  nothingFound,
  allReviewed,
};

struct SedimentStatus {
  SedimentStatusKind kind;
  int count = 0;    // awaitingReview: the pending candidates
  QString message;  // extractionFailed: the job's error, or "提取失败"

  friend bool operator==(const SedimentStatus&, const SedimentStatus&) = default;
};

// What stands at the right of the status line.
enum class SedimentHeaderControl { queuedButton, none, extractButton, spinner, retryButton,
                                   reextractButton };

// The state of one meeting's knowledge tab and everything derived from it. A plain value,
// read and written on the main thread. `unchecked` and `edits` are keyed by candidate id and
// never cleared: entries of candidates no longer pending are simply never read.
struct SedimentReviewState {
  std::optional<MeetingSediment> sediment;  // the latest value of the change stream
  bool hasNote = false;
  std::optional<ReviewGroup> group;  // last picked
  QSet<QString> unchecked;
  QHash<QString, SedimentPayload> edits;
  bool queued = false;
  std::optional<QDateTime> queuedBaseline;  // the job's updatedAt when queued was set

  [[nodiscard]] SedimentStatus status() const;
  [[nodiscard]] bool isFailed() const;
  [[nodiscard]] QString lastErrorText() const;
  [[nodiscard]] int pendingCount(ReviewGroup group) const;
  // Queued until the runner first touches the job row after the request.
  [[nodiscard]] bool isQueued() const;
  [[nodiscard]] std::optional<QDateTime> jobUpdatedAt() const;
  // The picked group while it has pending candidates, else the first that has, else person.
  [[nodiscard]] ReviewGroup shownGroup() const;
  // Pending candidates of the shown group, in the store's order.
  [[nodiscard]] QList<SedimentCandidateRecord> shownItems() const;
  [[nodiscard]] QList<SedimentCandidateRecord> tickedItems() const;
  [[nodiscard]] QList<SedimentCandidateRecord> untickedItems() const;
  [[nodiscard]] QString statusLine() const;
  // Orange while the job failed, dimmed otherwise.
  [[nodiscard]] bool statusLineIsWarning() const { return isFailed(); }
  [[nodiscard]] SedimentHeaderControl headerControl() const;
  // "人 2".
  [[nodiscard]] QString pickerLabel(ReviewGroup group) const;

  [[nodiscard]] bool isChecked(const QString& candidateID) const;
  void setChecked(const QString& candidateID, bool checked);
  // The edit of the candidate when there is one, else its stored payload.
  [[nodiscard]] SedimentPayload payload(const SedimentCandidateRecord& candidate) const;
  // The edits among these candidates.
  [[nodiscard]] QHash<QString, SedimentPayload> editsOf(
      const QList<SedimentCandidateRecord>& candidates) const;
  // The project's people the store matched to a person candidate, in the people's order.
  [[nodiscard]] QList<PersonRecord> matches(const SedimentCandidateRecord& candidate) const;
};

[[nodiscard]] QStringList idsOf(const QList<SedimentCandidateRecord>& candidates);

} // namespace tov
