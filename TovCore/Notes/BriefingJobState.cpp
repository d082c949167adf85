/*
 * Sets up job and part values at planning time and answers questions about a job's parts. The
 * constructors set only the planned fields and leave progress to the defaults in the class. Both
 * queries scan the list on each call, so there is no stored total to keep in step when a part
 * changes.
 */
#include "TovCore/Notes/BriefingJobState.h"

#include <algorithm>

namespace tov {

// The first five arguments share one type, so the compiler does not notice if two are swapped.
BriefingPartState::BriefingPartState(std::int64_t index, std::int64_t segmentStart,
                                     std::int64_t segmentEnd, std::int64_t startMs,
                                     std::int64_t endMs, QString sourceHash,
                                     std::int64_t sourceChars)
    : index(index),
      segmentStart(segmentStart),
      segmentEnd(segmentEnd),
      startMs(startMs),
      endMs(endMs),
      sourceHash(std::move(sourceHash)),
      sourceChars(sourceChars) {}

// The initialisers follow the order of the member declarations, which is the order C++ runs them
// in, and not that of the parameters.
BriefingJobState::BriefingJobState(QString id, std::int64_t pipelineVersion,
                                   BriefingOptions options,
                                   ResolvedOutputLanguage resolvedLanguage, QString sourceHash,
                                   std::int64_t sourceChars, std::int64_t durationMs,
                                   std::int64_t missingChunkCount,
                                   QList<BriefingPartState> parts,
                                   ConsolidationStatus consolidationStatus, QString topicMap)
    : id(std::move(id)),
      pipelineVersion(pipelineVersion),
      options(std::move(options)),
      resolvedLanguage(resolvedLanguage),
      sourceHash(std::move(sourceHash)),
      sourceChars(sourceChars),
      durationMs(durationMs),
      missingChunkCount(missingChunkCount),
      topicMap(std::move(topicMap)),
      consolidationStatus(consolidationStatus),
      parts(std::move(parts)) {}

// Complete, partial, complete counts as 2; an empty list gives 0.
std::int64_t BriefingJobState::completedPartCount() const {
  return std::count_if(parts.cbegin(), parts.cend(), [](const BriefingPartState& part) {
    return part.status == BriefingPartStatus::complete;
  });
}

// Looks at quality and not at status; underGrounded does not count, and an empty list gives false.
bool BriefingJobState::hasUnderDetailedPart() const {
  return std::any_of(parts.cbegin(), parts.cend(), [](const BriefingPartState& part) {
    return part.quality == PartQuality::underDetailed;
  });
}

} // namespace tov
