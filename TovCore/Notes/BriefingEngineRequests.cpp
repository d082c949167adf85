/*
 * Builds the requests for the three kinds of model call a job makes: writing a part, expanding a
 * part's body and merging the parts. Part and repair requests start from a plan, which gives the
 * source text, the time range and the length contract; both use partContract(), so a repair is
 * held to the same target as the first attempt. The consolidation works from the stored parts and
 * the topic map instead, so it has to be built from a state that apply() has already updated.
 * Nothing here changes the state.
 */
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Notes/BriefingBudget.h"
#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingEngineInternal.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Notes/BriefingSource.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/GroundingAssessment.h"

#include <algorithm>

namespace tov {

using namespace briefing_engine;

namespace {

// The limit is passed on as given, so callers apply the context's ceiling through BriefingBudget
// first.
LLMRequest notesRequest(QString system, QString user, std::int64_t maxOutputTokens) {
  return {{LLMMessage::system(std::move(system)), LLMMessage::user(std::move(user))},
          maxOutputTokens,
          ThinkingMode::off};
}

} // namespace

BriefingPartContract BriefingEngine::partContract(const BriefingContext& context,
                                                  const BriefingPartPlan& plan) {
  // Assessed with an empty body because no reply exists yet: only the target and the contract that
  // follow from the source's length are wanted.
  const FidelityAssessment assessment = FidelityAssessment::assess(plan.chars, {}, context.policy);
  // A plan without segments counts as one, so the contract is not worded for zero segments.
  return {BriefingPrompts::fidelityContract(assessment, context.options.form,
                                            context.options.detail,
                                            std::max<std::int64_t>(plan.segments.size(), 1),
                                            context.resolvedLanguage),
          assessment.targetOutputChars};
}

std::optional<LLMRequest> BriefingEngine::partRequest(const BriefingContext& context,
                                                      const BriefingJobState& state,
                                                      std::int64_t partIndex) {
  const BriefingPartPlan* plan = planAt(context, partIndex);
  if (!plan)
    return std::nullopt;
  const ResolvedOutputLanguage language = context.resolvedLanguage;
  const std::int64_t partTotal = context.plans.size();
  const BriefingPartContract contract = partContract(context, *plan);
  // Indexes count from 0, the prompt from 1: index 0 of three plans is announced as part 1 of 3.
  return notesRequest(
      BriefingPrompts::partSystemPrompt(context.options.form, partTotal, language),
      BriefingPrompts::partPrompt(BriefingSource::join(plan->segments, language), partIndex + 1,
                                  partTotal, timeRange(plan->startMs, plan->endMs),
                                  state.topicMap, context.modeGuidance, contract.text,
                                  context.options.form, context.options.detail, language),
      BriefingBudget::partMaxTokens(plan->chars, contract.targetOutputChars, context.ceiling));
}

std::optional<LLMRequest> BriefingEngine::repairRequest(const BriefingContext& context,
                                                        const BriefingJobState& state,
                                                        std::int64_t partIndex) {
  const BriefingPartPlan* plan = planAt(context, partIndex);
  // The plan supplies the source and the state supplies the body, so both lists must have the
  // index; a stored state may hold fewer parts than there are plans.
  if (!plan || !isPartIndex(state, partIndex))
    return std::nullopt;
  const ResolvedOutputLanguage language = context.resolvedLanguage;
  const QString& currentBody = state.parts[partIndex].text;
  const BriefingPartContract contract = partContract(context, *plan);
  // Assessed again rather than read from the state, since the prompt needs the missing anchors
  // themselves and storeMeasurement() keeps only counts.
  const GroundingAssessment grounding = GroundingAssessment::assess(plan->segments, currentBody);
  // Repairs are triggered by length alone, so a short body may be well grounded; its grounding
  // contract is then empty.
  const QString groundingContract =
      grounding.needsRepair
          ? BriefingPrompts::groundingContract(grounding.missingAnchors, language)
          : QString();
  return notesRequest(
      BriefingPrompts::expansionSystemPrompt(language),
      BriefingPrompts::expansionPrompt(BriefingSource::join(plan->segments, language),
                                       currentBody, timeRange(plan->startMs, plan->endMs),
                                       contract.text, groundingContract, language),
      BriefingBudget::partMaxTokens(plan->chars, contract.targetOutputChars, context.ceiling));
}

LLMRequest BriefingEngine::consolidationRequest(const BriefingContext& context,
                                                const BriefingJobState& state) {
  // Sorted so that the materials follow the order of the parts whatever the stored order. A state
  // without parts gives an empty list, not an absent request.
  const QList<BriefingPartState> parts = partsByIndex(state);
  QList<BriefingPrompts::ConsolidationMaterial> materials;
  materials.reserve(parts.size());
  for (const BriefingPartState& part : parts)
    materials.append({part.index, timeRange(part.startMs, part.endMs), part.summary, part.text});

  const ResolvedOutputLanguage language = context.resolvedLanguage;
  return notesRequest(
      BriefingPrompts::consolidationSystemPrompt(language),
      BriefingPrompts::consolidationPrompt(state.topicMap, materials, context.modeGuidance,
                                           context.options.detail,
                                           clockText(context.durationMs),
                                           context.transcriptChars, language),
      BriefingBudget::consolidationMaxTokens(context.tier, context.transcriptChars,
                                             context.durationMs, context.ceiling));
}

} // namespace tov
