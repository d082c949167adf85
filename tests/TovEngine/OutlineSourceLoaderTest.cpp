/*
 * Checks how a meeting snapshot becomes the flat segment list that an outline is built from, and
 * how activity updates compare. The helpers fill transcript rows and interruption marks in memory,
 * so no database or server is needed. The loader tests put these into a MeetingSnapshot, pass it
 * to OutlineSourceLoader::segments and compare the ids, whole segments or the coverage worked out
 * from the result.
 */
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Notes/BriefingInterruption.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineSelector.h"
#include "TovEngine/OutlineActivity.h"
#include "TovEngine/OutlineSourceLoader.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

SegmentRecord segment(const QString& id, std::int64_t startMs, const QString& text) {
  SegmentRecord row{};
  row.id = id;
  row.startMs = startMs;
  row.endMs = startMs + 1000;
  row.speakerLabel = QStringLiteral("我");
  row.text = text;
  // The prefix keeps the raw text different from the corrected one, so a loader that took rawText
  // would fail the whole-segment comparison.
  row.rawText = QStringLiteral("未改正的") + text;
  return row;
}

MeetingInterruptionRecord mark(const QString& id, std::int64_t atMs, double seconds,
                               InterruptionReason reason) {
  MeetingInterruptionRecord row{};
  row.id = id;
  row.atMs = atMs;
  row.durationSeconds = seconds;
  row.reason = reason;
  return row;
}

// Keeps list order, so comparing the result checks positions as well as membership.
QStringList ids(const QList<OutlineSegment>& segments) {
  QStringList result;
  for (const OutlineSegment& s : segments)
    result << s.id;
  return result;
}

// Without marks the snapshot's order stands, even when it is not by start; the corrected
// text is used, not the raw one.
TEST(OutlineSourceLoader, WithoutMarksGivesTheSegmentsAsTheyCome) {
  MeetingSnapshot snapshot;
  // B starts at 5000 but is listed before A at 1000, so sorting by start would swap them and fail
  // the test.
  snapshot.segments = {segment("B", 5000, "后"), segment("A", 1000, "前")};
  const QList<OutlineSegment> segments = OutlineSourceLoader::segments(snapshot);
  EXPECT_EQ(ids(segments), (QStringList{"B", "A"}));
  // The end is the helper's 5000 + 1000; the last field is false for speech and true for a marker.
  EXPECT_EQ(segments[0], (OutlineSegment{"B", 5000, 6000, QStringLiteral("我"), "后", false}));
}

// A marker comes before a segment starting at its offset; markers at one offset keep their
// order; each names its reason and length.
TEST(OutlineSourceLoader, MarkersGoBeforeSegmentsAtTheSameOffset) {
  MeetingSnapshot snapshot;
  snapshot.segments = {segment("S1", 0, "开场"), segment("S2", 60000, "继续")};
  // Both marks sit exactly on the start of S2, so one snapshot covers the tie with a segment and
  // the tie between marks.
  snapshot.interruptions = {mark("I1", 60000, 95, InterruptionReason::phoneCall),
                            mark("I2", 60000, 3, InterruptionReason::manualPause)};
  const QList<OutlineSegment> segments = OutlineSourceLoader::segments(snapshot);
  EXPECT_EQ(ids(segments),
            (QStringList{"S1", "interruption-I1", "interruption-I2", "S2"}));
  // A marker has no speaker and no extent: it starts and ends at 60000, and the 95 seconds appear
  // only in its text.
  EXPECT_EQ(segments[1], (OutlineSegment{"interruption-I1", 60000, 60000, std::nullopt,
                                         BriefingInterruption::markerText(
                                             ResolvedOutputLanguage::zhHans, u"来电", 95),
                                         true}));
  EXPECT_EQ(segments[2].text, BriefingInterruption::markerText(
                                  ResolvedOutputLanguage::zhHans, u"录音手动暂停", 3));
}

// Only marks: only markers, which the coverage counts as pending interruptions.
TEST(OutlineSourceLoader, MarksAloneAreCountedAsPendingInterruptions) {
  MeetingSnapshot snapshot;
  snapshot.interruptions = {mark("I1", 0, 10, InterruptionReason::system),
                            mark("I2", 500, 10, InterruptionReason::unknown)};
  const QList<OutlineSegment> segments = OutlineSourceLoader::segments(snapshot);
  EXPECT_EQ(ids(segments), (QStringList{"interruption-I1", "interruption-I2"}));
  const OutlineCoverage coverage = OutlineSelector::coverage(segments, {});
  // Markers stay out of the total, so it is 0 although the list holds two entries.
  EXPECT_EQ(coverage.total, 0);
  EXPECT_EQ(coverage.pendingInterruptions, 2);
}

TEST(OutlineActivity, UpdatesCompareByMeetingAndActivity) {
  // A fixed UTC time keeps the comparisons independent of the clock and time zone.
  const QDateTime at(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);
  const OutlineActivityUpdate retrying{"M", OutlineActivity::retrying(at)};
  EXPECT_EQ(retrying, (OutlineActivityUpdate{"M", OutlineActivity::retrying(at)}));
  EXPECT_NE(retrying, (OutlineActivityUpdate{"M", OutlineActivity::retrying(at.addSecs(30))}));
  EXPECT_NE(retrying, (OutlineActivityUpdate{"N", OutlineActivity::retrying(at)}));
  // Updates of one kind still differ by batch number.
  EXPECT_NE((OutlineActivityUpdate{"M", OutlineActivity::draining(1)}),
            (OutlineActivityUpdate{"M", OutlineActivity::draining(2)}));
  EXPECT_NE((OutlineActivityUpdate{"M", std::nullopt}),
            (OutlineActivityUpdate{"M", OutlineActivity::organizing()}));
}

} // namespace
} // namespace tov
