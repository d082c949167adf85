#include "TovAudio/Capture/SystemTimeline.h"

#include <gtest/gtest.h>

namespace tov::test {

// At 48 kHz the capture's tolerances are 7,200 frames (placement) and 48,000 (filling).
// Every case starts with 2 s (96,000 frames) delivered and places a 0.5 s buffer.
TEST(SystemTimeline, PlacesBuffersAgainstTheClockWithinItsTolerance) {
  struct Case {
    const char* name;
    double startSeconds;
    SystemTimeline::Placement placement;
    std::int64_t deliveredAfter;
  };
  const Case cases[] = {
      {"0.1 s after the end: no silence", 2.1, {0, 0}, 120'000},
      {"0.2 s after the end: 0.2 s of silence first", 2.2, {9'600, 0}, 129'600},
      {"0.1 s before the end: emitted whole", 1.9, {0, 0}, 120'000},
      {"0.5 s before the end: its first 0.5 s cut", 1.5, {0, 24'000}, 96'000},
      {"inside delivered audio by more than 0.15 s: dropped", 1.0, {0, 24'000}, 96'000},
      {"a negative time counts as the start", -3.0, {0, 24'000}, 96'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTimeline timeline(48'000, 0.15, 1.0);
    EXPECT_EQ(timeline.placeToleranceFrames, 7'200);
    EXPECT_EQ(timeline.fillToleranceFrames, 48'000);
    timeline.delivered = 96'000;
    EXPECT_EQ(timeline.place(24'000, c.startSeconds), c.placement);
    EXPECT_EQ(timeline.delivered, c.deliveredAfter);
  }
}

// A buffer partly inside delivered audio keeps only what lies after it.
TEST(SystemTimeline, TrimsOnlyTheOverlap) {
  SystemTimeline timeline(44'100, 0.15, 1.0);
  EXPECT_EQ(timeline.placeToleranceFrames, 6'615);
  timeline.delivered = 44'100;
  EXPECT_EQ(timeline.place(44'100, 0.5), (SystemTimeline::Placement{0, 22'050}));
  EXPECT_EQ(timeline.delivered, 66'150);
}

} // namespace tov::test
