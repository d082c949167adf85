/*
 * Checks the shareable text of a single meeting and the file name offered for it. fullMeeting
 * supplies notes, outline and transcript; the tests then switch sections off or clear their data
 * and compare the whole string, so blank lines and heading levels count too. The zone passed in
 * decides the printed date and time.
 */
#include "ExportSamples.h"
#include "TovExport/MeetingShareText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::at;

namespace {

const MeetingShareText::Labels labels{QStringLiteral("纪要"), QStringLiteral("大纲"),
                                      QStringLiteral("转写")};

// The line breaks in the title, the outline point and the last segment must come out as spaces,
// while those inside the note body stay.
ExportMeeting fullMeeting() {
  ExportMeeting meeting = test::sampleMeeting(QStringLiteral("M"), QStringLiteral("周会\n复盘"),
                                              at(2024, 5, 1, 9, 5, 0, test::utcPlus8()));
  // 5,430.9 seconds print as 01:30:30; the fraction is dropped.
  meeting.endedAt = meeting.startedAt.addMSecs(5'430'900);
  // Blank lines around the body are trimmed and its headings move one level down: # becomes ## and
  // ## becomes ###.
  meeting.noteBody = QStringLiteral("\n# 周会\n复盘\n## 结论\n正文\n\n");
  // A missing time prints nothing. 65 seconds print as 01:05, and a full hour as 1:00:00 without a
  // leading zero.
  meeting.outline = {{QStringLiteral("开场"), std::nullopt, {QStringLiteral("问候\n大家")}},
                     {QStringLiteral("细节"), 65'000ms, {}},
                     {QStringLiteral("收尾"), 3'600'000ms, {}}};
  // Listed out of time order, because the text sorts segments by time; the two at one second keep
  // the order given here. A missing speaker prints nothing, while an empty one still prints the
  // colon.
  meeting.segments = {{5000ms, std::nullopt, QStringLiteral("大家好")},
                      {1000ms, QString(), QStringLiteral("开始")},
                      {1000ms, QStringLiteral("张三"), QStringLiteral("第一\n点")}};
  return meeting;
}

} // namespace

TEST(MeetingShareText, RendersEverySwitchedOnSection) {
  EXPECT_EQ(MeetingShareText::text(fullMeeting(), ExportContent::standard(), labels, test::utcPlus8()),
            QStringLiteral("# 周会 复盘\n"
                           "\n"
                           "2024-05-01 09:05 · 01:30:30\n"
                           "\n"
                           "## 纪要\n"
                           "\n"
                           "## 周会\n"
                           "复盘\n"
                           "### 结论\n"
                           "正文\n"
                           "\n"
                           "## 大纲\n"
                           "\n"
                           "- 开场\n"
                           "  - 问候 大家\n"
                           "- 01:05 细节\n"
                           "- 1:00:00 收尾\n"
                           "\n"
                           "## 转写\n"
                           "\n"
                           "**00:01** ：开始\n"
                           "**00:01** 张三：第一 点\n"
                           "**00:05** 大家好\n"));
}

TEST(MeetingShareText, LeavesOutSectionsThatAreOffOrEmpty) {
  ExportMeeting meeting = fullMeeting();
  meeting.endedAt.reset();
  const QString header = QStringLiteral("# 周会 复盘\n\n2024-05-01 09:05 · 00:00:00\n");
  // The meeting still has notes, outline and transcript, but just the audio switch is on, and
  // audio adds nothing to the text.
  EXPECT_EQ(MeetingShareText::text(meeting, {false, false, false, true}, labels, test::utcPlus8()),
            header);
  // The same instant eight hours earlier, and an end before the start.
  meeting.endedAt = meeting.startedAt.addSecs(-10);
  EXPECT_EQ(MeetingShareText::text(meeting, {}, labels, QTimeZone::utc()),
            QStringLiteral("# 周会 复盘\n\n2024-05-01 01:05 · 00:00:00\n"));

  // Now the switches are on and the data is gone, which gives the same bare header.
  meeting.endedAt.reset();
  meeting.noteBody.reset();
  meeting.outline.clear();
  meeting.segments.clear();
  EXPECT_EQ(MeetingShareText::text(meeting, ExportContent::standard(), labels, test::utcPlus8()),
            header);
  // Present but empty differs from reset: the notes heading appears with nothing under it.
  meeting.noteBody = QString();
  EXPECT_EQ(MeetingShareText::text(meeting, ExportContent::standard(), labels, test::utcPlus8()),
            header + QStringLiteral("\n## 纪要\n\n\n"));
}

TEST(MeetingShareText, OffersADatedSafeFileName) {
  const ExportMeeting meeting = test::sampleMeeting(
      QStringLiteral("M"), QStringLiteral("周会/复盘"), at(2024, 5, 1, 9, 0, 0, test::utcPlus8()));
  // The slash is dropped from the title. 09:00 at UTC+8 is 01:00 UTC on the same day, so both
  // zones give one date; the 07:00 start below is 23:00 UTC on the day before.
  EXPECT_EQ(MeetingShareText::fileName(meeting, test::utcPlus8()), QStringLiteral("2024-05-01 周会复盘"));
  EXPECT_EQ(MeetingShareText::fileName(meeting, QTimeZone::utc()), QStringLiteral("2024-05-01 周会复盘"));
  const ExportMeeting early = test::sampleMeeting(
      QStringLiteral("M"), QStringLiteral("周会"), at(2024, 5, 1, 7, 0, 0, test::utcPlus8()));
  EXPECT_EQ(MeetingShareText::fileName(early, QTimeZone::utc()), QStringLiteral("2024-04-30 周会"));
}
