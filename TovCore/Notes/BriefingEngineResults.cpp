/*
 * Folds the outcome of each model call into the job state. apply() adds the usage, hands the
 * outcome to the function for its purpose and, once every part is complete with no repair due,
 * rewrites the topic map that consolidationRequest() reads. A part's reply is parsed, given its
 * stray tasks, normalised, polished and only then measured, so the figures describe the text that
 * would be kept. Errors of part and consolidation calls go through applyFailure(), which either
 * schedules a retry or stops the job as partial; an error in a repair does neither.
 */
#include "TovCore/Notes/BriefingAssembler.h"
#include "TovCore/Notes/BriefingCleanup.h"
#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingEngineInternal.h"
#include "TovCore/Notes/BriefingEnvelope.h"
#include "TovCore/Notes/BriefingFenceGuard.h"
#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Notes/BriefingTodos.h"
#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/GroundingAssessment.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tov {

using namespace Qt::Literals::StringLiterals;
using namespace briefing_engine;

namespace {

// Three automatic retries of a passing failure, then the part or consolidation fails.
constexpr std::int64_t maximumAutoRetries = 3;

// The wait before an automatic retry, or none when the failure is not retried.
std::optional<double> automaticRetryWait(const ProviderError& error, std::int64_t retriesSoFar) {
  // Checked before the category, so rate limits and transient failures draw on the same allowance.
  if (retriesSoFar >= maximumAutoRetries)
    return std::nullopt;
  switch (error.category()) {
  case ProviderErrorCategory::rateLimited: {
    const auto asked = error.retryAfter();
    // A delay that is not a number says nothing; the default applies.
    const double seconds = asked && !std::isnan(asked->count()) ? asked->count() : 20.0;
    // A service asking for 0 s gets 1 s, one asking for 600 s gets 120 s. NaN has to be replaced
    // before this line: comparisons with it are false, so clamp would let it through.
    return std::clamp(seconds, 1.0, 120.0);
  }
  case ProviderErrorCategory::transient: {
    static constexpr double waits[maximumAutoRetries] = {5, 20, 60};
    // The count comes from a stored state and could be negative; the clamp keeps the index inside
    // the array.
    return waits[std::clamp<std::int64_t>(retriesSoFar, 0, maximumAutoRetries - 1)];
  }
  // Waiting is not expected to help with these, so the caller fails the part or consolidation at
  // once.
  case ProviderErrorCategory::authentication:
  case ProviderErrorCategory::quotaExceeded:
  case ProviderErrorCategory::invalidInput:
  case ProviderErrorCategory::permanent:
    return std::nullopt;
  }
  // The switch has no default, so a compiler can point out an unhandled category; such a value is
  // not retried.
  return std::nullopt;
}

QString partFailedText(const BriefingJobState& state, std::int64_t totalParts,
                       std::int64_t partIndex, const QString& detail) {
  return CoreMessage::partFailed(state.completedPartCount(), totalParts, partIndex + 1, detail)
      .text();
}

// Marks a part failed for good; the job stops as partial with the part's error.
void failPart(BriefingJobState& state, std::int64_t partIndex, std::int64_t totalParts,
              const QString& error) {
  // The status changes before the message is built, because partFailedText() asks the state for
  // its completed count and this part must not be among those.
  state.parts[partIndex].status = BriefingPartStatus::failed;
  state.parts[partIndex].error = error;
  state.status = BriefingJobStatus::partial;
  state.stopReason = partFailedText(state, totalParts, partIndex, error);
}

// Marks the job partial rather than failed: the parts are left untouched, and finalContent() can
// still assemble their bodies.
void failConsolidation(BriefingJobState& state, const QString& error) {
  state.consolidationStatus = ConsolidationStatus::failed;
  state.consolidationError = error;
  state.status = BriefingJobStatus::partial;
  state.stopReason = CoreMessage::consolidationFailed(error).text();
}

// Built once, on the first call. C++ makes the initialisation of a local static thread-safe, which
// matters as the engine may be called from any thread.
const BriefingCleanup::PlaceholderFields& genericOwners() {
  static const BriefingCleanup::PlaceholderFields fields(BriefingTodos::genericOwnerPattern());
  return fields;
}

// Polishing passes 1 to 3 under one Mermaid protection: task lines split, field-only lines
// folded into their task, and generic owners that `ownerSource` never names removed (when
// it is given).
QString polishedTasks(const QString& body, const std::optional<QString>& ownerSource) {
  // Diagrams are taken out before the first pass and put back after the last, so no pass can
  // mistake a diagram line for a task or a field. Splitting comes before attaching, so that field
  // lines meet tasks that already stand alone.
  BriefingFenceGuard::ProtectedText guarded = BriefingFenceGuard::protectMermaid(body);
  QString result = BriefingTodos::splitCompoundItems(guarded.text);
  result = BriefingTodos::attachFieldLines(result, BriefingTodos::fieldLinePattern());
  // Without a source there is nothing to check an owner against, so every owner stays.
  if (ownerSource) {
    result = BriefingCleanup::dropPlaceholderFields(
        result, genericOwners(), [&](const QString& owner) {
          return BriefingTodos::isOwnerUngrounded(owner, *ownerSource);
        });
  }
  return BriefingFenceGuard::restoreMermaid(result, guarded.blocks);
}

// The two checks on one body. Length alone decides isTooShort() and with it whether a repair is
// due; grounding affects the stored quality and the score a repair has to beat.
struct Measurement {
  FidelityAssessment fidelity;
  GroundingAssessment grounding;

