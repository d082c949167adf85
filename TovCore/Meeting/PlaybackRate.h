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
};

} // namespace tov
