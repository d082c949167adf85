/*
 * Copies a notes job between its in-memory state and its database rows, field by field in both
 * directions. On a save, assignState fills the job row and fromState builds one row for each part;
 * on a load, jobState sorts the part rows, turns them back with partState and wraps them in the
 * job's state. The two directions mirror each other, so a new stored field has to be added to
 * both, or it is lost when a job is resumed. Reading and writing the rows themselves is left to
 * the caller.
 */
#include "TovStore/Records/BriefingJobRecord.h"

#include <algorithm>

namespace tov {

BriefingPartRecord BriefingPartRecord::fromState(const BriefingPartState& part,
                                                 const QString& jobID, const QDateTime& now,
                                                 const QString& deviceID) {
  // The id is derived, not random: part 3 of job "ABC" is "ABC-3" on every save, so a later save
  // names the same row. A field left out of the list below would compile and be stored as zero or
  // empty.
  return withOrigin({deviceID, now, jobID + QLatin1Char('-') + QString::number(part.index)},
                    BriefingPartRecord{.jobID = jobID,
                                       .index = part.index,
                                       .segmentStart = part.segmentStart,
                                       .segmentEnd = part.segmentEnd,
                                       .startMs = part.startMs,
                                       .endMs = part.endMs,
                                       .sourceHash = part.sourceHash,
                                       .sourceChars = part.sourceChars,
                                       .status = part.status,
                                       .text = part.text,
                                       .summary = part.summary,
                                       .finishReason = part.finishReason,
                                       .attempts = part.attempts,
                                       .autoRetries = part.autoRetries,
                                       .repairAttempts = part.repairAttempts,
                                       .outputChars = part.outputChars,
                                       .minimumOutputChars = part.minimumOutputChars,
                                       .targetOutputChars = part.targetOutputChars,
                                       .quality = part.quality,
                                       .groundingAnchors = part.groundingAnchors,
                                       .groundingMatched = part.groundingMatched,
                                       .usagePrompt = part.usage.prompt,
                                       .usageCompletion = part.usage.completion,
                                       .usageReasoning = part.usage.reasoning,
                                       .usageTotal = part.usage.total,
                                       .error = part.error});
}

BriefingPartState BriefingPartRecord::partState() const {
  // The first five arguments are all 64-bit integers passed by position, so swapping two of them
  // would compile unnoticed.
  BriefingPartState part(index, segmentStart, segmentEnd, startMs, endMs, sourceHash,
                         sourceChars);
  // The constructor does not take the progress fields; one forgotten here would keep its initial
  // value and the stored one would be dropped.
  part.status = status;
  part.text = text;
  part.summary = summary;
  part.finishReason = finishReason;
  part.attempts = attempts;
  part.autoRetries = autoRetries;
  part.repairAttempts = repairAttempts;
  part.outputChars = outputChars;
  part.minimumOutputChars = minimumOutputChars;
  part.targetOutputChars = targetOutputChars;
  part.quality = quality;
  part.groundingAnchors = groundingAnchors;
  part.groundingMatched = groundingMatched;
  // Filled by position: prompt, completion, reasoning, total.
  part.usage = {usagePrompt, usageCompletion, usageReasoning, usageTotal};
  part.error = error;
  return part;
}

// Works on a new record as well as on a loaded one. A new record needs the untouched columns set
// by the caller; trigger, for one, has no initialiser. The state's parts are not written here, as
// each gets its own row from fromState.
void BriefingJobRecord::assignState(const BriefingJobState& state) {
  const BriefingOptions& options = state.options;
  id = state.id;
  modelName = options.modelName;
  form = options.form;
  detailLevel = options.detail;
  pipelineVersion = state.pipelineVersion;
  sourceHash = state.sourceHash;
  sourceChars = state.sourceChars;
  durationMs = state.durationMs;
  missingChunkCount = state.missingChunkCount;
  status = state.status;
  stopReason = state.stopReason;
  topicMap = state.topicMap;
  consolidationStatus = state.consolidationStatus;
  consolidationBody = state.consolidationBody;
  consolidationAttempts = state.consolidationAttempts;
  consolidationAutoRetries = state.consolidationAutoRetries;
  consolidationError = state.consolidationError;
  usagePrompt = state.usage.prompt;
  usageCompletion = state.usage.completion;
  usageReasoning = state.usage.reasoning;
  usageTotal = state.usage.total;
  if (options.prompt) {
    promptName = options.prompt->name;
    promptMode = options.prompt->mode;
    promptText = options.prompt->text;
  } else {
    // A reused record may still hold an earlier customization, which jobState would read back if
    // it were not cleared. The three columns are set together or emptied together.
    promptName.reset();
    promptMode.reset();
    promptText.reset();
  }
  // Saving fills both columns, so an older row with NULL in them that is read through jobState and
  // then assigned back no longer holds NULL, but the defaults jobState chose.
  outputLanguage = options.outputLanguage;
  resolvedLanguage = state.resolvedLanguage;
}

BriefingJobState BriefingJobRecord::jobState(QList<BriefingPartRecord> parts) const {
  // Part rows passed in as 2, 0, 1 become 0, 1, 2, so the result does not depend on the order of
  // the query. The list is a copy, which leaves the caller's order alone. The parts' jobID is not
  // compared with this row's id, so the caller must pass the rows of this job.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const BriefingPartRecord& a, const BriefingPartRecord& b) {
                     return a.index < b.index;
                   });
  QList<BriefingPartState> partStates;
  partStates.reserve(parts.size());
  for (const BriefingPartRecord& part : parts)
    partStates.append(part.partState());

  BriefingOptions options{.form = form,
                          .detail = detailLevel,
                          .modelName = modelName,
                          .prompt = std::nullopt,
                          .outputLanguage = outputLanguage.value_or(OutputLanguage::automatic)};
  // Each optional is tested before it is dereferenced. A row with a name and text but a NULL mode
  // gives no customization instead of a half-filled one.
  if (promptName && promptMode && promptText)
    options.prompt = PromptCustomization{.name = *promptName, .mode = *promptMode,
                                         .text = *promptText};

  // The options and the part list are moved into the state, so neither may be used after this
  // call.
  BriefingJobState state(id, pipelineVersion, std::move(options),
                         resolvedLanguage.value_or(ResolvedOutputLanguage::zhHans), sourceHash,
                         sourceChars, durationMs, missingChunkCount, std::move(partStates),
                         consolidationStatus, topicMap);
  state.status = status;
  state.stopReason = stopReason;
  state.consolidationBody = consolidationBody;
  state.consolidationAttempts = consolidationAttempts;
  state.consolidationAutoRetries = consolidationAutoRetries;
  state.consolidationError = consolidationError;
  state.usage = {usagePrompt, usageCompletion, usageReasoning, usageTotal};
  return state;
}

} // namespace tov