  [[nodiscard]] bool isTooShort() const { return fidelity.needsExpansion; }
  [[nodiscard]] bool isEmpty() const { return fidelity.outputChars == 0; }
};

Measurement measure(const QString& body, const BriefingPartPlan& plan,
                    const BriefingContext& context) {
  return {FidelityAssessment::assess(plan.chars, body, context.policy),
          GroundingAssessment::assess(plan.segments, body)};
}

// What both part and repair results need from a reply. The envelope stays beside the body because
// the callers still take the summary from it.
struct ReadReply {
  BriefingEnvelope envelope;
  QString body;  // parsed, stray todos appended, normalised and polished
  Measurement measured;
};

ReadReply readPartReply(const QString& reply, std::int64_t partIndex,
                        const BriefingPartPlan& plan, const BriefingContext& context) {
  const BriefingEnvelope envelope = BriefingEnvelope::parse(reply);
  QString body = envelope.body;
  // Stray tasks join the body before normalising, so they get the same clean-up and count towards
  // its length.
  if (!envelope.strayTodos.isEmpty())
    body += u"\n\n"_s + envelope.strayTodos.join(u'\n');
  // The flag tells whether the job has several parts; the consolidation, a whole document, passes
  // false.
  body = BriefingAssembler::normalizePartBody(body, context.plans.size() >= 2);
  body = BriefingEngine::polishPartBody(body, partIndex, context);
  Measurement measured = measure(body, plan, context);
  return {envelope, std::move(body), std::move(measured)};
}

void storeMeasurement(BriefingPartState& part, const Measurement& measured) {
  part.outputChars = measured.fidelity.outputChars;
  part.minimumOutputChars = measured.fidelity.minimumOutputChars;
  part.targetOutputChars = measured.fidelity.targetOutputChars;
  part.groundingAnchors = measured.grounding.anchors.size();
  part.groundingMatched = measured.grounding.matchedAnchors;
  // Length is judged first: a body both too short and poorly grounded is recorded as
  // underDetailed.
  part.quality = measured.isTooShort()              ? PartQuality::underDetailed
                 : measured.grounding.needsRepair ? PartQuality::underGrounded
                                                  : PartQuality::ok;
}

// Characters plus 120 per kept anchor: a repair must raise it to be kept. Saturates, since
// stored counters are read back from outside.
std::int64_t detailScore(std::int64_t outputChars, std::int64_t matchedAnchors) {
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t weighted = 0;
  // The builtin returns true on overflow. As 120 is positive, the sign of matchedAnchors tells
  // which end to saturate to.
  if (__builtin_mul_overflow(matchedAnchors, 120, &weighted))
    return matchedAnchors > 0 ? highest : lowest;
  std::int64_t score = 0;
  // A sum can only overflow when both terms have the same sign, so the sign of weighted gives the
  // direction.
  if (__builtin_add_overflow(outputChars, weighted, &score))
    return weighted > 0 ? highest : lowest;
  return score;
}

// A part still awaiting repair holds this back because its text and summary may yet change. With
// no parts at all the answer is true.
bool isReadyForConsolidation(const BriefingJobState& state) {
  return std::all_of(state.parts.cbegin(), state.parts.cend(), [](const BriefingPartState& part) {
    return part.status == BriefingPartStatus::complete && !part.awaitingRepair;
  });
}

} // namespace

