/*
 * Runs each PCMConversion helper on small buffers built from known samples, then compares the
 * samples read back with values worked out by hand or cut from the source. Number ramps serve as
 * content where position matters, so a shifted, swapped or missing sample shows up as a wrong
 * value. Stereo appears both as one interleaved plane and as one plane per channel, because a
 * frame offset means a different sample offset in each.
 */
#include "TovAudio/PCMConversion.h"

#include "AudioTestSupport.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace tov {
namespace {

using test::bufferOf;
using test::floatFormat;
using test::int16Format;
using test::samplesOf;

// Counts up by one from start, so ramp(3, 100) gives 100, 101, 102. The whole numbers used here
// are small enough for float to hold exactly, which is why the tests can compare with plain
// equality.
std::vector<float> ramp(int count, float start = 0) {
  std::vector<float> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(PCMConversion, SilenceGivesNothingForNoFramesAndZeroBytesOtherwise) {
  EXPECT_FALSE(PCMConversion::silence(floatFormat(48000, 2), 0));
  EXPECT_FALSE(PCMConversion::silence(floatFormat(48000, 2), -5));

  const auto second = PCMConversion::silence(floatFormat(48000, 1), 48000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->frameLength(), 48000);
  EXPECT_DOUBLE_EQ(second->durationSeconds(), 1.0);
  EXPECT_TRUE(PCMConversion::isSilent(*second));
  // ASSERT leaves the test at the first bad sample rather than reporting up to 48000 failures.
  for (const float sample : second->samples<float>(0))
    ASSERT_EQ(sample, 0.0f);
}

TEST(PCMConversion, IsSilentOnlyForAllZeroBytes) {
  struct Case {
    const char* name;
    PcmBuffer buffer;
    bool silent;
  };
  // The check is on bytes, not values: -0.0f equals 0.0f in a comparison, but its sign bit is set,
  // so that row is not silent. The stereo row has sound in its second plane only, and fails if
  // just the first is looked at.
  const Case cases[] = {
      {"float +0.0", bufferOf<float>(floatFormat(48000, 1), {{0.0f, 0.0f, 0.0f}}), true},
      {"one float -0.0", bufferOf<float>(floatFormat(48000, 1), {{0.0f, -0.0f, 0.0f}}), false},
      {"16-bit sample 1", bufferOf<std::int16_t>(int16Format(16000, 1), {{0, 1, 0}}), false},
      {"second plane of deinterleaved stereo",
       bufferOf<float>(floatFormat(48000, 2, Interleaving::deinterleaved),
                       {{0.0f, 0.0f}, {0.0f, 0.25f}}),
       false},
      {"no frames", PcmBuffer(floatFormat(48000, 2), 16), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PCMConversion::isSilent(c.buffer), c.silent);
  }
}

// Dropping leading frames keeps exactly the tail, whatever the layout of the planes, and
// nothing once the count reaches the frame length.
TEST(PCMConversion, DroppingLeadingFramesKeepsTheTailInEitherLayout) {
  // Both buffers hold 1000 frames: 2000 interleaved samples over two channels, or 1000 samples in
  // each of two planes.
  const auto interleaved = bufferOf<float>(floatFormat(48000, 2), {ramp(2000)});
  const auto planar = bufferOf<float>(floatFormat(48000, 2, Interleaving::deinterleaved),
                                      {ramp(1000), ramp(1000, 5000)});
  for (const auto* buffer : {&interleaved, &planar}) {
    SCOPED_TRACE(buffer->format().isInterleaved() ? "interleaved" : "deinterleaved");
    ASSERT_EQ(buffer->frameLength(), 1000);
    for (const std::int64_t count : {0, 1, 250, 999, 1000, 1200}) {
      SCOPED_TRACE(count);
      // Dropping changes the buffer in place, so each count starts from a fresh copy and the
      // source stays whole for the comparison.
      auto tail = PCMConversion::copy(*buffer);
      ASSERT_TRUE(tail);
      PCMConversion::dropLeadingFrames(*tail, count);
      const std::int64_t kept = std::max<std::int64_t>(0, 1000 - count);
      EXPECT_EQ(tail->frameLength(), kept);
      EXPECT_EQ(tail->format(), buffer->format());
      for (int p = 0; p < buffer->planeCount(); ++p) {
        const auto source = samplesOf<float>(*buffer, p);
        // Samples per frame within one plane: 2 when interleaved, 1 when deinterleaved. Dropping
        // 250 frames keeps 750, so the expected tail is the last 1500 or 750 samples; with none
        // kept, the range is empty.
        const auto perFrame = static_cast<long>(source.size() / 1000);
        EXPECT_EQ(samplesOf<float>(*tail, p),
                  std::vector<float>(source.end() - kept * perFrame, source.end()));
      }
    }
  }
}

TEST(PCMConversion, CopyOwnsItsMemoryForEveryPlane) {
  auto source = bufferOf<float>(floatFormat(48000, 2, Interleaving::deinterleaved),
                                {ramp(64), ramp(64, 100)});
  const auto copy = PCMConversion::copy(source);
  ASSERT_TRUE(copy);
  // Overwriting the source after the copy would show through as -1, a value in neither ramp, if
  // any plane were shared.
  for (auto& sample : source.samples<float>(0))
    sample = -1;
  for (auto& sample : source.samples<float>(1))
    sample = -1;
  EXPECT_EQ(copy->frameCapacity(), 64);
  EXPECT_EQ(samplesOf<float>(*copy, 0), ramp(64));
  EXPECT_EQ(samplesOf<float>(*copy, 1), ramp(64, 100));
}

TEST(PCMConversion, CopyFramesTakesARangeOfEveryPlane) {
  const auto planar = bufferOf<float>(floatFormat(48000, 2, Interleaving::deinterleaved),
                                      {ramp(10), ramp(10, 100)});
  const auto middle = PCMConversion::copyFrames(planar, 3, 4);
  EXPECT_EQ(samplesOf<float>(middle, 0), (std::vector<float>{3, 4, 5, 6}));
  EXPECT_EQ(samplesOf<float>(middle, 1), (std::vector<float>{103, 104, 105, 106}));
  // Twenty samples make ten stereo frames, so starting at frame 8 means sample 16, and the range
  // ends exactly at the buffer's end.
  const auto interleaved = bufferOf<float>(floatFormat(48000, 2), {ramp(20)});
  EXPECT_EQ(samplesOf<float>(PCMConversion::copyFrames(interleaved, 8, 2)),
            (std::vector<float>{16, 17, 18, 19}));
}

TEST(PCMConversion, FormatIsInterleavedIntegerOf16Or32Bits) {
  struct Case {
    std::int64_t bits;
    SampleType expected;
  };
  for (const auto& c : {Case{16, SampleType::int16}, Case{24, SampleType::int32},
                        Case{32, SampleType::int32}}) {
    SCOPED_TRACE(c.bits);
    const auto format = PCMConversion::format({.sampleRate = 16000, .channelCount = 1,
                                               .bitsPerSample = c.bits});
    EXPECT_EQ(format, (AudioFormat{.sampleRateHz = 16000,
                                   .channelCount = 1,
                                   .sampleType = c.expected,
                                   .interleaving = Interleaving::interleaved}));
  }
}

TEST(PCMConversion, MakeBufferTakesTheWholeFramesOfInterleavedBytes) {
  const std::vector<std::int16_t> samples{1, 2, 3, 4, 5};
  const auto bytes = std::as_bytes(std::span(samples));
  // Five 16-bit samples are 10 bytes and a stereo frame takes 4, so two frames fit and the fifth
  // sample is left out.
  const auto stereo = PCMConversion::makeBuffer(int16Format(16000, 2), bytes);
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->frameLength(), 2);
  EXPECT_EQ(samplesOf<std::int16_t>(*stereo), (std::vector<std::int16_t>{1, 2, 3, 4}));

  // Two bytes are only half a stereo frame, which gives no buffer at all rather than an empty one.
  EXPECT_FALSE(PCMConversion::makeBuffer(int16Format(16000, 2), bytes.first(2)));
  EXPECT_FALSE(PCMConversion::makeBuffer(
      int16Format(16000, 2, Interleaving::deinterleaved), bytes));
}

} // namespace
} // namespace tov
