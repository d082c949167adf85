#include "TovAudio/AudioFormat.h"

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

} // namespace tov
