#pragma once

namespace tov {

// The level of one buffer of one track, linear full scale.
struct AudioLevel {
  float peak = 0;  // largest absolute sample, at most 1
  float rms = 0;   // root mean square over all samples, not limited

  // The level of silence and of a buffer that cannot be measured.
  static const AudioLevel zero;

  // 20 x log10 of the field; minus infinity when the field is 0.
  [[nodiscard]] float peakDecibels() const;
  [[nodiscard]] float rmsDecibels() const;

  friend bool operator==(const AudioLevel&, const AudioLevel&) = default;
};

inline constexpr AudioLevel silentAudioLevel{};
inline const AudioLevel AudioLevel::zero = silentAudioLevel;

} // namespace tov
