#include "TovAudio/AudioConverter.h"

#include "AudioTestSupport.h"
#include "TovAudio/PCMConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace tov {
namespace {

using test::floatFormat;

struct StretchCase {
  const char* name;
  double rateHz;
  // Track frames more per frame of the stream, as a drifting clock asks.
  double ratio;
};

void PrintTo(const StretchCase& row, std::ostream* out) {
  *out << row.name;
}

// A stream that begins to be stretched: a compensation resampler started with the stream's
// last 64 frames (already on the track, so the frames it gives for them are dropped), then
// told its ratio, then fed the stream on. What it gives must continue the track where the
// untouched frames left it: every frame it was given before the ratio comes out where it
// was, and the stretch begins with the first frame after them. Measured on a 6 kHz tone as
// the phase of each 2 ms stretch against the tone's: right after the start it lies where
// the tone was, to 0.01 sample, and from there it drifts by the ratio only.
class ResamplingStart : public testing::TestWithParam<StretchCase> {};

TEST_P(ResamplingStart, ContinuesTheSignalWithoutAStep) {
  const StretchCase& row = GetParam();
  const AudioFormat format = floatFormat(row.rateHz, 1);
  constexpr double toneHz = 6000;
  constexpr std::int64_t tail = 64;
  const auto total = static_cast<std::int64_t>(row.rateHz / 2);
  const PcmBuffer stream = test::sineBuffer(format, tail + total, 0, toneHz, 0.5);

  const auto resampler = AudioConverter::makeForCompensation(format);
  ASSERT_NE(resampler, nullptr);
  const PcmBuffer primed = resampler->convert(PCMConversion::copyFrames(stream, 0, tail));
  std::int64_t discard = tail - primed.frameLength();
  const std::int64_t distance = 1024 * 1000;
  ASSERT_TRUE(resampler->compensate(std::llround(row.ratio * static_cast<double>(distance)), distance));
  std::vector<float> out;
  for (std::int64_t at = tail; at < tail + total; at += 1024) {
    const std::int64_t frames = std::min<std::int64_t>(1024, tail + total - at);
    const PcmBuffer piece = resampler->convert(PCMConversion::copyFrames(stream, at, frames));
    const auto samples = piece.samples<float>(0);
    for (const float sample : samples) {
      if (discard > 0) {
        --discard;
        continue;
      }
      out.push_back(sample);
    }
  }
  ASSERT_GT(out.size(), static_cast<std::size_t>(total / 2));

  // Where track frame k (from the start) lies in the stream, in stream frames behind the
  // untouched continuation: the phase of the tone around it.
  const double w = 2 * std::numbers::pi * toneHz / row.rateHz;
  const auto lagAround = [&](std::size_t from, std::size_t length) {
    double re = 0;
    double im = 0;
    for (std::size_t k = from; k < from + length; ++k) {
      // The tone as it would go on untouched, at track frame k.
      const double phase = w * static_cast<double>(tail + static_cast<std::int64_t>(k));
      re += out[k] * std::cos(phase);
      im += out[k] * std::sin(phase);
    }
    // out = 0.5 sin(phase - w lag): re goes with -sin(w lag), im with cos(w lag).
    return std::atan2(-re, im) / w;
  };
  const auto stretchLength = static_cast<std::size_t>(row.rateHz / 500);
  for (std::size_t from = 0; from + stretchLength <= out.size() && from < 10 * stretchLength;
       from += stretchLength) {
    SCOPED_TRACE("from track frame " + std::to_string(from));
    // By its middle the stretch has moved by the ratio, no more.
    const double middle = static_cast<double>(from) + static_cast<double>(stretchLength) / 2;
    EXPECT_NEAR(lagAround(from, stretchLength), row.ratio * middle, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(Stretches, ResamplingStart,
                         testing::Values(StretchCase{"faster48k", 48000, 0.004},
                                         StretchCase{"slower48k", 48000, -0.004},
                                         StretchCase{"faster16k", 16000, 0.004},
                                         StretchCase{"untouched48k", 48000, 0}),
                         [](const testing::TestParamInfo<StretchCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace tov
