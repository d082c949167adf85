/*
 * Makes jump requests and finds the timeline entry they land on.
 */
#include "ColloquayMac/Recording/TranscriptJump.h"

namespace tov {

TranscriptJump TranscriptJump::to(std::int64_t ms) {
  return TranscriptJump{ms, QUuid::createUuid()};
}

std::optional<QString> jumpTargetID(const QList<TimelineEntry>& entries, std::int64_t ms) {
  if (entries.isEmpty())
    return std::nullopt;
  // With starts at 0, 4000 and 9000, a jump to 5000 lands on 4000. Searching from the end makes
  // the last of several equal starts win.
  for (qsizetype i = entries.size() - 1; i >= 0; --i)
    if (entries[i].startMs <= ms)
      return entries[i].id;
  return entries.first().id;
}

std::optional<std::int64_t> jumpTargetStartMs(const QList<TimelineEntry>& entries,
                                              std::int64_t ms) {
  const std::optional<QString> id = jumpTargetID(entries, ms);
  if (!id)
    return std::nullopt;
  for (const TimelineEntry& entry : entries)
    if (entry.id == *id)
      return entry.startMs;
  return std::nullopt;
}

} // namespace tov
