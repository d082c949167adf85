/*
 * Checks how transcript segments become the next batch and how progress is counted. selectBatch
 * sets blank segments aside, orders and numbers the rest, and takes pending ones up to a segment
 * and a character limit, with a few processed ones in front as context. Its acknowledgedIDs name
 * the new segments together with blank ones not yet processed, so a batch can exist with nothing
 * to send. coverage takes the same segments and processed set but returns only counts.
 */
#include "TovCore/Outline/OutlineSelector.h"

#include "OutlineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tov;

namespace {

// Two digits keep the identifiers in numeric order when compared as text: s02 sorts before s10,
// while s2 would sort after it. This holds up to 99.
QString idOf(int n) {
  return QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Segments s01, s02, … of the given lengths, ten seconds apart.
QList<OutlineSegment> segmentsOfLengths(const QList<int>& lengths) {
  // The start times all differ, so they alone settle the order and identifiers never break a tie.
  QList<OutlineSegment> segments;
  for (int i = 0; i < lengths.size(); ++i)
    segments.append(test::segmentAt(idOf(i + 1), i * 10'000, test::characters(lengths[i])));
  return segments;
}

QSet<QString> ids(std::initializer_list<int> numbers) {
  QSet<QString> result;
  for (int n : numbers)
    result.insert(idOf(n));
  return result;
}

std::optional<OutlineBatch> selectDefault(const QList<OutlineSegment>& segments,
                                          const QSet<QString>& processed) {
  // At most 10 segments and 6000 characters, with one processed segment as context; the table of
  // limits below calls selectBatch itself to vary the segment and context counts.
  return OutlineSelector::selectBatch(segments, processed, 10, 6000, 1);
}

// (number, isNew) of every item.
QList<std::pair<std::int64_t, bool>> shape(const OutlineBatch& batch) {
  QList<std::pair<std::int64_t, bool>> result;
  for (const OutlineBatchSegment& item : batch.items)
    result.append({item.number, item.isNew});
  return result;
}

using Shape = QList<std::pair<std::int64_t, bool>>;

} // namespace

TEST(OutlineSelector, NothingToSendOrAcknowledgeGivesNoBatch) {
  EXPECT_FALSE(selectDefault({}, {}));
  const QList<OutlineSegment> blanks{test::segmentAt(QStringLiteral("a"), 0, QStringLiteral(" \n")),
                                     test::segmentAt(QStringLiteral("b"), 1, QString())};
  // Blank segments are not sent, and as both are already processed there is nothing left to
  // acknowledge either.
  EXPECT_FALSE(selectDefault(blanks, {QStringLiteral("a"), QStringLiteral("b")}));

  const auto acknowledging = selectDefault(blanks, {QStringLiteral("a")});
  ASSERT_TRUE(acknowledging);
  // b is blank and not yet processed, so the batch exists just to acknowledge it and its item list
  // is empty.
  EXPECT_EQ(*acknowledging, (OutlineBatch{{}, {QStringLiteral("b")}, 0, false, 0}));
}

// With no spoken content, a gap marker is neither sent nor acknowledged, but still counts
// as a pending interruption.
TEST(OutlineSelector, GapMarkersNeedSpokenContent) {
  const QList<OutlineSegment> segments{test::segmentAt(QStringLiteral("a"), 0, QStringLiteral("  ")),
                                       test::gapAt(QStringLiteral("gap"), 500, QStringLiteral("录音中断 30 秒"))};
  const auto batch = selectDefault(segments, {});
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->items.isEmpty());
  EXPECT_EQ(batch->acknowledgedIDs, QSet<QString>{QStringLiteral("a")});
  // The counts are, in order, processed transcript segments, all transcript segments, pending
  // characters and pending gaps. Only the marker is counted here, since the blank segment adds to
  // none of them.
  EXPECT_EQ(OutlineSelector::coverage(segments, {}), (OutlineCoverage{0, 0, 0, 1}));

  // Once someone speaks, the marker is numbered and sent like a segment.
  QList<OutlineSegment> withSpeech = segments;
  withSpeech.append(test::segmentAt(QStringLiteral("b"), 900, QStringLiteral("继续")));
  const auto spoken = selectDefault(withSpeech, {});
  ASSERT_TRUE(spoken);
  // The gap at 500 ms comes before the speech at 900 ms, so they are numbers 1 and 2. The blank a
  // takes no number, yet it is acknowledged below.
  EXPECT_EQ(shape(*spoken), (Shape{{1, true}, {2, true}}));
  EXPECT_EQ(spoken->items[0].segment.id, QStringLiteral("gap"));
  EXPECT_EQ(spoken->acknowledgedIDs,
            (QSet<QString>{QStringLiteral("a"), QStringLiteral("gap"), QStringLiteral("b")}));
}

TEST(OutlineSelector, SelectsContextAndNewSegmentsWithinLimits) {
  struct Case {
    const char* name;
    QList<int> lengths;
    QSet<QString> processed;
    int maxSegments;
    int contextSegments;
    Shape expected;
    std::int64_t newChars;
    bool hasRemaining;
    // Counts the numbered segments before the first item of the batch. With s01 to s03 processed
    // and s03 sent as context, that makes 2.
    std::int64_t omittedBeforeCount;
  };
  const QList<int> twelve(12, 100);
  // Context counts towards both limits but not in newChars: 100 + 5000 + 900 meets the budget of
  // 6000 exactly while newChars is 5900, and one more character would make 6001, so it waits. The
  // first pending segment is taken whatever its length, as the one of 7000 shows; otherwise it
  // would hold up everything after it. It also has precedence over context when there is room for
  // one segment only.
  const Case cases[] = {
      {"twelve fresh segments", twelve, {}, 10, 1,
       {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {8, true}, {9, true}, {10, true}},
       1000, true, 0},
      {"three processed, three pending", QList<int>(6, 100), ids({1, 2, 3}), 10, 1,
       {{3, false}, {4, true}, {5, true}, {6, true}}, 300, false, 2},
      {"a processed segment after the first pending is skipped", QList<int>(6, 100), ids({1, 2, 3, 5}), 10, 1,
       {{3, false}, {4, true}, {6, true}}, 200, false, 2},
      {"a single long first segment", {100, 7000, 10}, ids({1}), 10, 1,
       {{1, false}, {2, true}}, 7000, true, 0},
      {"budget met exactly", {100, 5000, 900}, ids({1}), 10, 1,
       {{1, false}, {2, true}, {3, true}}, 5900, false, 0},
      {"one character over the budget waits", {100, 5000, 900, 1}, ids({1}), 10, 1,
       {{1, false}, {2, true}, {3, true}}, 5900, true, 0},
      {"one segment per batch leaves no room for context", QList<int>(3, 100), ids({1}), 1, 1,
       {{2, true}}, 100, true, 1},
      {"no context asked", QList<int>(3, 100), ids({1}), 10, 0, {{2, true}, {3, true}}, 200, false, 1},
      {"negative context", QList<int>(3, 100), ids({1}), 10, -2, {{2, true}, {3, true}}, 200, false, 1},
      {"two context segments", QList<int>(4, 100), ids({1, 2, 3}), 10, 2,
       {{2, false}, {3, false}, {4, true}}, 100, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto batch = OutlineSelector::selectBatch(segmentsOfLengths(c.lengths), c.processed,
                                                    c.maxSegments, 6000, c.contextSegments);
    ASSERT_TRUE(batch);
    EXPECT_EQ(shape(*batch), c.expected);
    EXPECT_EQ(batch->newChars, c.newChars);
    EXPECT_EQ(batch->hasRemaining, c.hasRemaining);
    EXPECT_EQ(batch->omittedBeforeCount, c.omittedBeforeCount);
    // No segment in this table is blank, so the acknowledged set must equal the new segments
    // exactly, and context must not be acknowledged again.
    QSet<QString> newIDs;
    for (const OutlineSegment& segment : batch->newSegments())
      newIDs.insert(segment.id);
    EXPECT_EQ(batch->acknowledgedIDs, newIDs);
  }
}

TEST(OutlineSelector, AllContentProcessedAcknowledgesOnlyEmptyOnes) {
  QList<OutlineSegment> segments = segmentsOfLengths({100, 100, 100});
  segments.append(test::segmentAt(QStringLiteral("blank"), 35'000, QStringLiteral("\n")));
  const auto batch = selectDefault(segments, ids({1, 2, 3}));
  ASSERT_TRUE(batch);
  // The three segments with text are all processed, so they count as omitted and none is sent as
  // context; context is added only ahead of something new.
  EXPECT_EQ(*batch, (OutlineBatch{{}, {QStringLiteral("blank")}, 0, false, 3}));
}

// Outline order: start time, gap markers first at the same instant, then identifier in
// code-point order; empty segments are acknowledged beside the new ones.
TEST(OutlineSelector, OrdersByStartThenMarkerThenIdentifier) {
  // The input is out of order on purpose. At 1000 ms the marker m must precede b and z, although b
  // sorts before m by identifier.
  const QList<OutlineSegment> segments{
      test::segmentAt(QStringLiteral("z"), 1000, QStringLiteral("后说")),
      test::segmentAt(QStringLiteral("b"), 1000, QStringLiteral("先说")),
      test::gapAt(QStringLiteral("m"), 1000, QStringLiteral("中断")),
      test::segmentAt(QStringLiteral("😀"), 2000, QStringLiteral("表情")),
      test::segmentAt(QStringLiteral("\uFF21"), 2000, QStringLiteral("全角")),
      test::segmentAt(QStringLiteral("e"), 500, QStringLiteral("\t")),
  };
  const QList<OutlineSegment> original = segments;
  const auto batch = selectDefault(segments, {});
  ASSERT_TRUE(batch);
  QStringList order;
  for (const OutlineBatchSegment& item : batch->items)
    order.append(item.segment.id);
  // U+FF21 comes before the emoji at U+1F600. Comparing UTF-16 units would turn the two around,
  // because the emoji starts with the surrogate D83D, which is below FF21.
  EXPECT_EQ(order, (QStringList{QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("z"),
                                QStringLiteral("\uFF21"), QStringLiteral("😀")}));
  EXPECT_TRUE(batch->acknowledgedIDs.contains(QStringLiteral("e")));
  // Six segments go in and five are numbered: the blank e is the earliest in time but takes no
  // number.
  EXPECT_EQ(batch->items.last().number, 5);
  // Sorting must not show in the caller's list.
  EXPECT_EQ(segments, original);
}

TEST(OutlineSelector, CoverageCountsTranscriptAndPendingGaps) {
  QList<OutlineSegment> segments = segmentsOfLengths({10, 20, 30});
  segments.append(test::gapAt(QStringLiteral("gap1"), 5, QStringLiteral("中断")));
  segments.append(test::gapAt(QStringLiteral("gap2"), 6, QStringLiteral("中断")));
  segments.append(test::segmentAt(QStringLiteral("blank"), 7, QStringLiteral(" \n ")));
  // Lengths are graphemes of trimmed text: a family emoji is one.
  segments.append(test::segmentAt(QStringLiteral("emoji"), 8, QStringLiteral(" 👨‍👩‍👧好 ")));
  QSet<QString> processed = ids({1});
  processed.insert(QStringLiteral("gap1"));
  // s01 is the one processed among four transcript segments: the three generated ones and the
  // emoji one. Pending characters are 20 + 30 + 2 = 52, as the trimmed emoji text is two graphemes
  // long. gap1 is processed, which leaves gap2 as the one pending marker, and the blank segment
  // counts nowhere.
  EXPECT_EQ(OutlineSelector::coverage(segments, processed), (OutlineCoverage{1, 4, 52, 1}));
  // Segments of length zero are blank too, so they do not even raise the total.
  EXPECT_EQ(OutlineSelector::coverage(segmentsOfLengths({0, 0}), {}), (OutlineCoverage{0, 0, 0, 0}));
}
