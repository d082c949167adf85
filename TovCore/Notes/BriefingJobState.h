#pragma once

#include "TovCore/Notes/BriefingOptions.h"
#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/StoredText.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

enum class BriefingJobStatus { pending, running, partial, cancelled, failed, completed };
enum class BriefingPartStatus { pending, running, complete, partial, failed };
// underDetailed: shorter than the policy's floor; underGrounded: keeps too few anchors.
enum class PartQuality { pending, ok, underDetailed, underGrounded };
// notNeeded: the detailed form, or a job of one part.
enum class ConsolidationStatus { notNeeded, pending, running, complete, failed };

template <>
struct StoredCases<BriefingJobStatus> {
  static constexpr std::array cases{StoredCase{BriefingJobStatus::pending, u"pending"},
                                    StoredCase{BriefingJobStatus::running, u"running"},
                                    StoredCase{BriefingJobStatus::partial, u"partial"},
                                    StoredCase{BriefingJobStatus::cancelled, u"cancelled"},
                                    StoredCase{BriefingJobStatus::failed, u"failed"},
                                    StoredCase{BriefingJobStatus::completed, u"completed"}};
};
template <>
struct StoredCases<BriefingPartStatus> {
  static constexpr std::array cases{StoredCase{BriefingPartStatus::pending, u"pending"},
                                    StoredCase{BriefingPartStatus::running, u"running"},
                                    StoredCase{BriefingPartStatus::complete, u"complete"},
                                    StoredCase{BriefingPartStatus::partial, u"partial"},
                                    StoredCase{BriefingPartStatus::failed, u"failed"}};
};
template <>
struct StoredCases<PartQuality> {
  static constexpr std::array cases{StoredCase{PartQuality::pending, u"pending"},
                                    StoredCase{PartQuality::ok, u"ok"},
                                    StoredCase{PartQuality::underDetailed, u"underDetailed"},
                                    StoredCase{PartQuality::underGrounded, u"underGrounded"}};
};
template <>
struct StoredCases<ConsolidationStatus> {
  static constexpr std::array cases{StoredCase{ConsolidationStatus::notNeeded, u"notNeeded"},
                                    StoredCase{ConsolidationStatus::pending, u"pending"},
                                    StoredCase{ConsolidationStatus::running, u"running"},
                                    StoredCase{ConsolidationStatus::complete, u"complete"},
                                    StoredCase{ConsolidationStatus::failed, u"failed"}};
};

// One part (internal time window) of a notes job and the progress of writing it. Empty
// texts mean "none". Stored column by column; `awaitingRepair` is not stored.
struct BriefingPartState {
  std::int64_t index = 0;  // from 0; the user sees index + 1
  std::int64_t segmentStart = 0;
  std::int64_t segmentEnd = 0;  // inclusive
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  QString sourceHash;  // of the part's rendered source
  std::int64_t sourceChars = 0;  // the plan's `chars`
  BriefingPartStatus status = BriefingPartStatus::pending;
  QString text;          // Markdown body
  QString summary;
  QString finishReason;  // "stop", "length" or the provider's own reason
  std::int64_t attempts = 0;
  std::int64_t autoRetries = 0;  // reset when the user continues a stopped job
  std::int64_t repairAttempts = 0;
  std::int64_t outputChars = 0;
  std::int64_t minimumOutputChars = 0;
  std::int64_t targetOutputChars = 0;
  PartQuality quality = PartQuality::pending;
  std::int64_t groundingAnchors = 0;
  std::int64_t groundingMatched = 0;
  LLMUsage usage;
  QString error;  // last failure: a provider message or a CoreMessage text
  bool awaitingRepair = false;

  BriefingPartState() = default;
  // A freshly planned (or freshly read) part: every other field at its default.
  BriefingPartState(std::int64_t index, std::int64_t segmentStart, std::int64_t segmentEnd,
                    std::int64_t startMs, std::int64_t endMs, QString sourceHash,
                    std::int64_t sourceChars);

  friend bool operator==(const BriefingPartState&, const BriefingPartState&) = default;
};

// One notes job. A value: every engine step returns a changed copy, which the runner
// stores. Empty texts mean "none". `retryDelay` is not stored.
struct BriefingJobState {
  QString id;
  std::int64_t pipelineVersion = 0;  // new jobs are planned with 1
  BriefingOptions options;
  ResolvedOutputLanguage resolvedLanguage = ResolvedOutputLanguage::zhHans;
  QString sourceHash;  // 16 lower-case hex digits of the whole rendered source
  std::int64_t sourceChars = 0;
  std::int64_t durationMs = 0;
  std::int64_t missingChunkCount = 0;
  BriefingJobStatus status = BriefingJobStatus::pending;
  QString stopReason;  // user-facing; empty while running and once completed
  QString topicMap;
  ConsolidationStatus consolidationStatus = ConsolidationStatus::notNeeded;
  QString consolidationBody;
  std::int64_t consolidationAttempts = 0;
  std::int64_t consolidationAutoRetries = 0;
  QString consolidationError;
  QList<BriefingPartState> parts;  // in `index` order
  LLMUsage usage;
  std::optional<double> retryDelay;  // seconds before the next automatic retry

  BriefingJobState() = default;
  // A job as planned (or as read back before its progress is restored): pending, no stop
  // reason, no consolidation progress, zero usage, no retry scheduled.
  BriefingJobState(QString id, std::int64_t pipelineVersion, BriefingOptions options,
                   ResolvedOutputLanguage resolvedLanguage, QString sourceHash,
                   std::int64_t sourceChars, std::int64_t durationMs,
                   std::int64_t missingChunkCount, QList<BriefingPartState> parts,
                   ConsolidationStatus consolidationStatus, QString topicMap);

  // Parts whose status is complete; partial parts do not count.
  [[nodiscard]] std::int64_t completedPartCount() const;
  // Whether some part's quality is underDetailed.
  [[nodiscard]] bool hasUnderDetailedPart() const;

  friend bool operator==(const BriefingJobState&, const BriefingJobState&) = default;
};

} // namespace tov
