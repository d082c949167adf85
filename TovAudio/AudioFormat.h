#pragma once

#include <cstdint>

namespace tov {

// How one sample of one channel is stored.
enum class SampleType { float32, int16, int32 };

// Interleaved data keeps all channels frame by frame in one plane; deinterleaved data keeps
// one plane per channel.
enum class Interleaving { interleaved, deinterleaved };

// The format of a PcmBuffer. Fields are named so that a rate and a channel count cannot be
// swapped. Two formats are equal when all four fields are equal: that is the equality the
// format stabiliser and the recorder compare buffers by.
struct AudioFormat {
  double sampleRateHz = 0;
  int channelCount = 0;
  SampleType sampleType = SampleType::float32;
  Interleaving interleaving = Interleaving::interleaved;

  [[nodiscard]] int bytesPerSample() const;
  // Bytes of one frame in one plane: all channels when interleaved, one when not.
  [[nodiscard]] int bytesPerFrame() const;
  [[nodiscard]] int planeCount() const;
  [[nodiscard]] bool isInterleaved() const { return interleaving == Interleaving::interleaved; }

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// How long `frames` last at `sampleRateHz`, to the nearest millisecond, a half rounded up.
[[nodiscard]] std::int64_t framesToMs(std::int64_t frames, double sampleRateHz);

} // namespace tov
