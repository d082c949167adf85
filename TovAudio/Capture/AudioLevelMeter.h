#pragma once

#include "TovAudio/AudioLevel.h"

namespace tov {

class PcmBuffer;

namespace AudioLevelMeter {

// Peak and RMS over every sample of every channel. Float samples are taken as they are,
// 16-bit samples scaled by 1/32768; any other sample type, and an empty buffer, measure as
// AudioLevel::zero. Any thread; no allocation.
[[nodiscard]] AudioLevel level(const PcmBuffer& buffer);

} // namespace AudioLevelMeter

} // namespace tov
