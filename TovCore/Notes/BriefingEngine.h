#pragma once

#include "TovCore/Notes/BriefingContext.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Notes/BriefingSourceSegment.h"
#include "TovCore/LLM/LLMCallDriver.h"
#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/LLM/ProviderModel.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace tov {

// What one model call of a notes job is for.
class BriefingCallPurpose {
public:
  enum class Kind { part, repair, consolidation };

  // Write the body of the part at `index` (position in the job's parts, from 0).
  [[nodiscard]] static BriefingCallPurpose part(std::int64_t index) { return {Kind::part, index}; }
  // Rewrite that part's body, which came back too short.
  [[nodiscard]] static BriefingCallPurpose repair(std::int64_t index) {
    return {Kind::repair, index};
  }
  // Merge every part's material into the final document.
  [[nodiscard]] static BriefingCallPurpose consolidation() { return {Kind::consolidation, 0}; }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The part's index; 0 for the consolidation.
  [[nodiscard]] std::int64_t partIndex() const { return m_partIndex; }

  friend bool operator==(const BriefingCallPurpose&, const BriefingCallPurpose&) = default;

private:
  BriefingCallPurpose(Kind kind, std::int64_t partIndex) : m_kind(kind), m_partIndex(partIndex) {}
  Kind m_kind;
  std::int64_t m_partIndex;
};

// Why a notes job stopped.
class BriefingStopReason {
public:
  enum class Kind { partial, failed, cancelled };

  // Some work is kept and the job can be continued.
  [[nodiscard]] static BriefingStopReason partial(QString message) {
    return {Kind::partial, std::move(message)};
  }
  [[nodiscard]] static BriefingStopReason failed(QString message) {
    return {Kind::failed, std::move(message)};
  }
  [[nodiscard]] static BriefingStopReason cancelled() { return {Kind::cancelled, {}}; }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // Empty for cancelled.
  [[nodiscard]] const QString& message() const { return m_message; }

  friend bool operator==(const BriefingStopReason&, const BriefingStopReason&) = default;

private:
  BriefingStopReason(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
  Kind m_kind;
  QString m_message;
};

// What the runner of a notes job must do next.
//   callLLM: apply begin(), store the state, send the request through LLMCallDriver::run,
//            apply apply() to the outcome, store the state, ask again;
//   wait:    sleep that many seconds, apply clearWait(), store the state, ask again;
//   commit:  store the Markdown as the meeting's new note, apply markCommitted(), store;
//   stop:    apply applyStop() with the reason, store the state, end the run;
//   done:    end the run; the job is completed.
class BriefingStep {
public:
  enum class Kind { callLLM, wait, commit, stop, done };

  [[nodiscard]] static BriefingStep callLLM(BriefingCallPurpose purpose, LLMRequest request) {
    BriefingStep step(Kind::callLLM);
    step.m_purpose = purpose;
    step.m_request = std::move(request);
    return step;
  }
  [[nodiscard]] static BriefingStep wait(double seconds) {
    BriefingStep step(Kind::wait);
    step.m_seconds = seconds;
    return step;
  }
  [[nodiscard]] static BriefingStep commit(QString markdown) {
    BriefingStep step(Kind::commit);
    step.m_markdown = std::move(markdown);
    return step;
  }
  [[nodiscard]] static BriefingStep stop(BriefingStopReason reason) {
    BriefingStep step(Kind::stop);
    step.m_stopReason = std::move(reason);
    return step;
  }
  [[nodiscard]] static BriefingStep done() { return BriefingStep(Kind::done); }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // Set for callLLM only.
  [[nodiscard]] const std::optional<BriefingCallPurpose>& purpose() const { return m_purpose; }
  [[nodiscard]] const LLMRequest& request() const { return m_request; }
  // Seconds to wait; 0 unless wait.
  [[nodiscard]] double seconds() const { return m_seconds; }
  // The note to commit; empty unless commit.
  [[nodiscard]] const QString& markdown() const { return m_markdown; }
  // Set for stop only.
  [[nodiscard]] const std::optional<BriefingStopReason>& stopReason() const { return m_stopReason; }

  friend bool operator==(const BriefingStep&, const BriefingStep&) = default;

private:
  explicit BriefingStep(Kind kind) : m_kind(kind) {}
  Kind m_kind;
  std::optional<BriefingCallPurpose> m_purpose;
  LLMRequest m_request;
  double m_seconds = 0;
  QString m_markdown;
  std::optional<BriefingStopReason> m_stopReason;
};

// The outcome of one model call: the driver's result, or the failure the runner turned
// into a ProviderError.
using BriefingCallOutcome = std::variant<LLMCallResult, ProviderError>;

// What prepare() derives for a job: the unstored context and the state to store.
struct BriefingPreparation {
  BriefingContext context;
  BriefingJobState state;

  friend bool operator==(const BriefingPreparation&, const BriefingPreparation&) = default;
};

// A part's duties on length: the contract text its prompts carry and its target length.
struct BriefingPartContract {
  QString text;
  std::int64_t targetOutputChars = 0;

