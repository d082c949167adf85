/*
 * Runs one outline step as functions that return new values and leave the caller's state
 * unchanged. plan selects a batch, settles the language and builds a request if there is new text
 * to send. apply parses the reply to that request, anchors and merges its items, and yields a
 * failed, rejected or committed outcome. acknowledge advances the processed IDs without a reply.
 * The same plan and state must be carried from one call to the next, because apply merges into the
 * state it is given.
 */
#include "TovCore/Outline/OutlineEngine.h"

#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Outline/OutlineAnchors.h"
#include "TovCore/Outline/OutlineMerger.h"
#include "TovCore/Outline/OutlinePrompt.h"
#include "TovCore/Outline/OutlineResponseParser.h"

#include <QStringList>

#include <algorithm>

namespace tov::OutlineEngine {

namespace {

ResolvedOutputLanguage stepLanguage(const QList<OutlineSegment>& segments,
                                    const OutlineState& state, OutputLanguage setting) {
  switch (setting) {
  case OutputLanguage::zhHans:
    return ResolvedOutputLanguage::zhHans;
  case OutputLanguage::english:
    return ResolvedOutputLanguage::english;
  case OutputLanguage::automatic:
    break;
  }
  // Under the automatic setting, a language already stored in the state wins over detection, so
  // the outline does not switch language between steps.
  if (state.resolvedLanguage)
    return *state.resolvedLanguage;
  QStringList texts;
  // Interruption entries are left out so that their text cannot sway the detection.
  for (const OutlineSegment& segment : segments)
    if (!segment.isInterruption)
      texts.append(segment.text);
  return TranscriptLanguageDetector::detect(texts.join(u'\n'));
}

} // namespace

QString unparseableMessage() {
  return CoreMessage::outlineUnparseable().text();
}

std::optional<OutlinePlan> plan(const QList<OutlineSegment>& segments, const OutlineState& state,
                                OutlineRunMode mode,
                                const std::optional<PromptCustomization>& customization,
                                OutputLanguage outputLanguage) {
  auto batch = OutlineSelector::selectBatch(segments, state.processedSegmentIDs,
                                            OutlineLimits::batchMaxSegments,
                                            OutlineLimits::batchMaxChars,
                                            OutlineLimits::batchContextSegments);
  if (!batch)
    return std::nullopt;
  OutlinePlan result{std::move(*batch), std::nullopt, stepLanguage(segments, state, outputLanguage)};
  // The check reads result.batch because batch has already been moved from. A batch holding only
  // context items keeps an empty request, yet still carries IDs to acknowledge.
  const bool sendsNewText = std::any_of(result.batch.items.cbegin(), result.batch.items.cend(),
                                        [](const OutlineBatchSegment& item) { return item.isNew; });
  if (sendsNewText)
    result.request = OutlinePrompt::build(result.batch, state, mode, customization,
                                          outputLanguage, result.resolvedLanguage);
  return result;
}

OutlineState acknowledge(const OutlinePlan& plan, const OutlineState& state) {
  OutlineState next = state;
  next.processedSegmentIDs.unite(plan.batch.acknowledgedIDs);
  // A language already stored is kept here, whereas apply overwrites it with the plan's.
  if (!next.resolvedLanguage)
    next.resolvedLanguage = plan.resolvedLanguage;
  return next;
}

OutlineStepOutcome apply(const QString& reply, const OutlinePlan& plan, const OutlineState& state,
                         OutlineRunMode mode, int noChangeStrikes) {
  const auto parsed = OutlineResponseParser::parse(reply);
  if (!parsed)
    return OutlineStepOutcome::failed(unparseableMessage());

  const QList<OutlineSegment> newSegments = plan.batch.newSegments();
  const QList<OutlineNode> anchored = OutlineAnchors::assign(parsed->items, state.nodes, newSegments);
  QList<OutlineNode> merged = OutlineMerger::merge(state.nodes, anchored);

  // An unchanged outline is rejected only in live mode, when the outline already has nodes and the
  // batch was large enough to expect a change. The strike count is only read here, so the caller
  // has to keep it. Once it reaches the maximum, the same unchanged result is committed and its
  // batch counts as processed.
  const bool addedNothing = mode == OutlineRunMode::live && !state.nodes.isEmpty() &&
                            newSegments.size() >= OutlineLimits::noChangeMinSegments &&
                            plan.batch.newChars >= OutlineLimits::noChangeMinChars &&
                            noChangeStrikes < OutlineLimits::noChangeMaxStrikes &&
                            merged == state.nodes;
  if (addedNothing)
    return OutlineStepOutcome::rejectedNoChange();

  OutlineState next;
  next.nodes = std::move(merged);
  // A reply without a memory keeps the previous one.
  next.memory = parsed->memory.value_or(state.memory);
  next.processedSegmentIDs = state.processedSegmentIDs;
  next.processedSegmentIDs.unite(plan.batch.acknowledgedIDs);
  next.resolvedLanguage = plan.resolvedLanguage;
  return OutlineStepOutcome::committed(std::move(next));
}

} // namespace tov::OutlineEngine
