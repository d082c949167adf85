/*
 * Converts linear levels to decibels of full scale: 1 gives 0 dB, 0.1 gives -20 dB, and above 1 is
 * positive.
 */
#include "TovAudio/AudioLevel.h"

#include <cmath>
#include <limits>

namespace tov {

namespace {

float decibels(float value) {
  return value > 0 ? 20.0f * std::log10(value) : -std::numeric_limits<float>::infinity();
}

} // namespace

float AudioLevel::peakDecibels() const {
  return decibels(peak);
}

float AudioLevel::rmsDecibels() const {
  return decibels(rms);
}

} // namespace tov
