/*
 * Formats a playback speed as a label and maps any speed to a preset.
 */
#include "TovCore/Meeting/PlaybackRate.h"

#include <charconv>
#include <cmath>

namespace tov {

QString PlaybackRate::label(float rate) {
  char digits[64];
  // Whole rates print without a fraction; fixed notation keeps large ones free of exponents.
  const bool whole = std::isfinite(rate) && std::round(rate) == rate;
  // The largest float has 39 digits in fixed notation, which fits the buffer.
  const auto written = whole ? std::to_chars(digits, digits + sizeof digits, std::round(rate),
                                             std::chars_format::fixed)
                             : std::to_chars(digits, digits + sizeof digits, rate);
  return QString::fromLatin1(digits, written.ptr - digits) + QChar(0x00D7);
}

float PlaybackRate::snapped(float rate) {
  // Comparisons with NaN are false, so the loop would return 0.75.
  if (std::isnan(rate))
    return 1.0f;
  float best = all.front();
  // On a tie the strict comparison keeps the slower preset: 1.75 gives 1.5.
  for (const float preset : all)
    if (std::fabs(preset - rate) < std::fabs(best - rate))
      best = preset;
  return best;
}

} // namespace tov
