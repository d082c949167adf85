#include "TovAudio/Capture/CaptureHandOff.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tov::test {

namespace {

const AudioFormat stereo{.sampleRateHz = 48'000, .channelCount = 2};

std::vector<float> ramp(std::size_t frames, float from) {
  std::vector<float> samples(frames * 2);
  std::iota(samples.begin(), samples.end(), from);
  return samples;
}

std::vector<float> samplesOf(const PcmBuffer& buffer) {
  const auto span = buffer.samples<float>(0);
  return {span.begin(), span.end()};
}

} // namespace

// Fragments come out in order with their samples, tags and times, also across the end of
// the ring; the consumer is asked to wake once per empty-to-full change.
TEST(CaptureHandOff, HandsFragmentsOverInOrderAcrossTheRingsEnd) {
  CaptureHandOff handOff({.channelCount = 2, .capacityFrames = 1000, .capacityFragments = 8});
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
  EXPECT_TRUE(handOff.push(1, ramp(600, 0).data(), 600, t0));
  EXPECT_FALSE(handOff.push(1, ramp(300, 5000).data(), 300, t0 + std::chrono::milliseconds(12)));
  auto first = handOff.take(stereo);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->frames, 600u);
  EXPECT_EQ(samplesOf(*first->buffer), ramp(600, 0));
  // 700 frames now wrap around the end of the 1000-frame ring.
  EXPECT_FALSE(handOff.push(2, ramp(700, 9000).data(), 700, t0));
  auto second = handOff.take(stereo);
  auto third = handOff.take(stereo);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->firstFrameTime, t0 + std::chrono::milliseconds(12));
  EXPECT_EQ(samplesOf(*second->buffer), ramp(300, 5000));
  EXPECT_EQ(third->tag, 2u);
  EXPECT_EQ(samplesOf(*third->buffer), ramp(700, 9000));
  EXPECT_FALSE(handOff.take(stereo).has_value());
  // A hole in the stream comes out as silence; the first push after an empty take wakes.
  EXPECT_TRUE(handOff.push(3, nullptr, 10, t0));
  EXPECT_EQ(samplesOf(*handOff.take(stereo)->buffer), std::vector<float>(20, 0.0f));
  EXPECT_EQ(handOff.lostFrames(), 0u);
}

// A fragment that does not fit is dropped whole, counted, and marked where it was; losses
// in a row make one mark; what fits later follows the mark.
TEST(CaptureHandOff, CountsAndMarksFramesThatDidNotFit) {
  CaptureHandOff handOff({.channelCount = 2, .capacityFrames = 1000, .capacityFragments = 8});
  const auto t = std::chrono::steady_clock::now();
  (void)handOff.push(1, ramp(800, 0).data(), 800, t);
  (void)handOff.push(1, ramp(300, 0).data(), 300, t);
  (void)handOff.push(1, ramp(250, 0).data(), 250, t);
  EXPECT_EQ(handOff.lostFrames(), 550u);
  EXPECT_EQ(handOff.take(stereo)->frames, 800u);
  (void)handOff.push(1, ramp(100, 7).data(), 100, t);
  const auto mark = handOff.take(stereo);
  ASSERT_TRUE(mark.has_value());
  EXPECT_TRUE(mark->lost);
  EXPECT_EQ(mark->frames, 550u);
  EXPECT_FALSE(mark->buffer.has_value());
  const auto after = handOff.take(stereo);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->lost);
  EXPECT_EQ(samplesOf(*after->buffer), ramp(100, 7));
}

// More fragments than the hand-off keeps count as lost even when their frames would fit.
TEST(CaptureHandOff, CountsFragmentsBeyondItsSlots) {
  CaptureHandOff handOff({.channelCount = 2, .capacityFrames = 1000, .capacityFragments = 2});
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i)
    (void)handOff.push(1, ramp(10, 0).data(), 10, t);
  EXPECT_EQ(handOff.lostFrames(), 20u);
  EXPECT_EQ(handOff.take(stereo)->frames, 10u);
  EXPECT_EQ(handOff.take(stereo)->frames, 10u);
  const auto mark = handOff.take(stereo);
  ASSERT_TRUE(mark && mark->lost);
  EXPECT_EQ(mark->frames, 20u);
  EXPECT_FALSE(handOff.take(stereo).has_value());
}

// Losses count once the recording takes the audio, the first of them told at once; the
// amount is given to the nearest millisecond, a half rounded up.
TEST(LostFrames, CountsForTheRecordingOnlyToTheNearestMillisecond) {
  LostFrames lost("microphone");
  EXPECT_FALSE(lost.add(480));
  EXPECT_EQ(lost.lostMs(48'000), 0);
  lost.beginRecording();
  EXPECT_TRUE(lost.add(24));
  EXPECT_FALSE(lost.add(24'000));
  EXPECT_EQ(lost.lostMs(48'000), 501);   // 500.5 ms
  EXPECT_EQ(lost.lostMs(16'000), 1'502); // 1,501.5 ms
  EXPECT_EQ(lost.lostMs(0), 0);
}

} // namespace tov::test