  friend bool operator==(const BriefingPartContract&, const BriefingPartContract&) = default;
};

// The state machine behind the meeting notes. Pure functions over values: no state of its
// own, no clock, no I/O, callable from any thread. A job lives in the BriefingJobState the
// runner stores after every change, so it can resume from any stored state; the context is
// rebuilt by prepare() whenever a job starts or resumes. No operation fails: a state that
// does not belong to the context (its parts do not match the plans) stops the job with
// mismatchedStateMessage() rather than reaching past either list.
//
// Calling order: prepare(); start() when continuing a stored job; then nextStep() and the
// step's reducers until commit, stop or done. A cancellation between steps: cancel().
namespace BriefingEngine {

// Absent when there is nothing to write: no segment with visible speech, or no part
// planned. A stored job continues (keeping its identifier and its finished parts) when it
// has pipeline version 1, the same source hash and equal options; otherwise the job is
// fresh under `newJobID`.
[[nodiscard]] std::optional<BriefingPreparation> prepare(
    const QList<BriefingSourceSegment>& segments, const BriefingOptions& options,
    std::int64_t missingChunkCount, std::optional<std::int64_t> ceiling,
    const std::optional<BriefingJobState>& existing, const QString& newJobID);

[[nodiscard]] BriefingStep nextStep(const BriefingContext& context, const BriefingJobState& state);

// Reducers; each returns the changed copy.
[[nodiscard]] BriefingJobState begin(const BriefingCallPurpose& purpose, BriefingJobState state);
[[nodiscard]] BriefingJobState clearWait(BriefingJobState state);
[[nodiscard]] BriefingJobState applyStop(const BriefingStopReason& reason, BriefingJobState state);
// A completed job stays as it is.
[[nodiscard]] BriefingJobState cancel(BriefingJobState state);
// Continues a stopped job: failed and partial parts (and a failed consolidation) are tried
// again with fresh automatic retries. A completed job stays as it is.
[[nodiscard]] BriefingJobState start(BriefingJobState state);
[[nodiscard]] BriefingJobState markCommitted(BriefingJobState state);

// The note as it stands: the consolidated document when there is one, else the parts'
// bodies assembled in order. Possibly empty.
[[nodiscard]] QString finalContent(const BriefingJobState& state);

// The stop reason of a job whose parts do not match the context's plans.
[[nodiscard]] QString mismatchedStateMessage();

// Requests. Every notes request is a system and a user message with reasoning off and an
// output limit. Part and repair requests are absent when `partIndex` names no plan (or, for
// a repair, no part).
[[nodiscard]] BriefingPartContract partContract(const BriefingContext& context,
                                                const BriefingPartPlan& plan);
[[nodiscard]] std::optional<LLMRequest> partRequest(const BriefingContext& context,
                                                    const BriefingJobState& state,
                                                    std::int64_t partIndex);
[[nodiscard]] std::optional<LLMRequest> repairRequest(const BriefingContext& context,
                                                      const BriefingJobState& state,
                                                      std::int64_t partIndex);
[[nodiscard]] LLMRequest consolidationRequest(const BriefingContext& context,
                                              const BriefingJobState& state);

// Folds the outcome of a call made for `purpose` into the state: usage, the reply's body and
// measurements, repairs, automatic retries (waits of 5, 20 and 60 s for passing failures,
// the service's own delay within 1 to 120 s when rate limited) and the stop of a job whose
// part or consolidation failed for good. An outcome for a part the state or context does
// not have only adds its usage.
[[nodiscard]] BriefingJobState apply(const BriefingCallOutcome& outcome,
                                     const BriefingCallPurpose& purpose,
                                     const BriefingContext& context, BriefingJobState state);

// The steps of apply().
[[nodiscard]] BriefingJobState applyPartResult(const BriefingCallOutcome& outcome,
                                               std::int64_t partIndex,
                                               const BriefingContext& context,
                                               BriefingJobState state);
[[nodiscard]] BriefingJobState applyRepairResult(const BriefingCallOutcome& outcome,
                                                 std::int64_t partIndex,
                                                 const BriefingContext& context,
                                                 BriefingJobState state);
[[nodiscard]] BriefingJobState applyConsolidationResult(const BriefingCallOutcome& outcome,
                                                        const BriefingContext& context,
                                                        BriefingJobState state);
// `kind` is part (of `partIndex`) or consolidation; `totalParts` goes into the stop reason.
[[nodiscard]] BriefingJobState applyFailure(const ProviderError& error, std::int64_t partIndex,
                                            BriefingCallPurpose::Kind kind,
                                            std::int64_t totalParts, BriefingJobState state);
// Task lines split and joined with their field lines, generic owners the part's source never
// names removed, and, for a one-part job, the abstract callout fixed. Diagrams untouched.
[[nodiscard]] QString polishPartBody(const QString& body, std::int64_t partIndex,
                                     const BriefingContext& context);
// The consolidated document polished against the whole source, with one todo section that
// holds the task items of every part and of `strayTodos`.
[[nodiscard]] QString finishConsolidationBody(const QString& body,
                                              const QList<QString>& strayTodos,
                                              const BriefingContext& context,
                                              const BriefingJobState& state);

} // namespace BriefingEngine

} // namespace tov
