/*
 * Pins two ways of writing a time span. clockText shows minutes and seconds and adds hours from
 * one hour on, unpadded; formatElapsed shows padded hours from the start. Both drop the part below
 * a second and turn negative spans into zero.
 */
#include "TovCore/Meeting/ClockText.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace tov;

TEST(ClockText, SwitchesToHoursAtOneHour) {
  struct Case {
    std::int64_t ms;
    const char* expected;
  };
  // The two extreme values check that neither clamping nor splitting into hours overflows.
  const Case cases[] = {
      {0, "00:00"},          {999, "00:00"},         {61'000, "01:01"},
      {3'599'999, "59:59"},  {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},
      {36'061'000, "10:01:01"}, {-5, "00:00"},
      {std::numeric_limits<std::int64_t>::min(), "00:00"},
      {std::numeric_limits<std::int64_t>::max(), "2562047788015:12:55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(clockText(c.ms), QString::fromUtf8(c.expected));
  }
}

// The recording clock always shows hours, and only whole seconds that have passed.
TEST(ClockText, ElapsedRecordingTimeAlwaysShowsHours) {
  const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);
  struct Case {
    qint64 ms;
    const char* expected;
  };
  // Hours run on past a day, so 360'000'000 ms is 100 hours, and a clock set back by a whole day
  // still reads zero.
  const Case cases[] = {
      {0, "00:00:00"},        {999, "00:00:00"},       {1'000, "00:00:01"},
      {61'500, "00:01:01"},   {3'599'999, "00:59:59"}, {3'723'000, "01:02:03"},
      {360'000'000, "100:00:00"}, {-1'000, "00:00:00"}, {-86'400'000, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(formatElapsed(start, start.addMSecs(c.ms)), QString::fromUtf8(c.expected));
  }
}
