#include "TovAudio/AudioFormat.h"

#include <cmath>

namespace tov {

int AudioFormat::bytesPerSample() const {
  switch (sampleType) {
  case SampleType::float32:
  case SampleType::int32:
    return 4;
  case SampleType::int16:
    return 2;
  }
  return 0;
}

int AudioFormat::bytesPerFrame() const {
  return isInterleaved() ? bytesPerSample() * channelCount : bytesPerSample();
}

int AudioFormat::planeCount() const {
  return isInterleaved() ? 1 : channelCount;
}

std::int64_t framesToMs(std::int64_t frames, double sampleRateHz) {
  // Multiplied first: the product is exact, so a count that lands on half a millisecond
  // rounds as a half.
  return std::llround(static_cast<double>(frames) * 1000.0 / sampleRateHz);
}

} // namespace tov