BriefingJobState BriefingEngine::apply(const BriefingCallOutcome& outcome,
                                       const BriefingCallPurpose& purpose,
                                       const BriefingContext& context, BriefingJobState state) {
  // Counted before the dispatch, so a reply that is later rejected, or that names an unknown part,
  // still shows in the job's usage. A ProviderError adds none here.
  if (const auto* result = std::get_if<LLMCallResult>(&outcome))
    state.usage += result->usage;
  switch (purpose.kind()) {
  case BriefingCallPurpose::Kind::part:
    state = applyPartResult(outcome, purpose.partIndex(), context, std::move(state));
    break;
  case BriefingCallPurpose::Kind::repair:
    state = applyRepairResult(outcome, purpose.partIndex(), context, std::move(state));
    break;
  case BriefingCallPurpose::Kind::consolidation:
    state = applyConsolidationResult(outcome, context, std::move(state));
    break;
  }

  // The consolidation prompt reads the topic map written from the finished parts.
  if (isReadyForConsolidation(state) && state.consolidationStatus != ConsolidationStatus::complete) {
    // Rebuilt after every outcome while the consolidation is not complete, so a body or summary
    // replaced by a repair reaches the map.
    QList<BriefingPlanner::PartDigest> digests;
    for (const BriefingPartState& part : partsByIndex(state))
      digests.append({part.startMs, part.endMs, part.text, part.summary});
    state.topicMap = BriefingPlanner::summaryTopicMap(digests, state.resolvedLanguage);
  }
  return state;
}

BriefingJobState BriefingEngine::applyFailure(const ProviderError& error, std::int64_t partIndex,
                                              BriefingCallPurpose::Kind kind,
                                              std::int64_t totalParts, BriefingJobState state) {
  if (kind == BriefingCallPurpose::Kind::consolidation) {
    // The consolidation has its own retry counter; retries spent on parts do not reduce it.
    if (const auto wait = automaticRetryWait(error, state.consolidationAutoRetries)) {
      state.consolidationAutoRetries += 1;
      state.consolidationStatus = ConsolidationStatus::pending;
      state.consolidationError = error.message();
      // The job's status is not touched: pending together with a delay is a pause, not a stop.
      state.retryDelay = wait;
    } else {
      failConsolidation(state, error.message());
    }
    return state;
  }

  if (!isPartIndex(state, partIndex))
    return state;
  BriefingPartState& part = state.parts[partIndex];
  // The wait is chosen from the count before it is raised. Transient failures in a row wait 5, 20
  // and 60 s while autoRetries goes from 0 to 3; the fourth gets no wait and fails the part.
  if (const auto wait = automaticRetryWait(error, part.autoRetries)) {
    part.autoRetries += 1;
    part.status = BriefingPartStatus::pending;
    part.error = error.message();
    state.retryDelay = wait;
  } else {
    failPart(state, partIndex, totalParts, error.message());
  }
  return state;
}

