#pragma once

#include <QString>

#include <array>

namespace tov {

struct PlaybackRate {
  // The speeds the player offers, slowest first.
  static constexpr std::array<float, 5> all{0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

  // "1×" for whole rates, else the shortest decimal that reads back as the same float
  // ("0.75×", "1.25×").
  [[nodiscard]] static QString label(float rate);

  // The preset nearest to `rate`; of two equally near, the slower. Beyond either end, that
  // end; a rate that is not a number gives 1.
  [[nodiscard]] static float snapped(float rate);
};

} // namespace tov
