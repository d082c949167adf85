#include "TovAudio/Capture/SystemAudioTap.h"

#include <gtest/gtest.h>

namespace tov::test {

namespace {

RateProbe::TimePoint at(double seconds) {
  return RateProbe::TimePoint(std::chrono::duration_cast<RateProbe::TimePoint::duration>(
      std::chrono::duration<double>(seconds)));
}

} // namespace

// Callbacks every 0.1 s of a stream that really runs at 46,000 frames a second: nothing
// for the warm-up second and the first (unjudged) window, then one rate per window of at
// least 3 s, each over its own window.
TEST(RateProbe, MeasuresWindowsAfterTheWarmUpAndTheFirstWindow) {
  RateProbe probe;
  std::vector<std::pair<double, double>> results;  // (time, rate)
  for (int i = 0; i <= 120; ++i) {
    const double seconds = 10.0 + i * 0.1;
    if (const auto rate = probe.observe(at(seconds), 46'000.0 * i * 0.1))
      results.emplace_back(seconds - 10.0, *rate);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NEAR(results[0].first, 7.0, 0.11);
  EXPECT_NEAR(results[1].first, 10.0, 0.11);
  for (const auto& [time, rate] : results)
    EXPECT_NEAR(rate, 46'000.0, 1.0);
}

// A paused probe measures nothing until it is reset.
TEST(RateProbe, StaysQuietWhilePaused) {
  RateProbe probe;
  probe.paused = true;
  for (int i = 0; i <= 120; ++i)
    EXPECT_FALSE(probe.observe(at(i * 0.1), 44'100.0 * i * 0.1).has_value());
}

} // namespace tov::test
