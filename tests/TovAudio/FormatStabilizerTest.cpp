#include "TovAudio/FormatStabilizer.h"

#include "AudioTestSupport.h"
#include "TovAudio/Capture/AudioLevelMeter.h"
#include "TovAudio/PCMConversion.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using test::floatFormat;
using test::sineBuffer;

const AudioFormat first = floatFormat(48000, 2);
const AudioFormat at44k = floatFormat(44100, 2);

TEST(FormatStabilizer, FirstBufferFixesTheFormatEvenWithoutFrames) {
  FormatStabilizer stabilizer;
  EXPECT_FALSE(stabilizer.format());
  const auto result = stabilizer.stabilize(PcmBuffer(at44k, 0));
  EXPECT_FALSE(result.isSubstitute);
  EXPECT_EQ(result.buffer.format(), at44k);
  EXPECT_EQ(stabilizer.format(), at44k);
}

// The normal case costs nothing: a buffer in the first format is handed back as it came.
TEST(FormatStabilizer, PassesBuffersOfTheFirstFormatThroughWithoutACopy) {
  FormatStabilizer stabilizer;
  (void)stabilizer.stabilize(sineBuffer(first, 16));
  auto buffer = sineBuffer(first, 4096);
  const auto* data = buffer.plane(0).data();
  const auto result = stabilizer.stabilize(std::move(buffer));
  EXPECT_EQ(result.buffer.plane(0).data(), data);
  EXPECT_EQ(result.buffer.frameLength(), 4096);
}

// A run of foreign buffers is one stream: the frames add up to the time that passed, and a
// sine keeps its level (no clicks or gaps between buffers), including across the change back.
TEST(FormatStabilizer, ConvertsAForeignRunAsOneStreamAndLosesNoTimeAtAChange) {
  FormatStabilizer stabilizer;
  (void)stabilizer.stabilize(sineBuffer(first, 4800));
  std::int64_t frames = 0;
  std::vector<float> mono;
  const auto collect = [&](const PcmBuffer& b) {
    ASSERT_EQ(b.format(), first);
    frames += b.frameLength();
    for (std::size_t i = 0; i < b.samples<float>(0).size(); i += 2)
      mono.push_back(b.samples<float>(0)[i]);
  };
  // One second at 44.1 kHz in buffers of 441 frames, then a buffer in the first format.
  for (int i = 0; i < 100; ++i) {
    const auto result = stabilizer.stabilize(sineBuffer(at44k, 441, i * 441));
    EXPECT_FALSE(result.isSubstitute);
    collect(result.buffer);
  }
  collect(stabilizer.stabilize(PcmBuffer(first, 0)).buffer);
  EXPECT_NEAR(static_cast<double>(frames), 48000.0, 1.0);
  EXPECT_FALSE(stabilizer.drain());

  std::vector<float> middle(mono.begin() + 1000, mono.end() - 1000);
  PcmBuffer steady = test::bufferOf<float>(floatFormat(48000, 1), {middle});
  EXPECT_NEAR(AudioLevelMeter::level(steady).rms, 0.5 / std::sqrt(2.0), 0.005);
}

TEST(FormatStabilizer, EachChangeOfForeignFormatKeepsTheTimeOfTheOneBefore) {
  FormatStabilizer stabilizer;
  (void)stabilizer.stabilize(sineBuffer(first, 480));
  std::int64_t frames = 0;
  for (int i = 0; i < 10; ++i) {
    const auto& format = i % 2 == 0 ? at44k : floatFormat(32000, 2);
    frames += stabilizer.stabilize(sineBuffer(format, static_cast<std::int64_t>(
                                                          format.sampleRateHz / 10)))
                  .buffer.frameLength();
  }
  if (auto tail = stabilizer.drain())
    frames += tail->frameLength();
  EXPECT_NEAR(static_cast<double>(frames), 48000.0, 2.0);
}

// Fault mended: a buffer that cannot be converted used to vanish and shorten the track.
TEST(FormatStabilizer, ReplacesABufferWithoutAConverterBySilenceOfItsLength) {
  FormatStabilizer stabilizer;
  (void)stabilizer.stabilize(sineBuffer(first, 480));
  const AudioFormat tooManyChannels = floatFormat(44100, 65);
  std::int64_t frames = 0;
  for (int i = 0; i < 3; ++i) {
    const auto result = stabilizer.stabilize(sineBuffer(tooManyChannels, 14700));
    EXPECT_TRUE(result.isSubstitute);
    EXPECT_EQ(result.buffer.format(), first);
    EXPECT_TRUE(PCMConversion::isSilent(result.buffer));
    frames += result.buffer.frameLength();
  }
  EXPECT_EQ(frames, 48000);
  const auto after = stabilizer.stabilize(sineBuffer(first, 256));
  EXPECT_FALSE(after.isSubstitute);
  EXPECT_EQ(after.buffer.frameLength(), 256);
}

} // namespace
} // namespace tov
