/*
 * Checks the complete text of the two Markdown files written for a meeting: the meeting file and
 * its transcript. A fixture builds one bundle whose fields are chosen to hit edge cases, such as
 * an unknown person, an empty speaker, a negative offset and line feeds inside texts. Tests change
 * the fixture's bundle first and then render it; rendering builds a planner context from the
 * bundle, which supplies the file name, and passes both to the render function. Times are shown
 * for a zone eight hours ahead of UTC, so the 01:05 start appears as 09:05.
 */
#include "ExportSamples.h"
#include "TovExport/ExportMeetingFiles.h"
#include "TovExport/ExportPlanner.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::at;

namespace {

// One meeting with notes, outline, transcript and two people, one of them in the export.
struct MeetingFixture {
  ExportBundle bundle;

  // The meeting is filled in completely before it is copied into the bundle; a field set on the
  // local object after that copy would not reach the tests.
  MeetingFixture() {
    ExportMeeting meeting =
        test::sampleMeeting(QStringLiteral("M1"), QStringLiteral("周会"), at(2024, 5, 1, 1, 5));
    // 3'725'900 ms is 1 h, 2 min and 5.9 s; the rendered duration drops the fraction and reads
    // 01:02:05.
    meeting.endedAt = meeting.startedAt.addMSecs(3'725'900);
    meeting.noteBody = QStringLiteral("# 周会\n\n## 结论\n正文\n");
    meeting.noteLabel = QStringLiteral("自动 · 05-01 10:00");
    // The first item has no offset and an empty second child, which still gets its own bullet. The
    // second item has a line feed, which must turn into a space to keep the bullet on one line.
    meeting.outline = {{QStringLiteral("开场"), std::nullopt, {QStringLiteral("问候"), QString()}},
                       {QStringLiteral("复盘\n细节"), 3'600'000ms, {}}};
    // The list is deliberately out of start order. The speaker is absent in the first segment,
    // empty in the second and named in the third, and each form renders differently.
    meeting.segments = {{5000ms, std::nullopt, QStringLiteral("大家好")},
                        {-200ms, QString(), QStringLiteral("开始")},
                        {65'000ms, QStringLiteral("张 三"), QStringLiteral("第一\n点")}};
    // P-missing has no entry in the people list, so it must not appear among the participants.
    meeting.personIDs = {QStringLiteral("P1"), QStringLiteral("P-missing")};
    bundle.projectName = QStringLiteral("产品");
    bundle.meetings = {meeting};
    bundle.people = {test::samplePerson(QStringLiteral("P1"), QStringLiteral("张三"),
                                        at(2024, 1, 1, 0, 0))};
    bundle.content = ExportContent::standard();
  }

  // Renders with other content switches without touching the fixture: the switches are set on a
  // copy, and the context is built from that same copy so that both agree. The file name is looked
  // up under M1, so a test that changes the meeting's identifier would no longer find it.
  [[nodiscard]] QString meetingText(const ExportContent& content) const {
    ExportBundle changed = bundle;
    changed.content = content;
    const ExportPlanner::Context context = ExportPlanner::makeContext(changed, test::utcPlus8());
    return ExportPlanner::renderMeeting(changed.meetings[0],
                                        context.meetingNames.value(QStringLiteral("M1")), context);
  }
};

} // namespace

TEST(ExportMeetingFiles, RendersTheMeetingFileWithEverySection) {
  const MeetingFixture fixture;
  // The notes lose their title heading, and their level-2 heading becomes level 3 so that it sits
  // below the section heading. Two empty lines precede the outline because the note body brings a
  // line feed of its own.
  EXPECT_EQ(fixture.meetingText(ExportContent::standard()),
            QStringLiteral("---\n"
                           "type: tovaline-meeting\n"
                           "标题: \"周会\"\n"
                           "日期: 2024-05-01\n"
                           "开始时间: \"09:05\"\n"
                           "时长: \"01:02:05\"\n"
                           "项目: \"产品\"\n"
                           "参会人员: [\"[[张三]]\"]\n"
                           "转写: \"[[2024-05-01 周会-转写]]\"\n"
                           "纪要版本: \"自动 · 05-01 10:00\"\n"
                           "tags: [tovaline/meeting]\n"
                           "---\n"
                           "\n"
                           "# 周会\n"
                           "\n"
                           "## 纪要\n"
                           "\n"
                           "### 结论\n"
                           "正文\n"
                           "\n"
                           "\n"
                           "## 大纲\n"
                           "\n"
                           "- 开场\n"
                           "  - 问候\n"
                           "  - \n"
                           "- 1:00:00 复盘 细节\n"
                           "\n"
                           "## 转写\n"
                           "\n"
                           "[[2024-05-01 周会-转写]]\n"));
}

TEST(ExportMeetingFiles, LeavesOutSwitchedOffSections) {
  MeetingFixture fixture;
  fixture.bundle.meetings[0].endedAt.reset();
  fixture.bundle.meetings[0].personIDs = {QStringLiteral("P-missing")};
  // Only the outline is on. The front matter keeps its full set of keys: the transcript link and
  // notes version become empty strings, although the meeting has a notes label, and the unknown
  // person leaves an empty list. A meeting without an end gets a zero duration.
  EXPECT_EQ(fixture.meetingText({false, true, false, false}),
            QStringLiteral("---\n"
                           "type: tovaline-meeting\n"
                           "标题: \"周会\"\n"
                           "日期: 2024-05-01\n"
                           "开始时间: \"09:05\"\n"
                           "时长: \"00:00:00\"\n"
                           "项目: \"产品\"\n"
                           "参会人员: []\n"
                           "转写: \"\"\n"
                           "纪要版本: \"\"\n"
                           "tags: [tovaline/meeting]\n"
                           "---\n"
                           "\n"
                           "# 周会\n"
                           "\n"
                           "## 大纲\n"
                           "\n"
                           "- 开场\n"
                           "  - 问候\n"
                           "  - \n"
                           "- 1:00:00 复盘 细节\n"));
}

TEST(ExportMeetingFiles, ShowsMissingNotesAndSkipsAnEmptyOutline) {
  MeetingFixture fixture;
  // A reference into the bundle, so the edits here and further down reach the next meetingText
  // call.
  ExportMeeting& meeting = fixture.bundle.meetings[0];
  meeting.noteBody.reset();
  meeting.outline.clear();
  meeting.title = QStringLiteral("周\n会");
  const QString text = fixture.meetingText({true, true, false, false});
  EXPECT_TRUE(text.contains(QStringLiteral("标题: \"周 会\"\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("纪要版本: \"自动 · 05-01 10:00\"\n")));
  // Absent notes still get their section, with a placeholder text, while an empty outline gets not
  // even a heading. Matching the end of the text proves that nothing follows the placeholder.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n# 周 会\n\n## 纪要\n\n（尚未生成纪要）\n")))
      << text.toStdString();

  // Notes made of the title heading alone leave two empty lines under their heading.
  meeting.title = QStringLiteral("周会");
  meeting.noteBody = QStringLiteral("# 周会");
  meeting.noteLabel.reset();
  const QString titleOnly = fixture.meetingText({true, false, false, false});
  EXPECT_TRUE(titleOnly.contains(QStringLiteral("纪要版本: \"\"\n")));
  EXPECT_TRUE(titleOnly.endsWith(QStringLiteral("## 纪要\n\n\n"))) << titleOnly.toStdString();
}

TEST(ExportMeetingFiles, RendersTheTranscriptInTranscriptOrder) {
  const MeetingFixture fixture;
  const ExportPlanner::Context context =
      ExportPlanner::makeContext(fixture.bundle, test::utcPlus8());
  // Segments come out by start, so the one at -200 ms leads and shows as 00:00. An empty speaker
  // still writes the colon, whereas an absent one leaves it out. The name passed in is used for
  // the link back to the meeting file.
  EXPECT_EQ(ExportPlanner::renderTranscript(fixture.bundle.meetings[0],
                                            u"2024-05-01 周会", context),
            QStringLiteral("---\n"
                           "type: tovaline-transcript\n"
                           "会议: \"[[2024-05-01 周会]]\"\n"
                           "日期: 2024-05-01\n"
                           "tags: [tovaline/transcript]\n"
                           "---\n"
                           "\n"
                           "# 周会 · 转写\n"
                           "\n"
                           "**00:00** ：开始\n"
                           "**00:05** 大家好\n"
                           "**01:05** 张 三：第一 点\n"));

  ExportMeeting silent = fixture.bundle.meetings[0];
  silent.segments.clear();
  // The heading comes from the meeting's title, not from the name argument, so passing x does not
  // change it. Without segments the file still has its heading, followed by one empty line.
  EXPECT_TRUE(ExportPlanner::renderTranscript(silent, u"x", context)
                  .endsWith(QStringLiteral("---\n\n# 周会 · 转写\n\n")));
}
