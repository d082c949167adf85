#include "TovAudio/Capture/StreamClock.h"

#include "tests/TovAudio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tov::test {

namespace {

// A stream's lag as a server hands it over, a fragment of 85 ms at a time: a device clock
// that drifts (and may turn), the server's latency stepping at some moments, and on top the
// delays of a busy machine, never negative: a few milliseconds on most fragments, tens on
// some, a fragment held up a whole second now and then.
struct LagRow {
  const char* name;
  double ppm = 0;
  // From `turnAt` on the clock runs `turnedPpm` off instead.
  double turnAt = HUGE_VAL;
  double turnedPpm = 0;
  struct Step {
    double at;
    double by;
  };
  std::vector<Step> steps;
  // The first fragment comes this much later than the rest.
  double firstLate = 0;
  double seconds = 240;
  // How near the estimate stays to what the count truly fell behind.
  double within = 0.003;
};

// Rows by name in the test's messages.
template <typename Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// What the count truly fell behind by `at`: the drift so far, a slow clock positive.
double truthAt(const LagRow& row, double at) {
  const double before = std::min(at, row.turnAt);
  return -(row.ppm * before + row.turnedPpm * std::max(0.0, at - row.turnAt)) * 1e-6;
}

class DriftFromLags : public testing::TestWithParam<LagRow> {};

// Steps of the latency at any second, the first eight among them, are told from the drift,
// a drift that turns is followed, and of each second only the least lag counts: the
// estimate stays on what the count fell behind from its settling to the end.
TEST_P(DriftFromLags, FollowsWhatTheCountFellBehind) {
  const LagRow row = GetParam();
  constexpr double fragment = 0.085;
  std::mt19937 random(7);
  std::exponential_distribution<double> busy(1 / 0.003);
  std::uniform_real_distribution<double> unit(0, 1);
  DriftEstimate estimate;
  double worst = 0;
  double worstAt = 0;
  double counted = 0;
  for (int i = 0;; ++i) {
    // The fragment's last frame by the device's clock, counted at the nominal rate.
    counted += fragment;
    // When the device has recorded `counted` seconds of frames by its own clock.
    const double ppmBefore = row.ppm * 1e-6;
    const double recordedBy =
        counted / (1 + ppmBefore) <= row.turnAt
            ? counted / (1 + ppmBefore)
            : row.turnAt + (counted - row.turnAt * (1 + ppmBefore)) / (1 + row.turnedPpm * 1e-6);
    if (recordedBy > row.seconds)
      break;
    double latency = 0.02;
    for (const LagRow::Step& step : row.steps)
      latency += recordedBy >= step.at ? step.by : 0.0;
    double delay = busy(random);
    if (unit(random) < 0.1)
      delay += 0.02 + 0.08 * unit(random);
    if (i == 0)
      delay += row.firstLate;
    const double handed = recordedBy + latency + delay;
    estimate.observe(handed, handed - counted);
    if (estimate.isSettled() && handed > 10) {
      const double off = std::abs(estimate.behindAt(handed) - truthAt(row, handed));
      if (off > worst) {
        worst = off;
        worstAt = handed;
      }
    }
  }
  EXPECT_TRUE(estimate.isSettled());
  EXPECT_LE(worst, row.within) << "the estimate is " << worst * 1000 << " ms off at " << worstAt << " s";
  const double lastPpm = row.seconds > row.turnAt ? row.turnedPpm : row.ppm;
  // A fast clock falls behind at a negative rate.
  EXPECT_NEAR(estimate.slope() * 1e6, -lastPpm, 20) << "the drift at the end";
}

INSTANTIATE_TEST_SUITE_P(
    DriftEstimate, DriftFromLags,
    testing::Values(LagRow{.name = "onTheClock"}, LagRow{.name = "fast1000ppm", .ppm = 1000},
                    LagRow{.name = "slow1000ppm", .ppm = -1000},
                    LagRow{.name = "latencyUp30msAt4s", .steps = {{4, 0.03}}},
                    LagRow{.name = "latencyDown30msAt4s", .steps = {{4, -0.03}}},
                    LagRow{.name = "latencyUp30msAt1sOfAFastClock", .ppm = 500, .steps = {{1, 0.03}}},
                    LagRow{.name = "latencyUpAndDownInTheFirstSeconds", .ppm = -300, .steps = {{2, 0.05}, {6, -0.04}}},
                    LagRow{.name = "latencyUp80msAt100s", .ppm = 200, .steps = {{100, 0.08}}},
                    LagRow{.name = "firstFragmentLate", .ppm = -700, .firstLate = 0.25},
                    // A source whose rate the server adapts.
                    LagRow{.name = "turnsFrom300To-300ppm", .ppm = 300, .turnAt = 120, .turnedPpm = -300, .within = 0.004},
                    LagRow{.name = "turnsBy1000ppm", .ppm = 500, .turnAt = 120, .turnedPpm = -500, .within = 0.006}),
    [](const testing::TestParamInfo<LagRow>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', 'm');
      return name;
    });

// A stream held to the recording's clock is resampled by its drift and a catch-up of at most
// 1000 ppm, however far off it lies: a clock 3000 ppm fast has moved 24 ms off by the time
// its drift is known.
TEST(StreamClock, CatchesUpNoFasterThanTheBound) {
  constexpr double rate = 2000;
  constexpr double ppm = 3000;
  constexpr std::int64_t fragment = 170;
  StreamClock clock(floatFormat(rate, 1));
  double most = 0;
  std::int64_t streamFrames = 0;
  std::int64_t trackFrames = 0;
  double handed = 0;
  for (int i = 0; i < 60 * 12; ++i) {
    PcmBuffer buffer(floatFormat(rate, 1), fragment);
    buffer.setFrameLength(fragment);
    for (float& sample : buffer.samples<float>(0))
      sample = 0.1f;
    streamFrames += fragment;
    handed = static_cast<double>(streamFrames) / (rate * (1 + ppm * 1e-6)) + 0.01;
    trackFrames += clock.take(std::move(buffer), handed).frameLength();
    most = std::max(most, std::abs(clock.trackFramesPerFrame() - 1));
  }
  EXPECT_TRUE(clock.isResampling());
  EXPECT_LE(most, StreamClock::maxDrift + 0.001 + 1e-9) << "resampled by " << most * 1e6 << " ppm at the most";
  // And it does get there: the track holds what the recording's clock says, within a few
  // milliseconds.
  EXPECT_NEAR(static_cast<double>(trackFrames + clock.heldFrames()) / rate, handed - 0.01, 0.006);
}

// A stream the timeline took to have gone on after a gap: when its buffers go on coming as
// if none had been missing (they were held up, and came on), the gap's silence is taken
// back, the stream shrunk by as much; when they come as late as the gap was long, it stays.
struct GapRow {
  const char* name;
  double gap = 0;
  // How much of the gap the stream truly lost.
  double lost = 0;
};

class GapTakenBack : public testing::TestWithParam<GapRow> {};

TEST_P(GapTakenBack, WhenTheStreamLostNothing) {
  constexpr double rate = 16000;
  constexpr std::int64_t fragment = 320;
  const GapRow row = GetParam();
  std::mt19937 random(3);
  std::exponential_distribution<double> busy(1 / 0.002);
  StreamClock clock(floatFormat(rate, 1));
  std::int64_t streamFrames = 0;
  std::int64_t trackFrames = 0;
  bool skipped = false;
  for (;;) {
    double recorded = static_cast<double>(streamFrames + fragment) / rate;
    if (recorded > 20 && !skipped) {
      clock.skip(std::llround(row.gap * rate));
      skipped = true;
    }
    // Taken back at the catch-up's pace: a millisecond a second.
    recorded += skipped ? row.lost : 0.0;
    if (recorded > 100)
      break;
    streamFrames += fragment;
    PcmBuffer buffer(floatFormat(rate, 1), fragment);
    buffer.setFrameLength(fragment);
    trackFrames += clock.take(std::move(buffer), recorded + 0.03 + busy(random)).frameLength();
  }
  trackFrames += clock.drain().frameLength();
  const double shrunk = static_cast<double>(streamFrames - trackFrames) / rate;
  EXPECT_NEAR(shrunk, row.gap - row.lost, 0.004) << "the stream was shrunk by " << shrunk * 1000 << " ms";
}

INSTANTIATE_TEST_SUITE_P(StreamClock, GapTakenBack,
                         testing::Values(GapRow{.name = "of20msThatLostNothing", .gap = 0.020},
                                         GapRow{.name = "of50msThatLostNothing", .gap = 0.050},
                                         GapRow{.name = "of20msThatLostIt", .gap = 0.020, .lost = 0.020},
                                         GapRow{.name = "of300msThatLostIt", .gap = 0.300, .lost = 0.300}),
                         [](const testing::TestParamInfo<GapRow>& info) { return std::string(info.param.name); });

// An output's monitor, as a sound server hands it over: blocks of the output's render, some
// 85 ms before they play, and how far before creeps back by 3.9 ms a second for 5 to 12 s,
// then jumps back by all of it; the tap holds each block until the server's account (which
// follows that creep, smoothed) says it has played, and delays of a busy machine come on
// top. The output's clock may drift, and its lead may stay put. Whatever the hand-over does,
// the track holds what the output's clock put out, within a few milliseconds from 10 s on
// (a clock 1000 ppm off has moved 8 ms by the time its drift is known).
struct MonitorRow {
  const char* name;
  double ppm = 0;
  double creepPerSecond = 0.0039;
  // The hand-over's lead steps this much later from `stepAt` on (a player joining the output).
  double stepAt = 0;
  double step = 0;
};

class MonitorHandedAhead : public testing::TestWithParam<MonitorRow> {};

TEST_P(MonitorHandedAhead, KeepsToTheOutputsClock) {
  constexpr double rate = 44100;
  constexpr std::int64_t block = 1024;
  const double ppm = GetParam().ppm;
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> creepFor(5, 12);
    std::exponential_distribution<double> busy(1 / 0.002);
    StreamClock clock(floatFormat(rate, 1));
    std::int64_t streamFrames = 0;
    std::int64_t trackFrames = 0;
    double creep = 0;
    double creepEnds = creepFor(random);
    double smoothed = 0;
    double worst = 0;
    double worstAt = 0;
    for (;;) {
      streamFrames += block;
      // When the block's last frame plays, by the output's clock.
      const double played = static_cast<double>(streamFrames) / (rate * (1 + ppm * 1e-6));
      if (played > 120)
        break;
      if (played >= creepEnds) {
        creep = 0;
        creepEnds = played + creepFor(random);
      }
      creep += GetParam().creepPerSecond * static_cast<double>(block) / rate;
      smoothed += (creep - smoothed) * static_cast<double>(block) / rate / 3;
      const double handed = played - 0.085 + creep + (played >= GetParam().stepAt ? GetParam().step : 0) + busy(random);
      const double held = std::max(handed, played + smoothed) + busy(random);
      PcmBuffer buffer(floatFormat(rate, 1), block);
      buffer.setFrameLength(block);
      trackFrames += clock.take(std::move(buffer), held, handed).frameLength();
      if (played > 10) {
        const double off = static_cast<double>(trackFrames + clock.heldFrames()) / rate - played;
        if (std::abs(off) > worst) {
          worst = std::abs(off);
          worstAt = played;
        }
      }
    }
    EXPECT_LE(worst, 0.012) << "the track is " << worst * 1000 << " ms off the output's clock at " << worstAt << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(StreamClock, MonitorHandedAhead,
                         testing::Values(MonitorRow{.name = "onTheClock"}, MonitorRow{.name = "fast300ppm", .ppm = 300},
                                         MonitorRow{.name = "slow300ppm", .ppm = -300},
                                         MonitorRow{.name = "steadyFast1000ppm", .ppm = 1000, .creepPerSecond = 0},
                                         MonitorRow{.name = "steadySlow1000ppm", .ppm = -1000, .creepPerSecond = 0},
                                         MonitorRow{.name = "steadySlow300ppm", .ppm = -300, .creepPerSecond = 0},
                                         MonitorRow{.name = "leadSteps4msLaterAt2s", .stepAt = 2, .step = 0.004},
                                         MonitorRow{.name = "leadSteps4msLaterAt7s", .stepAt = 7, .step = 0.004},
                                         MonitorRow{.name = "leadSteps4msSoonerAt7s", .stepAt = 7, .step = -0.004}),
                         [](const testing::TestParamInfo<MonitorRow>& info) { return std::string(info.param.name); });

} // namespace

} // namespace tov::test
