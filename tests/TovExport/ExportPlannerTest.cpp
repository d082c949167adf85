#include "ExportSamples.h"
#include "TovExport/ExportPlanner.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using tov::test::at;

namespace {

// Keeps the planner's order, so comparing the result checks the order of the files as well as
// their paths.
QStringList pathsOf(const QList<ExportFile>& files) {
  QStringList paths;
  for (const ExportFile& file : files)
    paths.append(file.path);
  return paths;
}

ExportBundle bundleOf(const QList<ExportMeeting>& meetings, ExportContent content) {
  ExportBundle bundle;
  bundle.projectName = QStringLiteral("产品");
  bundle.meetings = meetings;
  bundle.content = content;
  return bundle;
}

} // namespace

TEST(ExportPlannerContext, DatesMeetingNamesInTheExportTimeZone) {
  // 23:30 UTC on 30 April is 07:30 on 1 May at UTC+8, so the same meeting gets two different dates
  // below.
  const ExportMeeting lateNight =
      test::sampleMeeting(QStringLiteral("M1"), QStringLiteral("周会"), at(2024, 4, 30, 23, 30));
  const ExportBundle bundle = bundleOf({lateNight}, ExportContent::standard());
  EXPECT_EQ(ExportPlanner::makeContext(bundle, test::utcPlus8()).meetingNames.value(QStringLiteral("M1")),
            QStringLiteral("2024-05-01 周会"));
  EXPECT_EQ(ExportPlanner::makeContext(bundle, QTimeZone::utc()).meetingNames.value(QStringLiteral("M1")),
            QStringLiteral("2024-04-30 周会"));
}

TEST(ExportPlannerContext, NamesUntitledAndRepeatedMeetings) {
  // The starts lie one minute apart and the bundle lists the meetings out of order. A and C, the
  // earlier of each pair, still get the plain names while B and D get (2), so numbering does not
  // follow the position in the list. A title that is empty or just a space leaves the date alone
  // as the name, which is why A and B clash.
  const QDateTime day = at(2024, 5, 1, 9, 0);
  ExportMeeting untitledA = test::sampleMeeting(QStringLiteral("A"), QString(), day);
  ExportMeeting untitledB = test::sampleMeeting(QStringLiteral("B"), QStringLiteral(" "), day.addSecs(60));
  ExportMeeting weeklyC = test::sampleMeeting(QStringLiteral("C"), QStringLiteral("周会"), day.addSecs(120));
  ExportMeeting weeklyD = test::sampleMeeting(QStringLiteral("D"), QStringLiteral("周会"), day.addSecs(180));
  // No start: the creation date leads the name.
  ExportMeeting noStart = test::sampleMeeting(QStringLiteral("E"), QStringLiteral("导入"), day);
  noStart.createdAt = at(2024, 6, 2, 9, 0);
  const auto context = ExportPlanner::makeContext(
      bundleOf({weeklyD, untitledB, weeklyC, untitledA, noStart}, ExportContent::standard()),
      QTimeZone::utc());
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("A")), QStringLiteral("2024-05-01"));
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("B")), QStringLiteral("2024-05-01 (2)"));
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("C")), QStringLiteral("2024-05-01 周会"));
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("D")), QStringLiteral("2024-05-01 周会 (2)"));
  EXPECT_EQ(context.project, QStringLiteral("产品"));
}

TEST(ExportPlannerContext, KeepsNamesOfTheWholeProjectWhenExportingPart) {
  const QDateTime day = at(2024, 5, 1, 9, 0);
  const ExportMeeting first = test::sampleMeeting(QStringLiteral("A"), QStringLiteral("周会"), day);
  const ExportMeeting second =
      test::sampleMeeting(QStringLiteral("B"), QStringLiteral("周会"), day.addSecs(3600));
  // Without a naming context the planner knows B alone, finds no clash and gives it the plain
  // name.
  ExportBundle onlySecond = bundleOf({second}, ExportContent::standard());
  EXPECT_EQ(ExportPlanner::makeContext(onlySecond, QTimeZone::utc()).meetingNames.value(QStringLiteral("B")),
            QStringLiteral("2024-05-01 周会"));

  // With both meetings in the naming context, B is numbered as it would be in an export of the
  // whole project, so a partial export gives the same file names as a full one.
  ExportNamingContext naming;
  naming.meetings = {{first.id, first.title, first.createdAt, first.startedAt},
                     {second.id, second.title, second.createdAt, second.startedAt}};
  naming.people = {test::nameEntry(QStringLiteral("P1"), QStringLiteral("张三"), day)};
  onlySecond.naming = naming;
  const auto context = ExportPlanner::makeContext(onlySecond, QTimeZone::utc());
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("B")), QStringLiteral("2024-05-01 周会 (2)"));
  // A and P1 are not exported here, yet the context holds their names and the start of A, all
  // taken from the naming entries.
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("A")), QStringLiteral("2024-05-01 周会"));
  EXPECT_EQ(context.personNames.value(QStringLiteral("P1")), QStringLiteral("张三"));
  EXPECT_EQ(context.meetingStarts.value(QStringLiteral("A")), day);
}

