/*
 * Checks the playback speed presets, their labels and how a requested rate is moved to a preset.
 */
#include "TovCore/Meeting/PlaybackRate.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tov;

TEST(PlaybackRate, PresetsAndLabels) {
  EXPECT_EQ(PlaybackRate::all, (std::array<float, 5>{0.75f, 1.0f, 1.25f, 1.5f, 2.0f}));
  QStringList labels;
  for (const float rate : PlaybackRate::all)
    labels.append(PlaybackRate::label(rate));
  EXPECT_EQ(labels, (QStringList{QStringLiteral("0.75×"), QStringLiteral("1×"), QStringLiteral("1.25×"),
                                 QStringLiteral("1.5×"), QStringLiteral("2×")}));
  // The label is one digit and the sign, so whole rates carry no ".0".
  EXPECT_EQ(PlaybackRate::label(1.0f).size(), 2);
  EXPECT_EQ(PlaybackRate::label(0.1f), QStringLiteral("0.1×"));
  EXPECT_EQ(PlaybackRate::label(3.0f), QStringLiteral("3×"));
}

// Ties go to the slower preset; beyond the ends, the ends.
TEST(PlaybackRate, SnapsToTheNearestPreset) {
  // 1.125 lies exactly midway between 1 and 1.25, and float holds all three without rounding, so
  // it is a true tie and gives 1. Requests below the range, even negative ones, give 0.75.
  const std::pair<float, float> cases[] = {
      {1.0f, 1.0f},  {1.1f, 1.0f},   {1.125f, 1.0f}, {0.875f, 0.75f}, {1.75f, 1.5f},
      {1.3f, 1.25f}, {3.0f, 2.0f},   {0.1f, 0.75f},  {-4.0f, 0.75f},  {1.76f, 2.0f},
  };
  for (const auto& [requested, expected] : cases) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(PlaybackRate::snapped(requested), expected);
  }
}
