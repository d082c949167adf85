/*
 * Decides what a notes job does next, without making any model call itself. prepare() turns the
 * transcript into a context and a job state, either new or merged with a stored one. nextStep()
 * only reads the two and returns a call, a wait, a stop, a commit or done. begin(), clearWait(),
 * applyStop(), cancel(), start() and markCommitted() each take a state and return the changed
 * copy, so the caller must keep the result. A stopped job has to pass through start() before
 * nextStep() offers work again.
 */
#include "TovCore/Notes/BriefingEngine.h"

#include "TovCore/Notes/BriefingAssembler.h"
#include "TovCore/Notes/BriefingEngineInternal.h"
#include "TovCore/Notes/BriefingPlanner.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/LengthTier.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/StableHash.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <limits>

namespace tov {

using namespace Qt::Literals::StringLiterals;
using namespace briefing_engine;

namespace {

// Segments marked missing, or holding only whitespace, do not count as speech; without any other,
// prepare() makes no job.
bool hasVisibleSpeech(const QList<BriefingSourceSegment>& segments) {
  return std::any_of(segments.cbegin(), segments.cend(), [](const BriefingSourceSegment& segment) {
    return !segment.isMissing && !text::trimmed(segment.text).isEmpty();
  });
}

// The covered span: latest end minus earliest start, 0 below 1 ms. Saturates rather than
// overflowing on absurd stored offsets.
std::int64_t coveredDurationMs(const QList<BriefingSourceSegment>& segments) {
  if (segments.isEmpty())
    return 0;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  for (const BriefingSourceSegment& segment : segments) {
    earliest = std::min(earliest, segment.startMs);
    latest = std::max(latest, segment.endMs);
  }
  std::int64_t span = 0;
  // Gaps between segments count and overlaps are not counted twice: 5000–9000 and 20,000–26,000
  // give 21,000 ms. When the subtraction overflows, the comparison tells a huge span from a
  // reversed one, which counts as 0.
  if (__builtin_sub_overflow(latest, earliest, &span))
    span = latest > earliest ? std::numeric_limits<std::int64_t>::max() : 0;
  return span < 1 ? 0 : span;
}

std::int64_t partTargetChars(const BriefingOptions& options, ResolvedOutputLanguage language,
                             std::optional<std::int64_t> ceiling) {
  std::int64_t target = BriefingPlanner::sourceTargetChars(options.form, options.detail);
  // English carries fewer characters per idea than Chinese.
  if (language == ResolvedOutputLanguage::english)
    target += target / 2;
  return BriefingPlanner::effectiveTargetChars(target, ceiling);
}

BriefingPartState freshPart(const BriefingPartPlan& plan) {
  // The values go in by position, so they must follow the order in which BriefingPartState takes
  // them; a swap of two values of the same type would compile unnoticed.
  return {plan.index,   plan.segmentStart, plan.segmentEnd, plan.startMs,
          plan.endMs,   plan.sourceHash,   plan.chars};
}

QList<BriefingPartState> freshParts(const QList<BriefingPartPlan>& plans) {
  QList<BriefingPartState> parts;
  parts.reserve(plans.size());
  for (const BriefingPartPlan& plan : plans)
    parts << freshPart(plan);
  return parts;
}

// Parts of the stored job whose window is unchanged keep their work; a part left running
// by an interrupted run is to be written again.
QList<BriefingPartState> mergedParts(const QList<BriefingPartPlan>& plans,
                                     const QList<BriefingPartState>& stored) {
  QList<BriefingPartState> parts;
  parts.reserve(plans.size());
  // The result has one part for each plan, in plan order, which nextStep() relies on when it
  // compares the two counts. Stored parts without a plan are dropped.
  for (const BriefingPartPlan& plan : plans) {
    const auto found = std::find_if(stored.cbegin(), stored.cend(), [&](const BriefingPartState& part) {
      return part.index == plan.index;
    });
    // The index alone is not enough. The ceiling also enters the planning, so the same transcript
    // can be cut differently on a resumed run, and a body written from another window must not be
    // reused.
    if (found == stored.cend() || found->sourceHash != plan.sourceHash) {
      parts << freshPart(plan);
      continue;
    }
    BriefingPartState part = *found;
    if (part.status == BriefingPartStatus::running) {
      part.status = BriefingPartStatus::pending;
      part.error = CoreMessage::runInterrupted().text();
    }
    // The flag is worked out afresh because cancel() clears it. A complete but thin part gets its
    // repair only if none was tried before.
    part.awaitingRepair = part.status == BriefingPartStatus::complete &&
                          part.quality == PartQuality::underDetailed && part.repairAttempts == 0;
    parts << part;
  }
  return parts;
}

void mergeConsolidation(BriefingJobState& state, bool needed) {
  if (!needed) {
    // An old merged body may stay in the state; finalContent() uses it only while the status is
    // complete.
    state.consolidationStatus = ConsolidationStatus::notNeeded;
    return;
  }
  // This reads the merged parts, so state.parts must be replaced before this function is called.
  const bool allComplete = state.completedPartCount() == state.parts.size();
  switch (state.consolidationStatus) {
  case ConsolidationStatus::complete:
  case ConsolidationStatus::failed:
    // A part written anew makes the merged document stale.
    if (!allComplete) {
      state.consolidationStatus = ConsolidationStatus::pending;
      state.consolidationBody.clear();
    }
    break;
  case ConsolidationStatus::running:
    state.consolidationStatus = ConsolidationStatus::pending;
    state.consolidationError = CoreMessage::consolidationInterrupted().text();
    break;
  case ConsolidationStatus::notNeeded:
    state.consolidationStatus = ConsolidationStatus::pending;
    break;
  case ConsolidationStatus::pending:
    break;
  }
}

bool matchesStored(const BriefingJobState& stored, const QString& sourceHash,
                   const BriefingOptions& options) {
  // If any of the three differs, prepare() ignores the stored job and starts a new one under
  // newJobID.
  return stored.pipelineVersion == 1 && stored.sourceHash == sourceHash &&
         stored.options == options;
}

BriefingStep stopOnMismatch() {
  return BriefingStep::stop(BriefingStopReason::failed(BriefingEngine::mismatchedStateMessage()));
}

} // namespace

std::optional<BriefingPreparation> BriefingEngine::prepare(
    const QList<BriefingSourceSegment>& segments, const BriefingOptions& options,
    std::int64_t missingChunkCount, std::optional<std::int64_t> ceiling,
    const std::optional<BriefingJobState>& existing, const QString& newJobID) {
  if (!hasVisibleSpeech(segments))
    return std::nullopt;

  // Hash and size never depend on the output language.
  const QString source = BriefingSource::join(segments, ResolvedOutputLanguage::zhHans);
  const QString sourceHash = stableHash(source);
  const std::int64_t sourceChars = text::graphemeCount(source);

  const bool resumes = existing && matchesStored(*existing, sourceHash, options);
  // A resumed job keeps its stored language, so parts written now match those already finished.
  // Detection runs only for a new job.
  const ResolvedOutputLanguage language =
      resumes ? existing->resolvedLanguage
              : TranscriptLanguageDetector::resolve(options.outputLanguage, source);

  const QList<BriefingPartPlan> plans =
      BriefingPlanner::plan(segments, partTargetChars(options, language, ceiling));
  if (plans.isEmpty())
    return std::nullopt;

  BriefingContext context;
  context.options = options;
  context.resolvedLanguage = language;
  context.plans = plans;
  context.durationMs = coveredDurationMs(segments);
  // The job's tier reads duration and size only, not the number of segments.
  context.tier = classifyLengthTier(context.durationMs, sourceChars, 0);
  context.modeGuidance = BriefingPrompts::modeGuidance(options.form, options.detail, context.tier,
                                                       options.prompt, options.outputLanguage,
                                                       language);
  context.policy = FidelityPolicy::make(options.form, options.detail);
  context.transcriptChars = sourceChars;
  context.ceiling = ceiling;

  // Only a synthesis of several parts needs a merging call. A detailed note joins its parts
  // directly, and a single part already is the whole note.
  const bool needsConsolidation = options.form == NoteForm::synthesis && plans.size() >= 2;
  if (!resumes) {
    BriefingJobState state(newJobID, 1, options, language, sourceHash, sourceChars,
                           context.durationMs, missingChunkCount, freshParts(plans),
                           needsConsolidation ? ConsolidationStatus::pending
                                              : ConsolidationStatus::notNeeded,
                           BriefingPlanner::programmaticTopicMap(plans, language));
    return BriefingPreparation{std::move(context), std::move(state)};
  }

  // The job status is carried over as stored: a cancelled, failed or partial job still makes
  // nextStep() stop until start() has been applied.
  BriefingJobState state = *existing;
  state.parts = mergedParts(plans, existing->parts);
  mergeConsolidation(state, needsConsolidation);
  // The topic map is rebuilt only while parts remain to be written; a job with every part complete
  // keeps the one it has. The test needs the merged parts from above.
  if (state.completedPartCount() < state.parts.size())
    state.topicMap = BriefingPlanner::programmaticTopicMap(plans, language);
  state.sourceChars = sourceChars;
  state.durationMs = context.durationMs;
  state.missingChunkCount = missingChunkCount;
  // A wait stored by the interrupted run does not hold up the resumed one.
  state.retryDelay.reset();
  return BriefingPreparation{std::move(context), std::move(state)};
}

BriefingStep BriefingEngine::nextStep(const BriefingContext& context, const BriefingJobState& state) {
  // The checks below run in a fixed order: final status, wait, plan match, repairs, unfinished
  // parts, consolidation, commit. Consolidation therefore never starts from a part that is
  // unwritten or still due for repair.
  switch (state.status) {
  case BriefingJobStatus::partial:
    return BriefingStep::stop(BriefingStopReason::partial(state.stopReason));
  case BriefingJobStatus::failed:
    return BriefingStep::stop(BriefingStopReason::failed(state.stopReason));
  case BriefingJobStatus::cancelled:
    return BriefingStep::stop(BriefingStopReason::cancelled());
  case BriefingJobStatus::completed:
    return BriefingStep::done();
  case BriefingJobStatus::pending:
  case BriefingJobStatus::running:
    break;
  }

  if (state.retryDelay)
    return BriefingStep::wait(*state.retryDelay);
  // Every part must have its plan (and the reverse), or the job would be written from
  // windows that no longer exist, or commit with some left out.
  if (state.parts.size() != context.plans.size())
    return stopOnMismatch();

  const auto& parts = state.parts;
  const auto awaiting = std::find_if(parts.cbegin(), parts.cend(),
                                     [](const BriefingPartState& part) { return part.awaitingRepair; });
  if (awaiting != parts.cend()) {
    // This is the position in state.parts, not the part's own index field, and begin() uses it the
    // same way.
    const std::int64_t index = awaiting - parts.cbegin();
    if (auto request = repairRequest(context, state, index))
      return BriefingStep::callLLM(BriefingCallPurpose::repair(index), std::move(*request));
    return stopOnMismatch();
  }
  const auto unfinished = std::find_if(parts.cbegin(), parts.cend(), [](const BriefingPartState& part) {
    // Any status but complete counts, so a part marked running or failed is requested again while
    // the job itself is still open.
    return part.status != BriefingPartStatus::complete;
  });
  if (unfinished != parts.cend()) {
    const std::int64_t index = unfinished - parts.cbegin();
    if (auto request = partRequest(context, state, index))
      return BriefingStep::callLLM(BriefingCallPurpose::part(index), std::move(*request));
    return stopOnMismatch();
  }

  switch (state.consolidationStatus) {
  case ConsolidationStatus::pending:
  case ConsolidationStatus::running:
  // A failed consolidation is asked for again here; ending the job instead takes a stop recorded
  // through applyStop().
  case ConsolidationStatus::failed:
    return BriefingStep::callLLM(BriefingCallPurpose::consolidation(),
                                 consolidationRequest(context, state));
  case ConsolidationStatus::notNeeded:
  case ConsolidationStatus::complete:
    break;
  }
  QString content = finalContent(state);
  // An empty result ends the job as failed, so an empty note is never committed.
  if (content.isEmpty())
    return BriefingStep::stop(BriefingStopReason::failed(CoreMessage::noVisibleContent().text()));
  return BriefingStep::commit(std::move(content));
}

BriefingJobState BriefingEngine::begin(const BriefingCallPurpose& purpose, BriefingJobState state) {
  state.status = BriefingJobStatus::running;
  switch (purpose.kind()) {
  case BriefingCallPurpose::Kind::part:
    // An index outside the parts changes no part, but the job is still marked running.
    if (isPartIndex(state, purpose.partIndex())) {
      BriefingPartState& part = state.parts[purpose.partIndex()];
      part.status = BriefingPartStatus::running;
      part.attempts += 1;
      part.error.clear();
    }
    break;
  case BriefingCallPurpose::Kind::consolidation:
    state.consolidationStatus = ConsolidationStatus::running;
    state.consolidationAttempts += 1;
    state.consolidationError.clear();
    break;
  case BriefingCallPurpose::Kind::repair:
    // The part keeps its complete status and its text during a repair. Its awaitingRepair flag
    // also stays set, so nextStep() offers the same repair until the flag is cleared.
    break;
  }
  return state;
}

BriefingJobState BriefingEngine::clearWait(BriefingJobState state) {
  state.retryDelay.reset();
  return state;
}

BriefingJobState BriefingEngine::applyStop(const BriefingStopReason& reason, BriefingJobState state) {
  switch (reason.kind()) {
  case BriefingStopReason::Kind::partial:
    // A job that already ended keeps its status. Applying the stop that nextStep() returns for a
    // partial job therefore changes nothing that matters.
    if (state.status == BriefingJobStatus::pending || state.status == BriefingJobStatus::running)
      state.status = BriefingJobStatus::partial;
    state.stopReason = reason.message();
    state.retryDelay.reset();
    return state;
  case BriefingStopReason::Kind::failed:
    state.status = BriefingJobStatus::failed;
    state.stopReason = reason.message();
    state.retryDelay.reset();
    return state;
  case BriefingStopReason::Kind::cancelled:
    return cancel(std::move(state));
  }
  return state;
}

BriefingJobState BriefingEngine::cancel(BriefingJobState state) {
  if (state.status == BriefingJobStatus::completed)
    return state;
  for (BriefingPartState& part : state.parts) {
    // Interrupted work goes back to pending so a later run can pick it up, while finished parts
    // keep their text. Attempt counts are left as they are.
    if (part.status == BriefingPartStatus::running)
      part.status = BriefingPartStatus::pending;
    part.awaitingRepair = false;
  }
  if (state.consolidationStatus == ConsolidationStatus::running)
    state.consolidationStatus = ConsolidationStatus::pending;
  state.status = BriefingJobStatus::cancelled;
  state.stopReason = CoreMessage::cancelled().text();
  state.retryDelay.reset();
  return state;
}

BriefingJobState BriefingEngine::start(BriefingJobState state) {
  if (state.status == BriefingJobStatus::completed)
    return state;
  for (BriefingPartState& part : state.parts) {
    // Only parts that ended badly are reset. Clearing autoRetries gives them a fresh count of
    // automatic retries, while attempts keeps the running total. Parts left running are handled by
    // mergedParts().
    if (part.status == BriefingPartStatus::partial || part.status == BriefingPartStatus::failed) {
      part.status = BriefingPartStatus::pending;
      part.autoRetries = 0;
      part.error.clear();
    }
  }
  if (state.consolidationStatus == ConsolidationStatus::failed) {
    state.consolidationStatus = ConsolidationStatus::pending;
    state.consolidationAutoRetries = 0;
    state.consolidationError.clear();
  }
  state.status = BriefingJobStatus::running;
  state.stopReason.clear();
  state.retryDelay.reset();
  return state;
}

BriefingJobState BriefingEngine::markCommitted(BriefingJobState state) {
  // Completed is final: start() and cancel() return such a job unchanged, and nextStep() answers
  // done.
  state.status = BriefingJobStatus::completed;
  state.stopReason.clear();
  state.retryDelay.reset();
  return state;
}

QString BriefingEngine::finalContent(const BriefingJobState& state) {
  if (state.consolidationStatus == ConsolidationStatus::complete)
    return text::trimmed(state.consolidationBody);
  // Parts are joined in index order without a look at their status; nextStep() gets here only once
  // every part is complete.
  const QList<BriefingPartState> parts = partsByIndex(state);
  QList<QString> bodies;
  bodies.reserve(parts.size());
  for (const BriefingPartState& part : parts)
    bodies << part.text;
  return BriefingAssembler::assemble(bodies);
}

QString BriefingEngine::mismatchedStateMessage() {
  return u"纪要任务与当前转写的分部不一致，请重新生成纪要。"_s;
}

} // namespace tov