TEST(ExportPlannerContext, PrefersTheNamingContextEntryOfAnExportedItem) {
  const QDateTime day = at(2024, 5, 1, 9, 0);
  ExportBundle bundle = bundleOf({}, ExportContent::standard());
  // P1 is called 新名 in the bundle but 旧名 in the naming context, and the naming entry wins. P2 has
  // no entry there, so its own name is used; P1 already holds 旧名, so P2 becomes 旧名 (2). Names from
  // both sources are therefore checked against each other.
  bundle.people = {test::samplePerson(QStringLiteral("P1"), QStringLiteral("新名"), day),
                   test::samplePerson(QStringLiteral("P2"), QStringLiteral("旧名"), day)};
  ExportNamingContext naming;
  naming.people = {test::nameEntry(QStringLiteral("P1"), QStringLiteral("旧名"), day)};
  bundle.naming = naming;
  const auto context = ExportPlanner::makeContext(bundle, QTimeZone::utc());
  EXPECT_EQ(context.personNames.value(QStringLiteral("P1")), QStringLiteral("旧名"));
  EXPECT_EQ(context.personNames.value(QStringLiteral("P2")), QStringLiteral("旧名 (2)"));
}

TEST(ExportPlannerContext, CutsTheWholeMeetingBaseToEightyCharacters) {
  // The limit covers date, space and title together: "2024-05-01 " takes 11 of the 80 characters,
  // which leaves 69 of the 75 x. A limit on the title alone would let all 75 through.
  const ExportMeeting meeting = test::sampleMeeting(
      QStringLiteral("M"), QString(75, QLatin1Char('x')), at(2024, 5, 1, 9, 0));
  const auto context =
      ExportPlanner::makeContext(bundleOf({meeting}, ExportContent::standard()), QTimeZone::utc());
  EXPECT_EQ(context.meetingNames.value(QStringLiteral("M")),
            QStringLiteral("2024-05-01 ") + QString(69, QLatin1Char('x')));
  // A bundle without a project name falls back to a fixed one, so the top folder still has a name.
  ExportBundle unnamed;
  EXPECT_EQ(ExportPlanner::makeContext(unnamed, QTimeZone::utc()).project, QStringLiteral("未命名"));
}

TEST(ExportPlannerFiles, LaysOutEveryKindOfFile) {
  const QDateTime day = at(2024, 5, 1, 9, 0);
  ExportMeeting second = test::sampleMeeting(QStringLiteral("B"), QStringLiteral("周会"), day.addSecs(60));
  second.hasAudio = true;
  ExportMeeting first = test::sampleMeeting(QStringLiteral("A"), QStringLiteral("周会"), day);
  // The switches are positional: either of the first two brings the main .md file, the third the
  // -转写 file, and the fourth the .m4a file if the meeting has audio.
  ExportBundle bundle = bundleOf({second, first}, {true, false, true, true});
  // Both people have the same creation time and are listed in reverse, yet P1 must come out before
  // P2, just as meeting A comes out before B.
  bundle.people = {test::samplePerson(QStringLiteral("P2"), QStringLiteral("乙"), day),
                   test::samplePerson(QStringLiteral("P1"), QStringLiteral("甲"), day)};
  bundle.todos = {test::sampleTodo(QStringLiteral("T1"), QStringLiteral("跟进"), day)};
  bundle.cards = {test::sampleCard(QStringLiteral("C1"), QStringLiteral("飞轮"), day)};
  const QList<ExportFile> files = ExportPlanner::plan(bundle, QTimeZone::utc());
  EXPECT_EQ(pathsOf(files), (QStringList{
                                QStringLiteral("产品/会议/2024-05-01 周会.md"),
                                QStringLiteral("产品/会议/2024-05-01 周会-转写.md"),
                                QStringLiteral("产品/会议/2024-05-01 周会 (2).md"),
                                QStringLiteral("产品/会议/2024-05-01 周会 (2)-转写.md"),
                                QStringLiteral("产品/会议/2024-05-01 周会 (2).m4a"),
                                QStringLiteral("产品/人员/甲.md"),
                                QStringLiteral("产品/人员/乙.md"),
                                QStringLiteral("产品/待办/跟进.md"),
                                QStringLiteral("产品/学习卡/飞轮.md"),
                            }));
  // Must hold one entry per planned file, in the order of the paths above, because the loop reads
  // it by the file's index. The empty entry belongs to the audio file.
  const QStringList keys{QStringLiteral("meeting:A"), QStringLiteral("transcript:A"),
                         QStringLiteral("meeting:B"), QStringLiteral("transcript:B"), QString(),
                         QStringLiteral("person:P1"), QStringLiteral("person:P2"),
                         QStringLiteral("todo:T1"), QStringLiteral("card:C1")};
  for (qsizetype i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].path.toStdString());
    EXPECT_EQ(files[i].key, keys[i]);
    const bool isAudio = files[i].path.endsWith(QStringLiteral(".m4a"));
    // Just the audio file names a meeting here, and it has no content; the text files have content
    // and no meeting id.
    EXPECT_EQ(files[i].audioMeetingID, isAudio ? std::optional(QStringLiteral("B")) : std::nullopt);
    EXPECT_EQ(files[i].content.isEmpty(), isAudio);
  }
}

