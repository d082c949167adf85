/*
 * Checks the lookup that maps a playback position to the segment being played, first at its edges
 * and then against a plain scan.
 */
#include "TovCore/Meeting/PlaybackSync.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tov;

TEST(PlaybackSync, FindsLastSegmentStartingAtOrBeforePosition) {
  struct Case {
    const char* name;
    QList<std::int64_t> startTimes;
    std::int64_t positionMs;
    std::optional<qsizetype> expected;
  };
  const QList<std::int64_t> three{0, 5000, 9000};
  // Among equal starts the highest index wins, so five segments that all start at 7 give 4. A
  // position before the first start has no index at all.
  const Case cases[] = {
      {"empty list", {}, 0, std::nullopt},
      {"before the first", three, -1, std::nullopt},
      {"at the first", three, 0, 0},
      {"just before the second", three, 4999, 0},
      {"at the second", three, 5000, 1},
      {"at the last", three, 9000, 2},
      {"far past the last", three, 100000, 2},
      {"equal starts give the last of them", {0, 5000, 5000, 9000}, 6000, 2},
      {"many equal starts", {7, 7, 7, 7, 7}, 7, 4},
      {"single segment starting later", {300}, 299, std::nullopt},
      {"extreme position", three, std::numeric_limits<std::int64_t>::max(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaybackSync::currentIndex(c.startTimes, c.positionMs), c.expected);
  }
}

TEST(PlaybackSync, AgreesWithLinearScanOnLongList) {
  QList<std::int64_t> starts;
  // Every third start falls on a full second and the others 400 ms later, so the list still
  // ascends but with gaps of 1400, 1000 and 600 ms.
  for (std::int64_t i = 0; i < 257; ++i)
    starts.append(i * 1000 + (i % 3 == 0 ? 0 : 400));
  for (std::int64_t position = -500; position < 260'000; position += 137) {
    std::optional<qsizetype> expected;
    for (qsizetype i = 0; i < starts.size(); ++i)
      if (starts[i] <= position)
        expected = i;
    ASSERT_EQ(PlaybackSync::currentIndex(starts, position), expected) << position;
  }
}
