/*
 * Builds one time-ordered list from a snapshot's speech segments and its interruption marks.
 * Segments are copied first, and a snapshot without marks returns that copy unsorted. Otherwise
 * the marks are turned into marker segments, the speech is appended behind them, and one stable
 * sort merges the two.
 */
#include "TovEngine/OutlineSourceLoader.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Notes/BriefingInterruption.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovEngine/InterruptionLabel.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <algorithm>

namespace tov {

QList<OutlineSegment> OutlineSourceLoader::segments(const MeetingSnapshot& snapshot) {
  QList<OutlineSegment> transcript;
  transcript.reserve(snapshot.segments.size());
  for (const SegmentRecord& segment : snapshot.segments) {
    transcript.append(OutlineSegment{segment.id, segment.startMs, segment.endMs,
                                     segment.speakerLabel, segment.text, false});
  }
  if (snapshot.interruptions.isEmpty())
    return transcript;
  QList<OutlineSegment> all;
  all.reserve(snapshot.interruptions.size() + transcript.size());
  for (const MeetingInterruptionRecord& mark : snapshot.interruptions) {
    // A marker starts and ends at the same offset, has no speaker, and carries true in the last
    // field where speech carries false.
    all.append(OutlineSegment{
        QStringLiteral("interruption-") + mark.id, mark.atMs, mark.atMs, std::nullopt,
        BriefingInterruption::markerText(ResolvedOutputLanguage::zhHans,
                                         interruptionLabel(mark.reason), mark.durationSeconds),
        true});
  }
  // Appending the speech after the markers decides ties: a mark at 5000 with segments at 3000 and
  // 5000 gives segment 3000, marker 5000, segment 5000.
  all.append(transcript);
  std::stable_sort(all.begin(), all.end(), [](const OutlineSegment& a, const OutlineSegment& b) {
    return a.startMs < b.startMs;
  });
  return all;
}

} // namespace tov
