/*
 * Checks that Timeline::merge puts transcript entries of two tracks into one order: by start, then
 * microphone before system, then id. Small tables and twin entries pin each tie-break by hand, and
 * a randomized test compares merge with a plain stable sort over many disturbed inputs. A separate
 * test covers the speaker labels, which depend on the capture mode as well as the track.
 */
#include "TovCore/Meeting/Timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tov;

namespace {

// The text is derived from the id, so entries with different ids differ in text too unless a test
// sets it itself.
TimelineEntry entry(const char* id, Track track, std::int64_t startMs, std::int64_t endMs = 0) {
  return {QString::fromUtf8(id), track, startMs, endMs, QStringLiteral("text of ") + QString::fromUtf8(id)};
}

QStringList ids(const QList<TimelineEntry>& entries) {
  QStringList result;
  for (const TimelineEntry& e : entries)
    result.append(e.id);
  return result;
}

} // namespace

TEST(Timeline, MergesByStartThenTrackThenId) {
  struct Case {
    const char* name;
    QList<TimelineEntry> input;
    QStringList expected;
  };
  // Each case makes the earlier keys tie so that the next one decides. In the case with three
  // ends, sorting by end would give b, a, c instead of a, b, c.
  const Case cases[] = {
      {"empty", {}, {}},
      {"one entry", {entry("a", Track::system, 5)}, {"a"}},
      {"same start: mic first whatever the ids",
       {entry("a", Track::system, 1000), entry("b", Track::mic, 1000)}, {"b", "a"}},
      {"same start: mic first whatever the input order",
       {entry("b", Track::mic, 1000), entry("a", Track::system, 1000)}, {"b", "a"}},
      {"same start and track: ascending id whatever the end",
       {entry("c", Track::mic, 0, 9000), entry("a", Track::mic, 0, 100), entry("b", Track::mic, 0, 5)},
       {"a", "b", "c"}},
      {"earlier system entry before later mic entry",
       {entry("m", Track::mic, 1000), entry("s", Track::system, 900)}, {"s", "m"}},
      {"negative starts come first",
       {entry("x", Track::mic, 0), entry("y", Track::mic, -10)}, {"y", "x"}},
      {"ids compare case-sensitively by scalar value",
       {entry("b", Track::mic, 0), entry("B", Track::mic, 0), entry("a", Track::mic, 0)},
       {"B", "a", "b"}},
      // UTF-16 order would put the supplementary-plane id first.
      {"supplementary-plane id after U+FF21",
       {entry("\U0001F600", Track::mic, 0), entry("\uFF21", Track::mic, 0)},
       {"\uFF21", "\U0001F600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(Timeline::merge(c.input)), c.expected);
  }
}

TEST(Timeline, IdsCompareInComposedFormAndTiesKeepInputOrder) {
  // "é" decomposed sorts as "é" composed (U+00E9), after "f", not as "e" + U+0301 before it.
  const auto decomposed = entry("e\u0301", Track::mic, 0);
  const auto f = entry("f", Track::mic, 0);
  // Composition serves the comparison only: the id comes back in its decomposed spelling.
  EXPECT_EQ(ids(Timeline::merge({decomposed, f})), (QStringList{"f", "e\u0301"}));

  // Start, track and id all tie here, so only the input order can decide; end and text differ to
  // make a swap visible.
  TimelineEntry first = entry("same", Track::system, 40, 1);
  TimelineEntry second = entry("same", Track::system, 40, 2);
  second.text = QStringLiteral("second");
  const QList<TimelineEntry> merged = Timeline::merge({first, second});
  ASSERT_EQ(merged.size(), 2);
  EXPECT_EQ(merged[0], first);
  EXPECT_EQ(merged[1], second);
  // Borrows the text of the decomposed entry so that the spelling of the id is the only
  // difference.
  const TimelineEntry composedTwin{QStringLiteral("\u00E9"), Track::mic, 0, 0, decomposed.text};
  EXPECT_NE(decomposed, composedTwin) << "entries compare their own ids, not composed forms";
}

TEST(Timeline, SpeakerLabelsOnlyWhenBothTracksAreRecorded) {
  EXPECT_EQ(Timeline::speakerLabel(Track::mic, CaptureMode::micAndSystem), QStringLiteral("我"));
  EXPECT_EQ(Timeline::speakerLabel(Track::system, CaptureMode::micAndSystem), QStringLiteral("对方"));
  EXPECT_EQ(Timeline::speakerLabel(Track::mic, CaptureMode::micOnly), std::nullopt);
  EXPECT_EQ(Timeline::speakerLabel(Track::system, CaptureMode::micOnly), std::nullopt);
}

// Whatever the input, merge() puts it in the order a plain stable sort by start, track and
// composed id gives: inputs in order, with a few entries moved far (starts corrected), the
// other way round, or shuffled, many tying on start and track, some ids the same in composed
// form.
TEST(Timeline, OrdersEveryInputAsAStableSortDoes) {
  // A fixed seed repeats the same inputs on each run with the same standard library, so the round
  // named in a failure can be replayed.
  std::mt19937 random(20'261'225);
  // Returns 0 to below - 1, so below must be at least 1. The generator is captured by reference
  // because every draw has to advance the one state that the shuffle also uses.
  const auto pick = [&random](int below) { return int(std::uniform_int_distribution<int>(0, below - 1)(random)); };
  const QStringList ids = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e\u0301"),
                           QStringLiteral("\u00E9"), QStringLiteral("f")};
  for (int round = 0; round < 2'000; ++round) {
    const int size = round % 100 == 0 ? 2'000 : pick(40);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " entries");
    QList<TimelineEntry> input;
    for (int i = 0; i < size; ++i) {
      // Starts close together tie often; each entry's end tells it apart from its twins.
      const std::int64_t start = (i / 2) * 10 + (round % 3 == 0 ? pick(3) * 10 : 0);
      // Starts come in pairs: entries 4 and 5 both get 20. In every third round up to 20 is added,
      // so neighbours may also be slightly out of order.
      input.append(TimelineEntry{ids[pick(int(ids.size()))] + QString::number(pick(3)),
                                 pick(2) == 0 ? Track::mic : Track::system, start, i, QString()});
    }
    switch (round % 4) {
    case 0:
      break;  // in order, or nearly
    case 1:
      // Moves one to four entries far away. With 10 entries the starts reach at most 60, and a
      // moved one gets 100 to 109 or -1 to -3. The size check keeps pick from being called with 0.
      for (int moved = 1 + pick(4); moved > 0 && size > 0; --moved)
        input[pick(size)].startMs = pick(2) == 0 ? size * 10 + pick(size) : -1 - pick(3);
      break;
    case 2:
      std::reverse(input.begin(), input.end());
      break;
    case 3:
      std::shuffle(input.begin(), input.end(), random);
      break;
    }
    // Copied after the disturbance, because tied entries must keep the order of the very input
    // that merge receives.
    QList<TimelineEntry> expected = input;
    std::stable_sort(expected.begin(), expected.end(), [](const TimelineEntry& x, const TimelineEntry& y) {
      if (x.startMs != y.startMs)
        return x.startMs < y.startMs;
      if (x.track != y.track)
        return x.track == Track::mic;
      // Decoding to code points matters: comparing UTF-16 units would put supplementary-plane ids
      // before U+FF21.
      const QList<uint> xID = x.id.normalized(QString::NormalizationForm_C).toUcs4();
      const QList<uint> yID = y.id.normalized(QString::NormalizationForm_C).toUcs4();
      return std::lexicographical_compare(xID.begin(), xID.end(), yID.begin(), yID.end());
    });
    // Whole entries are compared, so two tied twins in swapped order fail through their different
    // ends.
    ASSERT_EQ(Timeline::merge(input), expected);
  }
}
