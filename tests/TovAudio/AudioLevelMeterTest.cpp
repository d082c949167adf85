/*
 * Checks the peak and RMS that AudioLevelMeter reads from a PcmBuffer, the conversion of an
 * AudioLevel to decibels, and how LevelThrottle spaces out updates. The meter tests build buffers
 * from known samples and compare the result with values worked out by hand, where 1.0 is full
 * scale. The throttle test sends a list of steps through one throttle, so each answer depends on
 * the steps before it.
 */
#include "TovAudio/Capture/AudioLevelMeter.h"

#include "AudioTestSupport.h"
#include "TovAudio/Capture/LevelThrottle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tov {
namespace {

using test::bufferOf;
using test::floatFormat;
using test::int16Format;

// Eight frames but not one sample: a check for a frame length of zero would let this buffer
// through to an average over nothing.
PcmBuffer framesWithoutChannels() {
  PcmBuffer buffer(floatFormat(48000, 0), 8);
  buffer.setFrameLength(8);
  return buffer;
}

TEST(AudioLevelMeter, MeasuresPeakAndRmsAsTheTableSays) {
  struct Case {
    const char* name;
    PcmBuffer buffer;
    AudioLevel expected;
  };
  // 16-bit samples are divided by 32768, so 32767 gives 0.99997 and only -32768 reaches 1. The
  // peak is capped at 1 but the RMS is not: 2 and 0 give sqrt((4 + 0) / 2) = sqrt(2). 32-bit
  // integers read as zero although their samples are not.
  const Case cases[] = {
      {"no frames", PcmBuffer(floatFormat(48000, 1), 8), AudioLevel::zero},
      {"no channels", framesWithoutChannels(), AudioLevel::zero},
      {"float +-0.5", bufferOf<float>(floatFormat(48000, 1), {{0.5f, -0.5f}}), {0.5f, 0.5f}},
      {"16-bit 32767", bufferOf<std::int16_t>(int16Format(16000, 1), {{32767}}),
       {0.999969482421875f, 0.999969482421875f}},
      {"16-bit -32768", bufferOf<std::int16_t>(int16Format(16000, 1), {{-32768}}), {1.0f, 1.0f}},
      {"clipped float", bufferOf<float>(floatFormat(48000, 1), {{2.0f, 0.0f}}),
       {1.0f, std::sqrt(2.0f)}},
      {"32-bit integers",
       bufferOf<std::int32_t>({.sampleRateHz = 16000,
                               .channelCount = 1,
                               .sampleType = SampleType::int32,
                               .interleaving = Interleaving::interleaved},
                              {{1 << 30, 1 << 30}}),
       AudioLevel::zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto level = AudioLevelMeter::level(c.buffer);
    EXPECT_FLOAT_EQ(level.peak, c.expected.peak);
    EXPECT_FLOAT_EQ(level.rms, c.expected.rms);
  }
}

// Stereo 16-bit is averaged over every sample, whether the channels share a plane or not.
TEST(AudioLevelMeter, AveragesStereoOverAllSamplesInEitherLayout) {
  // Left is 0.5 throughout and right is silent, so the mean square over all six samples is 3 *
  // 0.25 / 6 = 0.125.
  const auto interleaved =
      bufferOf<std::int16_t>(int16Format(16000, 2), {{16384, 0, 16384, 0, 16384, 0}});
  const auto planar = bufferOf<std::int16_t>(int16Format(16000, 2, Interleaving::deinterleaved),
                                             {{16384, 16384, 16384}, {0, 0, 0}});
  const auto a = AudioLevelMeter::level(interleaved);
  const auto b = AudioLevelMeter::level(planar);
  EXPECT_EQ(a, b);
  EXPECT_FLOAT_EQ(a.peak, 0.5f);
  EXPECT_FLOAT_EQ(a.rms, std::sqrt(0.125f));
}

TEST(AudioLevelMeter, FullScaleSineIsThreeDecibelsBelowItsPeak) {
  // One second holds 1000 whole periods of 48 samples, so the crest falls on a sample (the 12th
  // after zero) and the mean square is one half: 10 * log10(0.5) = -3.0103.
  std::vector<float> sine(48000);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
  const auto level = AudioLevelMeter::level(bufferOf<float>(floatFormat(48000, 1), {sine}));
  EXPECT_NEAR(level.peakDecibels(), 0.0, 1e-4);
  EXPECT_NEAR(level.rmsDecibels(), -3.0103, 1e-3);
}

TEST(AudioLevel, DecibelsAreTwentyLogTenAndMinusInfinityForZero) {
  EXPECT_FLOAT_EQ((AudioLevel{1, 1}).rmsDecibels(), 0.0f);
  EXPECT_FLOAT_EQ((AudioLevel{0.1f, 0.1f}).rmsDecibels(), -20.0f);
  EXPECT_FLOAT_EQ((AudioLevel{0.1f, 0.1f}).peakDecibels(), -20.0f);
  EXPECT_EQ(AudioLevel::zero.rmsDecibels(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(AudioLevel::zero.peakDecibels(), -std::numeric_limits<float>::infinity());
}

TEST(LevelThrottle, LetsOneUpdatePerIntervalThroughForEachTrack) {
  using Seconds = LevelThrottle::Seconds;
  LevelThrottle throttle(Seconds(0.1));
  struct Step {
    Track track;
    double now;
    bool passes;
  };
  // A refused update must not restart the interval: mic passes at 2.0, is refused at 2.05 and
  // passes again at 2.1. Times are compared within a track only, so system at 2.1 may follow mic
  // at 2.25; it is refused because system last passed at 2.05.
  const Step steps[] = {
      {Track::mic, 2.0, true},    {Track::mic, 2.05, false}, {Track::system, 2.05, true},
      {Track::mic, 2.1, true},    {Track::mic, 2.15, false}, {Track::mic, 2.25, true},
      {Track::system, 2.1, false}, {Track::system, 2.15, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << toStored(step.track).toStdString() << " at " << step.now);
    EXPECT_EQ(throttle.shouldEmit(step.track, Seconds(step.now)), step.passes);
  }
}

} // namespace
} // namespace tov