TEST(ExportPlannerFiles, FollowsTheContentSwitches) {
  const QDateTime day = at(2024, 5, 1, 9, 0);
  ExportMeeting meeting = test::sampleMeeting(QStringLiteral("A"), QStringLiteral("周会"), day);
  struct Case {
    const char* name;
    ExportContent content;
    bool hasAudio;
    QStringList expected;
  };
  // The first case plans a transcript file although the meeting has no segments, so the switch
  // alone decides there. Audio needs both its switch and hasAudio: the third case asks for it
  // without a recording and gets the .md file alone. With the switches all off, a recording by
  // itself brings no file.
  const Case cases[] = {
      {"transcript only, no segments",
       {false, false, true, false},
       false,
       {QStringLiteral("产品/会议/2024-05-01 周会-转写.md")}},
      {"transcript and audio",
       {false, false, true, true},
       true,
       {QStringLiteral("产品/会议/2024-05-01 周会-转写.md"),
        QStringLiteral("产品/会议/2024-05-01 周会.m4a")}},
      {"audio asked but none left", {false, true, false, true}, false,
       {QStringLiteral("产品/会议/2024-05-01 周会.md")}},
      {"every switch off", {false, false, false, false}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meeting.hasAudio = c.hasAudio;
    EXPECT_EQ(pathsOf(ExportPlanner::plan(bundleOf({meeting}, c.content), QTimeZone::utc())),
              c.expected);
  }
  EXPECT_TRUE(ExportPlanner::plan(ExportBundle{}, QTimeZone::utc()).isEmpty());
}

// Two projects whose names give one folder are kept apart: the later one is numbered.
TEST(ExportPlannerFiles, NumbersTheFolderOfALaterProjectWithTheSameName) {
  const ExportMeeting meeting =
      test::sampleMeeting(QStringLiteral("A"), QStringLiteral("周会"), at(2024, 5, 1, 9, 0));
  ExportBundle upper = bundleOf({meeting}, {true, false, false, false});
  upper.projectName = QStringLiteral("Client");
  ExportBundle lower = upper;
  // The colon is dropped from the folder name, leaving client, which clashes with Client because
  // case is ignored. The later project becomes client (2) and keeps its own spelling.
  lower.projectName = QStringLiteral("client:");
  const auto plans = ExportPlanner::planProjects({upper, lower}, QTimeZone::utc());
  // Stops the test on a wrong size, since the checks below index both plans.
  ASSERT_EQ(plans.size(), 2);
  EXPECT_EQ(pathsOf(plans[0]), QStringList{QStringLiteral("Client/会议/2024-05-01 周会.md")});
  EXPECT_EQ(pathsOf(plans[1]), QStringList{QStringLiteral("client (2)/会议/2024-05-01 周会.md")});
  // The front matter still names the project as the user wrote it.
  EXPECT_TRUE(plans[1][0].content.contains(QStringLiteral("项目: \"client:\"\n")));
}
