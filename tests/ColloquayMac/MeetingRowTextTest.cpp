// The time and status texts of a meeting row.

#include "ColloquayMac/Model/MeetingRowText.h"
#include "TovStore/Records/MeetingRecord.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

namespace tov {
namespace {

using namespace std::chrono_literals;

// Checks how a length becomes clock text and how a caption strings start, length and status
// together with " · ". Lengths are given as real-valued seconds, so millisecond literals and
// fractional file lengths go through the same rounding. The last test changes the process-wide
// default locale and has to set it again before it ends.
TEST(MeetingRowText, DurationsRoundToTheSecondAndNeverGoNegative) {
  struct Case {
    const char* name;
    std::chrono::duration<double> length;
    const char* expected;
  };
  // Rounding comes before the split into fields: 3724.5 s becomes 3725 s, which is 1 h, 2 min and
  // 5 s. The hour appears only when there is one, and without a leading zero. NaN and infinity
  // need a case of their own, because converting them to an integer is undefined in C++.
  const Case cases[] = {
      {"half a second rounds up", 59'500ms, "01:00"},
      {"just below half rounds down", 59'499ms, "00:59"},
      {"one hour and more", 3'725'000ms, "1:02:05"},
      {"zero", 0ms, "00:00"},
      {"end before start (clock set back)", -90'000ms, "00:00"},
      // An imported file's probe gives seconds as a real number; the transcript clock would
      // truncate 59.5 s to 00:59.
      {"a file of 59.5 s", std::chrono::duration<double>(59.5), "01:00"},
      {"a file of 59.4 s", std::chrono::duration<double>(59.4), "00:59"},
      {"a file of 3724.5 s", std::chrono::duration<double>(3724.5), "1:02:05"},
      {"not a number", std::chrono::duration<double>(std::nan("")), "00:00"},
      {"infinite", std::chrono::duration<double>(INFINITY), "00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeetingRowText::formatDuration(c.length), QString::fromUtf8(c.expected));
  }
}

TEST(MeetingRowText, CaptionJoinsStartLengthAndStatus) {
  MeetingRecord meeting{};
  meeting.startedAt = QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC);
  meeting.status = MeetingStatus::recording;
  // Without an end time the summary is the start alone, so it can serve as the prefix of the
  // captions below.
  const QString start = MeetingRowText::timeSummary(meeting);
  EXPECT_FALSE(start.contains(QStringLiteral(" · ")));
  EXPECT_EQ(MeetingRowText::caption(meeting), start + QStringLiteral(" · 录音中"));

  meeting.status = MeetingStatus::completed;
  meeting.endedAt = meeting.startedAt.addMSecs(59'500);
  EXPECT_EQ(MeetingRowText::caption(meeting), start + QStringLiteral(" · 01:00 · 已完成"));
  // A clock change that put the end before the start.
  meeting.endedAt = meeting.startedAt.addSecs(-3600);
  meeting.status = MeetingStatus::interrupted;
  EXPECT_EQ(MeetingRowText::caption(meeting), start + QStringLiteral(" · 00:00 · 已中断"));
  EXPECT_EQ(MeetingRowText::statusLabel(MeetingStatus::finishing), QStringLiteral("转写收尾中"));
}

// A start time reads in hours and minutes in every locale, also where the locale's own
// short time has seconds.
TEST(MeetingRowText, StartTimesShowHoursAndMinutesWithoutSeconds) {
  // Minute 05 and second 07 differ from each other and from the digits of the date, so finding
  // "07" in the text can only mean that seconds are shown.
  const QDateTime instant(QDate(2025, 3, 3), QTime(9, 5, 7), Qt::LocalTime);
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany),
                                QLocale(QLocale::Chinese, QLocale::China)}) {
    SCOPED_TRACE(locale.name().toStdString());
    const QString text = MeetingRowText::shortDateTime(instant, locale);
    EXPECT_TRUE(text.contains(QStringLiteral("05"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("07"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(locale.toString(instant.date(), QLocale::ShortFormat)));
  }
  // timeSummary takes no locale and uses the default one, so the default is fixed to make it
  // comparable with the explicit call. The start is stored in UTC and must still read as local
  // time.
  QLocale::setDefault(QLocale::c());
  MeetingRecord meeting{};
  meeting.startedAt = instant.toUTC();
  EXPECT_EQ(MeetingRowText::timeSummary(meeting),
            MeetingRowText::shortDateTime(instant, QLocale::c()));
  // The default locale is shared by the whole process, and later tests would otherwise run with
  // the C locale.
  QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace tov
