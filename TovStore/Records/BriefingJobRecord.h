#pragma once

#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// A notes job as the notes runner stores it after every step: one "briefingJob" row and one
// "briefingPart" row per part, every value in a column of its own (no JSON), so that a job
// cut short by a quit is resumed from exactly where it stood.
namespace tov {

// What started a job: the runner when a meeting's transcription completed, or the user.
enum class BriefingTrigger { automatic, manual };

template <>
struct StoredCases<BriefingTrigger> {
  static constexpr std::array cases{StoredCase{BriefingTrigger::automatic, u"auto"},
                                    StoredCase{BriefingTrigger::manual, u"manual"}};
};

struct BriefingPartRecord {
  QString id;  // the job id, "-" and the index in decimal
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString jobID;
  std::int64_t index;  // the column name is an SQL keyword
  std::int64_t segmentStart;
  std::int64_t segmentEnd;
  std::int64_t startMs;
  std::int64_t endMs;
  QString sourceHash;
  std::int64_t sourceChars;
  BriefingPartStatus status;
  QString text;
  QString summary;
  QString finishReason;
  std::int64_t attempts;
  std::int64_t autoRetries;
  std::int64_t repairAttempts;
  std::int64_t outputChars;
  std::int64_t minimumOutputChars;
  std::int64_t targetOutputChars;
  PartQuality quality;
  std::int64_t groundingAnchors;
  std::int64_t groundingMatched;
  std::int64_t usagePrompt;
  std::int64_t usageCompletion;
  std::int64_t usageReasoning;
  std::int64_t usageTotal;
  QString error;  // empty when none

  // The row of `part` of job `jobID`, written at `now` by installation `deviceID`.
  [[nodiscard]] static BriefingPartRecord fromState(const BriefingPartState& part,
                                                    const QString& jobID, const QDateTime& now,
                                                    const QString& deviceID);
  // The part as the row holds it; `awaitingRepair` is never stored and reads false.
  [[nodiscard]] BriefingPartState partState() const;

  static constexpr const char* table = "briefingPart";
  static constexpr auto fields() {
    using R = BriefingPartRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"jobID", &R::jobID}, Field{"index", &R::index},
                   Field{"segmentStart", &R::segmentStart}, Field{"segmentEnd", &R::segmentEnd},
                   Field{"startMs", &R::startMs}, Field{"endMs", &R::endMs},
                   Field{"sourceHash", &R::sourceHash}, Field{"sourceChars", &R::sourceChars},
                   Field{"status", &R::status}, Field{"text", &R::text},
                   Field{"summary", &R::summary}, Field{"finishReason", &R::finishReason},
                   Field{"attempts", &R::attempts}, Field{"autoRetries", &R::autoRetries},
                   Field{"repairAttempts", &R::repairAttempts},
                   Field{"outputChars", &R::outputChars},
                   Field{"minimumOutputChars", &R::minimumOutputChars},
                   Field{"targetOutputChars", &R::targetOutputChars},
                   Field{"quality", &R::quality}, Field{"groundingAnchors", &R::groundingAnchors},
                   Field{"groundingMatched", &R::groundingMatched},
                   Field{"usagePrompt", &R::usagePrompt},
                   Field{"usageCompletion", &R::usageCompletion},
                   Field{"usageReasoning", &R::usageReasoning},
                   Field{"usageTotal", &R::usageTotal}, Field{"error", &R::error}});
  }
  friend bool operator==(const BriefingPartRecord&, const BriefingPartRecord&) = default;
};

struct BriefingJobRecord {
  QString id;
  QDateTime createdAt;  // the first save of the job
  QDateTime updatedAt;  // the latest save
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  QString providerConfigID;  // the language-model configuration
  QString modelName;
  NoteForm form;
  DetailLevel detailLevel;
  BriefingTrigger trigger;  // fixed by the first save
  std::int64_t pipelineVersion;
  QString sourceHash;
  std::int64_t sourceChars;
  std::int64_t durationMs;
  std::int64_t missingChunkCount;
  BriefingJobStatus status;
  QString stopReason;  // empty when none
  QString topicMap;
  ConsolidationStatus consolidationStatus;
  QString consolidationBody;
  std::int64_t consolidationAttempts;
  std::int64_t consolidationAutoRetries;
  QString consolidationError;
  std::int64_t usagePrompt;
  std::int64_t usageCompletion;
  std::int64_t usageReasoning;
  std::int64_t usageTotal;
  std::optional<QString> resultNoteVersionID;  // set only when the job's note is stored
  // The prompt customization, spread over three columns; NULL without one. Rows written
  // before prompt templates existed hold NULL here, as do those before output languages.
  std::optional<QString> promptName;
  std::optional<PromptMode> promptMode;
  std::optional<QString> promptText;
  std::optional<OutputLanguage> outputLanguage;
  std::optional<ResolvedOutputLanguage> resolvedLanguage;

  // Writes every column that `state` and its options decide. The others (the common
  // columns, meetingID, providerConfigID, trigger, resultNoteVersionID) are left as they are.
  void assignState(const BriefingJobState& state);

  // The job the row and its part rows hold, parts sorted by index (rows of equal index keep
  // their order). A prompt customization needs all three prompt columns; a NULL output
  // language reads as auto and a NULL resolved language as Chinese. `retryDelay` is never
  // stored and reads absent.
  [[nodiscard]] BriefingJobState jobState(QList<BriefingPartRecord> parts) const;

  static constexpr const char* table = "briefingJob";
  static constexpr auto fields() {
    using R = BriefingJobRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"meetingID", &R::meetingID},
                   Field{"providerConfigID", &R::providerConfigID},
                   Field{"modelName", &R::modelName}, Field{"form", &R::form},
                   Field{"detailLevel", &R::detailLevel}, Field{"trigger", &R::trigger},
                   Field{"pipelineVersion", &R::pipelineVersion},
                   Field{"sourceHash", &R::sourceHash}, Field{"sourceChars", &R::sourceChars},
                   Field{"durationMs", &R::durationMs},
                   Field{"missingChunkCount", &R::missingChunkCount},
                   Field{"status", &R::status}, Field{"stopReason", &R::stopReason},
                   Field{"topicMap", &R::topicMap},
                   Field{"consolidationStatus", &R::consolidationStatus},
                   Field{"consolidationBody", &R::consolidationBody},
                   Field{"consolidationAttempts", &R::consolidationAttempts},
                   Field{"consolidationAutoRetries", &R::consolidationAutoRetries},
                   Field{"consolidationError", &R::consolidationError},
                   Field{"usagePrompt", &R::usagePrompt},
                   Field{"usageCompletion", &R::usageCompletion},
                   Field{"usageReasoning", &R::usageReasoning},
                   Field{"usageTotal", &R::usageTotal},
                   Field{"resultNoteVersionID", &R::resultNoteVersionID},
                   Field{"promptName", &R::promptName}, Field{"promptMode", &R::promptMode},
                   Field{"promptText", &R::promptText},
                   Field{"outputLanguage", &R::outputLanguage},
                   Field{"resolvedLanguage", &R::resolvedLanguage}});
  }
  friend bool operator==(const BriefingJobRecord&, const BriefingJobRecord&) = default;
};

// A stored job as the store hands it back: the state with what its row says around it.
struct StoredBriefingJob {
  QString meetingID;
  QString providerConfigID;
  BriefingTrigger trigger;
  QDateTime createdAt;
  QDateTime updatedAt;
  BriefingJobState state;

  friend bool operator==(const StoredBriefingJob&, const StoredBriefingJob&) = default;
};

} // namespace tov
