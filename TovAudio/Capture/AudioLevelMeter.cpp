/*
 * Measures a buffer's peak and RMS, with the samples of all channels pooled into one level.
 * level() picks the scaling for the sample type, accumulate() adds up plane after plane, and the
 * totals then become the result.
 */
#include "TovAudio/Capture/AudioLevelMeter.h"

#include "TovAudio/PcmBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tov::AudioLevelMeter {

namespace {

struct Sums {
  float peak = 0;
  // Double, so that small squares are not lost when added to a large running sum.
  double squares = 0;
  std::int64_t count = 0;
};

template <class Sample, class Scale>
void accumulate(const PcmBuffer& buffer, Scale scale, Sums& sums) {
  for (int p = 0; p < buffer.planeCount(); ++p) {
    for (const Sample raw : buffer.samples<Sample>(p)) {
      const float value = scale(raw);
      sums.peak = std::max(sums.peak, std::fabs(value));
      const auto wide = static_cast<double>(value);
      sums.squares += wide * wide;
    }
    sums.count += static_cast<std::int64_t>(buffer.samples<Sample>(p).size());
  }
}

} // namespace

AudioLevel level(const PcmBuffer& buffer) {
  if (buffer.frameLength() == 0 || buffer.format().channelCount == 0)
    return AudioLevel::zero;
  Sums sums;
  switch (buffer.format().sampleType) {
  case SampleType::float32:
    accumulate<float>(buffer, [](float v) { return v; }, sums);
    break;
  case SampleType::int16:
    // Divides by 32768, so -32768 becomes exactly -1 and 32767 just under 1.
    accumulate<std::int16_t>(
        buffer, [](std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }, sums);
    break;
  case SampleType::int32:
    return AudioLevel::zero;
  }
  if (sums.count == 0)
    return AudioLevel::zero;
  // Only the peak is capped: float samples all at 2.0 give peak 1 and RMS 2.
  return AudioLevel{
      .peak = std::min(sums.peak, 1.0f),
      .rms = static_cast<float>(std::sqrt(sums.squares / static_cast<double>(sums.count)))};
}

} // namespace tov::AudioLevelMeter
