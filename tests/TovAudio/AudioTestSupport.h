#pragma once

#include "TovAudio/PcmBuffer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace tov::test {

inline AudioFormat floatFormat(double rateHz, int channels,
                               Interleaving interleaving = Interleaving::interleaved) {
  return {.sampleRateHz = rateHz,
          .channelCount = channels,
          .sampleType = SampleType::float32,
          .interleaving = interleaving};
}

inline AudioFormat int16Format(double rateHz, int channels,
                               Interleaving interleaving = Interleaving::interleaved) {
  return {.sampleRateHz = rateHz,
          .channelCount = channels,
          .sampleType = SampleType::int16,
          .interleaving = interleaving};
}

// A buffer of `format` whose planes hold `planes` (one list per plane, in the sample type of
// the format); the frame length follows from the first plane.
template <class Sample>
PcmBuffer bufferOf(const AudioFormat& format, std::vector<std::vector<Sample>> planes) {
  const auto samplesPerFrame = format.bytesPerFrame() / static_cast<int>(sizeof(Sample));
  const auto frames = static_cast<std::int64_t>(planes.front().size()) / samplesPerFrame;
  PcmBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  for (int p = 0; p < buffer.planeCount(); ++p)
    std::memcpy(buffer.plane(p).data(), planes[static_cast<std::size_t>(p)].data(),
                buffer.plane(p).size());
  return buffer;
}

// Plane `plane` of `buffer` as a list, for comparisons.
template <class Sample>
std::vector<Sample> samplesOf(const PcmBuffer& buffer, int plane = 0) {
  const auto span = buffer.samples<Sample>(plane);
  return {span.begin(), span.end()};
}

} // namespace tov::test
