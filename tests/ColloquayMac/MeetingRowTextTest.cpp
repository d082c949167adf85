// The time and status texts of a meeting row.

#include "ColloquayMac/Model/MeetingRowText.h"
#include "TovStore/Records/MeetingRecord.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

TEST(MeetingRowText, DurationsRoundToTheSecondAndNeverGoNegative) {
  struct Case {
    const char* name;
    std::chrono::milliseconds length;
    const char* expected;
  };
  const Case cases[] = {
      {"half a second rounds up", 59'500ms, "01:00"},
      {"just below half rounds down", 59'499ms, "00:59"},
      {"one hour and more", 3'725'000ms, "1:02:05"},
      {"zero", 0ms, "00:00"},
      {"end before start (clock set back)", -90'000ms, "00:00"},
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

} // namespace
} // namespace tov
