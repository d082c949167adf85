#include "TovAudio/Capture/CaptureHandOff.h"

#include "TovAudio/Capture/CaptureTiming.h"
#include "TovAudio/Capture/SerialQueue.h"
#include "support/AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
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

// A fragment that continues the one waiting before it joins it, up to the most frames a
// joined fragment holds, with its samples in order across the ring's end and the first
// one's stamp; one of another stream, and one whose stamp lies more than a millisecond off
// where the waiting one ends (a gap) start fragments of their own. Joined fragments take
// one slot.
TEST(CaptureHandOff, JoinsFragmentsThatContinueTheOneWaiting) {
  CaptureHandOff handOff({.channelCount = 2,
                          .capacityFrames = 1000,
                          .capacityFragments = 2,
                          .joinUpToFrames = 400,
                          .sampleRateHz = 48'000});
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
  const auto at = [t0](double frames) {
    return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(frames / 48'000));
  };
  // 700 frames, then the rest of the ring from its end round to its start.
  (void)handOff.push(1, ramp(700, 0).data(), 700, at(0));
  EXPECT_EQ(handOff.take(stereo)->frames, 700u);
  std::vector<float> expected;
  for (std::size_t i = 0; i < 100; ++i) {
    const std::vector<float> fragment = ramp(2, static_cast<float>(4 * i));
    expected.insert(expected.end(), fragment.begin(), fragment.end());
    (void)handOff.push(1, fragment.data(), 2, at(700 + 2.0 * static_cast<double>(i)));
  }
  // Half a millisecond late is the same stream going on; 1.5 ms late is a gap.
  (void)handOff.push(1, ramp(2, 1000).data(), 2, at(900 + 24));
  (void)handOff.push(1, ramp(2, 2000).data(), 2, at(902 + 24 + 72));
  EXPECT_EQ(handOff.lostFrames(), 0u);
  const auto joined = handOff.take(stereo);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->frames, 202u);
  EXPECT_EQ(joined->firstFrameTime, at(700));
  expected.insert(expected.end(), {1000, 1001, 1002, 1003});
  EXPECT_EQ(samplesOf(*joined->buffer), expected);
  EXPECT_EQ(handOff.take(stereo)->firstFrameTime, at(902 + 24 + 72));

  // The cap, and another stream's fragment.
  (void)handOff.push(1, ramp(300, 0).data(), 300, at(0));
  (void)handOff.push(1, ramp(100, 600).data(), 100, at(300));
  (void)handOff.push(1, ramp(1, 800).data(), 1, at(400));
  EXPECT_EQ(handOff.take(stereo)->frames, 400u);
  EXPECT_EQ(handOff.take(stereo)->frames, 1u);
  (void)handOff.push(1, ramp(10, 0).data(), 10, at(401));
  (void)handOff.push(2, ramp(10, 0).data(), 10, at(411));
  const auto first = handOff.take(stereo);
  const auto second = handOff.take(stereo);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->frames, 10u);
  EXPECT_EQ(second->tag, 2u);
  EXPECT_EQ(handOff.lostFrames(), 0u);
  EXPECT_FALSE(handOff.take(stereo).has_value());
}

// A server that hands over two frames at a time, two seconds of them at once (a burst after
// a stall), through the capture's own hand-off and sink: nothing is lost, every sample comes
// out in order, and the queue is woken at most once per captureDrainSpacing, not once a
// fragment.
TEST(CaptureHandOff, TakesTwoFramesAtATimeWithoutLossOrAWakeUpEach) {
  const AudioFormat format{.sampleRateHz = 48'000, .channelCount = 2};
  const auto handOff = CaptureHandOff::forCapture(format);
  const auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.handoff"));
  std::mutex mutex;
  std::vector<float> received;
  std::atomic<int> drains = 0;
  const auto sink = fragmentSink(handOff, 1, queue, [&] {
    ++drains;
    while (auto fragment = handOff->take(format)) {
      std::lock_guard lock(mutex);
      if (fragment->buffer) {
        const auto samples = fragment->buffer->samples<float>(0);
        received.insert(received.end(), samples.begin(), samples.end());
      }
    }
  });
  constexpr std::size_t total = 96'000;
  std::vector<float> sent(total * 2);
  std::iota(sent.begin(), sent.end(), 0.0f);
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t frame = 0; frame < total; frame += 2)
    sink(sent.data() + 2 * frame, 2,
         began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(static_cast<double>(frame) / 48'000)));
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard lock(mutex);
        return received.size() >= sent.size() || handOff->lostFrames() > 0;
      },
      std::chrono::seconds(20)));
  const auto elapsed = std::chrono::steady_clock::now() - began;
  queue->shutdown();
  EXPECT_EQ(handOff->lostFrames(), 0u);
  EXPECT_TRUE(received == sent) << received.size() << " samples of " << sent.size();
  EXPECT_LE(drains.load(), 1 + elapsed / captureDrainSpacing + 1);
}

// A fragment says when its last frame was handed over, however late the queue takes it: a
// drain that waits for its turn (or a busy queue) must not make the audio look late, which
// would read as a gap. Joined fragments and marks of lost frames say when their last part
// came.
TEST(CaptureHandOff, EachFragmentSaysWhenItsLastFrameWasHandedOver) {
  CaptureHandOff handOff({.channelCount = 2, .capacityFrames = 100, .joinUpToFrames = 400, .sampleRateHz = 48'000});
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(5));
  const auto frames = [t0](int n) { return t0 + std::chrono::microseconds(n * 1'000'000LL / 48'000); };
  const auto handed = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
  (void)handOff.push(1, ramp(48, 0).data(), 48, frames(0), handed(10));
  (void)handOff.push(1, ramp(48, 0).data(), 48, frames(48), handed(30));
  (void)handOff.push(1, ramp(100, 0).data(), 100, frames(96), handed(40));
  (void)handOff.push(1, ramp(100, 0).data(), 100, frames(196), handed(50));
  const auto joined = handOff.take(stereo);
  const auto lost = handOff.take(stereo);
  ASSERT_TRUE(joined && lost);
  EXPECT_EQ(joined->frames, 96u);
  EXPECT_EQ(joined->handedAt, handed(30));
  EXPECT_TRUE(lost->lost);
  EXPECT_EQ(lost->frames, 200u);
  EXPECT_EQ(lost->handedAt, handed(50));

  // Through the capture's sink, with its queue busy while the server hands the audio over.
  const auto captured = CaptureHandOff::forCapture(stereo);
  const auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.handoff"));
  std::mutex mutex;
  std::vector<CaptureHandOff::Fragment> taken;
  const auto sink = fragmentSink(captured, 1, queue, [&] {
    while (auto fragment = captured->take(stereo)) {
      std::lock_guard lock(mutex);
      taken.push_back(std::move(*fragment));
    }
  });
  std::atomic<bool> busy = true;
  queue->post([&] {
    while (busy)
      std::this_thread::yield();
  });
  const auto before = std::chrono::steady_clock::now();
  sink(ramp(480, 0).data(), 480, before);
  const auto after = std::chrono::steady_clock::now();
  busy = false;
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !taken.empty();
  }));
  queue->shutdown();
  EXPECT_GE(taken.front().handedAt, before);
  EXPECT_LE(taken.front().handedAt, after);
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