BriefingJobState BriefingEngine::applyPartResult(const BriefingCallOutcome& outcome,
                                                 std::int64_t partIndex,
                                                 const BriefingContext& context,
                                                 BriefingJobState state) {
  const BriefingPartPlan* plan = planAt(context, partIndex);
  if (!plan || !isPartIndex(state, partIndex))
    return state;
  const std::int64_t totalParts = context.plans.size();
  if (const auto* error = std::get_if<ProviderError>(&outcome)) {
    return applyFailure(*error, partIndex, BriefingCallPurpose::Kind::part, totalParts,
                        std::move(state));
  }

  // The variant has two alternatives and the error has been handled, so this get cannot throw.
  const LLMCallResult& result = std::get<LLMCallResult>(outcome);
  // Non-const access detaches the list from other copies of the state. The reference then stays
  // valid as long as nothing copies or resizes state.parts before its last use.
  BriefingPartState& part = state.parts[partIndex];
  part.usage += result.usage;
  part.finishReason = result.finishReason.rawValue();

  const ReadReply read = readPartReply(result.text, partIndex, *plan, context);
  storeMeasurement(part, read.measured);

  // Tested before truncation, so a reply that is both empty and cut off is reported as having no
  // visible content, and the text the part already has is not overwritten. Neither case is retried
  // automatically, since neither goes through applyFailure().
  if (read.measured.isEmpty()) {
    failPart(state, partIndex, totalParts, CoreMessage::partNoVisibleContent().text());
  } else if (result.truncated) {
    // The cut body is kept so that the work is not lost, but its summary is not taken, and the
    // partial status keeps the job from being ready for consolidation.
    part.text = read.body;
    part.status = BriefingPartStatus::partial;
    part.error = CoreMessage::partTruncated().text();
    state.status = BriefingJobStatus::partial;
    state.stopReason = partFailedText(state, totalParts, partIndex, part.error);
  } else {
    part.text = read.body;
    part.summary = read.envelope.summary;
    part.status = BriefingPartStatus::complete;
    part.error.clear();
    // Success restores the full allowance, so a later call for this part may again be retried
    // three times.
    part.autoRetries = 0;
    // A part that has already had its repair is accepted even when short; otherwise writing it
    // again could lead to repair after repair.
    part.awaitingRepair = read.measured.isTooShort() && part.repairAttempts == 0;
  }
  return state;
}

BriefingJobState BriefingEngine::applyRepairResult(const BriefingCallOutcome& outcome,
                                                   std::int64_t partIndex,
                                                   const BriefingContext& context,
                                                   BriefingJobState state) {
  const BriefingPartPlan* plan = planAt(context, partIndex);
  if (!plan || !isPartIndex(state, partIndex))
    return state;
  BriefingPartState& part = state.parts[partIndex];
  // One repair per part, whatever comes of it.
  part.awaitingRepair = false;
  part.repairAttempts += 1;
  // A failed repair keeps the body the part has; the job goes on.
  const auto* result = std::get_if<LLMCallResult>(&outcome);
  // The error is dropped instead of going to applyFailure(), so it sets neither a delay nor a stop
  // reason.
  if (!result)
    return state;

  part.usage += result->usage;
  const ReadReply read = readPartReply(result->text, partIndex, *plan, context);
  const Measurement& measured = read.measured;
  // A truncated repair is discarded even when it is longer, unlike a truncated first reply: here
  // the part already has a body to fall back on.
  if (measured.isEmpty() || result->truncated)
    return state;
  // A tie keeps the old body. With 1500 characters and 3 anchors stored (1860), a repair of 1700
  // characters and 1 anchor (1820) is dropped, although it is longer.
  if (detailScore(measured.fidelity.outputChars, measured.grounding.matchedAnchors) <=
      detailScore(part.outputChars, part.groundingMatched))
    return state;

  part.text = read.body;
  // A repair may come back without a summary; the earlier one is then kept rather than wiped.
  if (!read.envelope.summary.isEmpty())
    part.summary = read.envelope.summary;
  part.finishReason = result->finishReason.rawValue();
  // Must come after the comparison above, which reads the old body's figures from the part.
  storeMeasurement(part, measured);
  return state;
}

