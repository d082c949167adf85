/*
 * Feeds linear peaks to a level meter and checks what comes out: decibel text, spoken value, bar
 * fill, colour and painted pixels. Widgets are hosted in a real window where layout matters, and
 * the bar is found by object name and grabbed as an image. A level passed to setLevel may wait for
 * the meter's next refresh, so tests poll shownLevel before they read anything derived from it.
 * The rest covers the bounds of the red zone, the alignment of stacked meters and the dropping of
 * levels that a newer one overtakes.
 */
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/LevelMeterView.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tov {
namespace {

using Theme = ColloquayTheme;

enum class Fill { empty, full, partial };

// One row of the table: a linear peak, where 1.0 is full scale, and everything the meter must
// derive from it.
struct MeterCase {
  const char* name;
  float peak;
  QString readout;
  QString spoken;
  Fill fill;
  Theme::SystemColor colour;
};

// Null if the meter has no child of that name; callers dereference the result unchecked.
QWidget* bar(const LevelMeterView& meter) {
  return meter.findChild<QWidget*>(QStringLiteral("bar"));
}

// The colour drawn in the middle row of the bar at `fraction` of its width.
QColor barPixel(const LevelMeterView& meter, double fraction) {
  QWidget* region = bar(meter);
  const QImage image = region->grab().toImage();
  // The grabbed image is measured in its own pixels, so the fraction applies on high-density
  // screens too. The clamp keeps fraction 1.0 on the last column, as width itself is one past the
  // end.
  const int x = std::clamp(static_cast<int>(image.width() * fraction), 0, image.width() - 1);
  return image.pixelColor(x, image.height() / 2);
}

// Allows 3 steps of 255 per channel, so slight rendering differences do not fail a test. Alpha is
// not compared.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
         std::abs(a.blue() - b.blue()) <= 3;
}

// What the meter shows for the levels the recording views pass: the readout, the spoken
// value, how full the bar is and its colour, and the pixels actually painted.
TEST(LevelMeterView, showsReadoutFillAndColourOfThePeak) {
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  // The decibels are 20·log10(peak): 0.5 gives -6.02, just outside the red zone, and 0.2317 gives
  // -12.70, which reads -13 when rounded and -12 when truncated.
  const QList<MeterCase> cases{
      {"silence", 0.0f, "静音", "静音", Fill::empty, Theme::SystemColor::accent},
      {"a negative peak is silence", -0.5f, "静音", "静音", Fill::empty, Theme::SystemColor::accent},
      {"not a number is silence", notANumber, "静音", "静音", Fill::empty, Theme::SystemColor::accent},
      {"-60 dB is the empty end", 0.001f, "-60 dB", "-60 分贝", Fill::empty, Theme::SystemColor::accent},
      {"quieter than the scale", 0.0001f, "-80 dB", "-80 分贝", Fill::empty, Theme::SystemColor::accent},
      {"half scale is just below the red zone", 0.5f, "-6 dB", "-6 分贝", Fill::partial, Theme::SystemColor::accent},
      {"-12.7 dB rounds on screen and truncates when spoken", 0.2317f, "-13 dB", "-12 分贝", Fill::partial, Theme::SystemColor::accent},
      {"full scale", 1.0f, "0 dB", "0 分贝", Fill::full, Theme::SystemColor::red},
      {"beyond full scale has no plus sign", 2.0f, "6 dB", "6 分贝", Fill::full, Theme::SystemColor::red},
  };
  // The expected colours are resolved through the same theme, so the appearance is fixed before
  // anything is painted.
  Theme::instance().setAppearance(Theme::Appearance::light);
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  auto* meter = new LevelMeterView(QStringLiteral("麦克风"), &host);
  column->addWidget(meter);
  host.resize(360, 40);
  host.show();
  QApplication::processEvents();

  for (const MeterCase& c : cases) {
    SCOPED_TRACE(c.name);
    meter->setLevel({.peak = c.peak, .rms = 0});
    ASSERT_TRUE(test::eventually([&] {
      // NaN never equals itself, so that case needs isnan on both sides; an == would wait in vain.
      const float shown = meter->shownLevel().peak;
      return std::isnan(c.peak) ? std::isnan(shown) : shown == c.peak;
    }));
    EXPECT_EQ(meter->readoutText(), c.readout);
    EXPECT_EQ(meter->accessibleDescription(), c.spoken);
    EXPECT_EQ(meter->levelColor(), Theme::current(c.colour));
    const QColor level = Theme::current(c.colour);
    switch (c.fill) {
    case Fill::empty:
      EXPECT_EQ(meter->fillFraction(), 0.0);
      EXPECT_FALSE(near(barPixel(*meter, 0.5), level));
      break;
    case Fill::full:
      EXPECT_EQ(meter->fillFraction(), 1.0);
      EXPECT_TRUE(near(barPixel(*meter, 0.5), level));
      EXPECT_TRUE(near(barPixel(*meter, 0.97), level));
      break;
    case Fill::partial:
      EXPECT_GT(meter->fillFraction(), 0.0);
      // On a scale linear in decibels from -60 to 0, a peak of 0.5 would fill 0.8997 of the bar,
      // just under this bound.
      EXPECT_LT(meter->fillFraction(), 0.9);
      // Samples the middle of the filled part, then the middle of the rest: at a fill of 0.8 these
      // are 0.4 and 0.9 of the width.
      EXPECT_TRUE(near(barPixel(*meter, meter->fillFraction() / 2), level));
      EXPECT_FALSE(near(barPixel(*meter, (1 + meter->fillFraction()) / 2), level));
      break;
    }
  }
  EXPECT_EQ(meter->accessibleName(), QStringLiteral("麦克风电平"));
}

TEST(LevelMeterView, redZoneStartsAboveMinusSixDecibels) {
  // The bound is exclusive, and neither infinity counts as loud.
  EXPECT_FALSE(LevelMeterView::isLoud(-6.0f));
  EXPECT_TRUE(LevelMeterView::isLoud(-5.9f));
  EXPECT_FALSE(LevelMeterView::isLoud(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(LevelMeterView::isLoud(-std::numeric_limits<float>::infinity()));
}

// Meters stacked for both tracks start their bars at the same x, whichever label is longer.
TEST(LevelMeterView, stackedMetersOfBothTracksAlignTheirBars) {
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  auto* microphone = new LevelMeterView(QStringLiteral("麦克风"), &host);
  auto* computer = new LevelMeterView(QStringLiteral("电脑声音"), &host);
  column->addWidget(microphone);
  column->addWidget(computer);
  host.resize(360, 80);
  host.show();
  QApplication::processEvents();
  microphone->setLevel({.peak = 0.3f, .rms = 0.1f});
  computer->setLevel({.peak = 0.9f, .rms = 0.4f});

  // Both positions are mapped into the host, since x() alone is relative to each bar's own parent.
  EXPECT_EQ(bar(*microphone)->mapTo(&host, QPoint(0, 0)).x(),
            bar(*computer)->mapTo(&host, QPoint(0, 0)).x());
  EXPECT_GE(bar(*microphone)->x(), LevelMeterView::nameColumnMinimumWidth);
  tov::test::saveShot(host, QStringLiteral("level-meters"));
}

// Levels arrive far more often than a screen refresh: the meter shows the newest one at its
// next refresh instead of repainting for each.
TEST(LevelMeterView, showsTheNewestOfLevelsArrivingBetweenRefreshes) {
  LevelMeterView meter(QStringLiteral("麦克风"));
  meter.setLevel({.peak = 0.5f, .rms = 0});
  ASSERT_TRUE(test::eventually([&] { return meter.shownLevel().peak == 0.5f; }));
  // Outlasts one refresh interval by 5 ms, so the next level need not wait for its turn.
  QTest::qWait(static_cast<int>(LevelMeterView::refreshInterval.count()) + 5);

  meter.setLevel({.peak = 0.1f, .rms = 0});  // shown at once: the last refresh is long past
  EXPECT_EQ(meter.shownLevel().peak, 0.1f);
  meter.setLevel({.peak = 0.2f, .rms = 0});
  meter.setLevel({.peak = 0.3f, .rms = 0});
  // No event loop has run since 0.1 was shown, so 0.2 and 0.3 are still held back. Then 0.3
  // replaces 0.2.
  EXPECT_EQ(meter.shownLevel().peak, 0.1f);
  EXPECT_TRUE(test::eventually([&] { return meter.shownLevel().peak == 0.3f; }));
  // 20·log10(0.3) is -10.46, which rounds to -10.
  EXPECT_EQ(meter.readoutText(), QStringLiteral("-10 dB"));
}

} // namespace
} // namespace tov
