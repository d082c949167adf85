#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tov {
namespace {

using Theme = ColloquayTheme;

// The colour inside `segment` near its right end, clear of its label and border.
QColor segmentFillNearRightEnd(QAbstractButton& segment) {
  const QImage drawn = segment.grab().toImage();
  return drawn.pixelColor(drawn.width() - 8, drawn.height() / 2);
}

// The chosen segment is filled with the selection colour (the one accent of selections and
// primary actions), the others with the field colour, in both appearances; the segments
// join into one strip.
TEST(SegmentedPicker, fillsTheChosenSegmentWithTheSelectionColour) {
  Theme& theme = Theme::instance();
  const Theme::Appearance before = theme.appearance();
  SegmentedPicker picker({QStringLiteral("纪要"), QStringLiteral("大纲"), QStringLiteral("转写")});
  picker.resize(360, picker.sizeHint().height());
  picker.show();
  picker.setCurrentIndex(1);
  for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
    SCOPED_TRACE(appearance == Theme::Appearance::dark ? "dark" : "light");
    theme.setAppearance(appearance);
    QApplication::processEvents();
    const QPalette palette = Theme::palette(appearance);
    EXPECT_EQ(segmentFillNearRightEnd(*picker.segment(1)), palette.color(QPalette::Highlight));
    EXPECT_EQ(segmentFillNearRightEnd(*picker.segment(0)), palette.color(QPalette::Base));
    EXPECT_EQ(segmentFillNearRightEnd(*picker.segment(2)), palette.color(QPalette::Base));
  }
  EXPECT_EQ(picker.segment(0)->geometry().right() + 1, picker.segment(1)->geometry().left());
  theme.setAppearance(before);
}

// Choosing a segment by hand reports it; setting one does not.
TEST(SegmentedPicker, reportsOnlyTheUsersChoice) {
  SegmentedPicker picker({QStringLiteral("未完成"), QStringLiteral("已完成"), QStringLiteral("全部")});
  QSignalSpy chosen(&picker, &SegmentedPicker::chosen);
  picker.setCurrentIndex(2);
  EXPECT_EQ(picker.currentIndex(), 2);
  picker.segment(1)->click();
  EXPECT_EQ(picker.currentIndex(), 1);
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
}

} // namespace
} // namespace tov