BriefingJobState BriefingEngine::applyConsolidationResult(const BriefingCallOutcome& outcome,
                                                          const BriefingContext& context,
                                                          BriefingJobState state) {
  if (const auto* error = std::get_if<ProviderError>(&outcome)) {
    // The 0 is only a filler: for a consolidation applyFailure() returns before it uses the part
    // index.
    return applyFailure(*error, 0, BriefingCallPurpose::Kind::consolidation, state.parts.size(),
                        std::move(state));
  }
  const LLMCallResult& result = std::get<LLMCallResult>(outcome);
  const BriefingEnvelope envelope = BriefingEnvelope::parse(result.text);
  const QString body = BriefingAssembler::normalizePartBody(envelope.body, false);

  // No plan exists to measure the document against, so only visible text is asked for. Stray tasks
  // are not part of this test.
  if (text::trimmed(body).isEmpty()) {
    failConsolidation(state, CoreMessage::consolidationNoVisibleContent().text());
  } else if (result.truncated) {
    // Nothing of a truncated document is stored, unlike a truncated part: the parts still hold the
    // material it was made from.
    failConsolidation(state, CoreMessage::consolidationTruncated().text());
  } else {
    state.consolidationStatus = ConsolidationStatus::complete;
    // Tasks are collected from state.parts, so the parts must still be in the state at this point.
    state.consolidationBody = finishConsolidationBody(body, envelope.strayTodos, context, state);
    state.consolidationError.clear();
    state.consolidationAutoRetries = 0;
  }
  return state;
}

QString BriefingEngine::polishPartBody(const QString& body, std::int64_t partIndex,
                                       const BriefingContext& context) {
  // Stays absent when the index names no plan; polishedTasks() then leaves the owners alone.
  std::optional<QString> partSource;
  if (const BriefingPartPlan* plan = planAt(context, partIndex))
    partSource = BriefingSource::join(plan->segments, ResolvedOutputLanguage::zhHans);
  // This text is only searched for owner names and does not enter the result, so its fixed
  // language does not affect the language of the notes.
  QString result = polishedTasks(body, partSource);
  // With a single plan this body covers the whole source, so its abstract is fixed here; for a
  // consolidated document finishConsolidationBody() does it.
  if (context.plans.size() == 1) {
    result = BriefingCleanup::fixAbstract(
        result, BriefingCleanup::abstractTitle(context.options.form, context.resolvedLanguage));
  }
  return result;
}

QString BriefingEngine::finishConsolidationBody(const QString& body,
                                                const QList<QString>& strayTodos,
                                                const BriefingContext& context,
                                                const BriefingJobState& state) {
  // Takes in the source of every plan, so an owner named in one part remains grounded wherever the
  // merged document mentions them; polishPartBody() looks at its own part alone.
  QStringList planSources;
  for (const BriefingPartPlan& plan : context.plans) {
    QStringList blocks;
    for (const BriefingSourceSegment& segment : plan.segments)
      blocks << BriefingSource::format(segment, ResolvedOutputLanguage::zhHans);
    planSources << blocks.join(u"\n\n"_s);
  }
  QString result = polishedTasks(body, planSources.join(u'\n'));
  // The title is that of the synthesis form, whatever form the options ask for.
  result = BriefingCleanup::fixAbstract(
      result, BriefingCleanup::abstractTitle(NoteForm::synthesis, context.resolvedLanguage));

  // Tasks are read again from the parts' bodies, so one the model left out while merging still
  // reaches the final section. Parts come first, in order, then the stray tasks; duplicates are
  // removed across the whole list before it is merged in.
  QList<QString> items;
  for (const BriefingPartState& part : partsByIndex(state))
    items += BriefingTodos::extractItems(part.text);
  items += strayTodos;
  return BriefingTodos::mergeIntoSection(BriefingTodos::dedupe(items), result,
                                         context.resolvedLanguage);
}

} // namespace tov
