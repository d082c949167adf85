/*
 * Plans the export of two fixed projects and checks the result in two ways. One test flattens the
 * plans into a text listing and compares it with a stored fixture, which pins paths, keys and
 * order. The other reads the contents of the planned files and looks up the target of each [[…]]
 * link among the planned names and those of the naming context. Both start from smallBundles(), so
 * a change to that data can alter the fixture as well as the links.
 */
#include "ExportSamples.h"
#include "TovCore/Support/Text.h"
#include "TovExport/ExportPlanner.h"

#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::at;

namespace {

// The time is given on the UTC+8 clock, the zone the tests also plan in, so the day written here
// is the day expected in file names.
QDateTime beijing(int month, int day, int hour, int minute) {
  return at(2024, month, day, hour, minute, 0, test::utcPlus8());
}

// Half an hour long, with a note body and one transcript segment, so that both the note and the
// transcript have something to render.
ExportMeeting meetingAt(const QString& id, const QString& title, const QDateTime& startedAt) {
  ExportMeeting meeting = test::sampleMeeting(id, title, startedAt);
  meeting.endedAt = startedAt.addSecs(1800);
  meeting.noteBody = QStringLiteral("# ") + title + QStringLiteral("\n\n要点");
  meeting.segments = {{0ms, QStringLiteral("张三"), QStringLiteral("开始")}};
  return meeting;
}

// Takes the same title and times as the meeting itself, so the naming context and the exported
// meeting cannot disagree about its name.
ExportNameEntry entryOf(const ExportMeeting& meeting) {
  return {meeting.id, meeting.title, meeting.createdAt, meeting.startedAt};
}

// Two projects exported together in UTC+8: repeated meeting and person names, a meeting
// titled like another one's transcript, a meeting just after midnight there (still the
// previous day in UTC), and a source meeting known only to the naming context.
QList<ExportBundle> smallBundles() {
  // A transcript is named after its meeting plus "-转写". This title therefore competes with the
  // transcript of M1, which is held on the same day.
  ExportMeeting transcriptLike =
      meetingAt(QStringLiteral("M0"), QStringLiteral("周会-转写"), beijing(5, 1, 8, 0));
  ExportMeeting weekly = meetingAt(QStringLiteral("M1"), QStringLiteral("周会"), beijing(5, 1, 9, 0));
  weekly.personIDs = {QStringLiteral("P1"), QStringLiteral("P2")};
  weekly.hasAudio = true;
  // Shares both title and day with M1; only the hour differs.
  ExportMeeting weeklyAgain =
      meetingAt(QStringLiteral("M2"), QStringLiteral("周会"), beijing(5, 1, 14, 0));
  // 00:30 on 2 May in UTC+8 is 16:30 on 1 May in UTC, so dating it in the wrong zone would show in
  // the listing.
  ExportMeeting afterMidnight =
      meetingAt(QStringLiteral("M3"), QStringLiteral("复盘"), beijing(5, 2, 0, 30));
  afterMidnight.personIDs = {QStringLiteral("P1")};
  const ExportNameEntry archived{QStringLiteral("M9"), QStringLiteral("旧会"),
                                 beijing(4, 20, 10, 0), beijing(4, 20, 10, 0)};

  ExportBundle product;
  product.projectName = QStringLiteral("产品/设计");
  product.content = {true, true, true, true};
  // Latest first, while the naming context below lists the same meetings earliest first.
  product.meetings = {afterMidnight, weeklyAgain, weekly, transcriptLike};
  ExportPerson zhang = test::samplePerson(QStringLiteral("P1"), QStringLiteral("张三"),
                                          beijing(1, 1, 9, 0));
  // Attendance is written on both sides by hand: M1 and M3 name P1 in their personIDs too. M9 has
  // only a naming entry, so this link has no exported file behind it.
  zhang.meetingIDs = {QStringLiteral("M1"), QStringLiteral("M3"), QStringLiteral("M9")};
  ExportPerson otherZhang = test::samplePerson(QStringLiteral("P2"), QStringLiteral("张三"),
                                               beijing(2, 1, 9, 0));
  otherZhang.meetingIDs = {QStringLiteral("M1")};
  product.people = {otherZhang, zhang};
  ExportTodo todo = test::sampleTodo(QStringLiteral("T1"), QStringLiteral("发纪要"), beijing(5, 1, 10, 0));
  todo.sourceMeetingID = QStringLiteral("M1");
  todo.sourceTime = QStringLiteral("03:00");
  product.todos = {todo};
  ExportCard card = test::sampleCard(QStringLiteral("C1"), QStringLiteral("飞轮"), beijing(4, 21, 9, 0));
  card.sourceMeetingID = QStringLiteral("M9");
  product.cards = {card};
  ExportNamingContext naming;
  naming.meetings = {entryOf(transcriptLike), entryOf(weekly), entryOf(weeklyAgain),
                     entryOf(afterMidnight), archived};
  product.naming = naming;

  ExportBundle client;
  client.projectName = QStringLiteral("客户 A");
  client.content = {true, true, true, true};
  client.meetings = {meetingAt(QStringLiteral("N1"), QStringLiteral("周会"), beijing(5, 1, 9, 0))};
  ExportTodo clientTodo =
      test::sampleTodo(QStringLiteral("U1"), QStringLiteral("发纪要"), beijing(5, 1, 11, 0));
  clientTodo.sourceMeetingID = QStringLiteral("N1");
  client.todos = {clientTodo};
  return {product, client};
}

// One line for each file: path, tab, then "audio:" and the meeting ID for a recording, or the
// file's key otherwise. Projects follow each other without a separator.
QString listing(const QList<QList<ExportFile>>& plans) {
  QString lines;
  for (const QList<ExportFile>& files : plans)
    for (const ExportFile& file : files)
      lines += file.path + QLatin1Char('\t') +
               (file.audioMeetingID ? QStringLiteral("audio:") + *file.audioMeetingID : file.key) +
               QLatin1Char('\n');
  return lines;
}

} // namespace

TEST(ExportGolden, PlansTheReviewedFolderListing) {
  const QString actual = listing(ExportPlanner::planProjects(smallBundles(), test::utcPlus8()));
  EXPECT_EQ(actual, test::fixtureText(QStringLiteral("export/small-bundle-listing.txt")))
      << actual.toStdString();
}

// Every [[…]] link of an export names a planned file or an item of its naming context.
TEST(ExportGolden, LinksOnlyToPlannedFilesAndNamedItems) {
  const QList<ExportBundle> bundles = smallBundles();
  const QList<QList<ExportFile>> plans = ExportPlanner::planProjects(bundles, test::utcPlus8());
  static const QRegularExpression link = text::regex(QStringLiteral("\\[\\[([^\\]]*)\\]\\]"));
  for (qsizetype i = 0; i < bundles.size(); ++i) {
    // Uses the same bundle and zone as the plan; another zone could date a meeting differently and
    // so change the names being compared.
    const ExportPlanner::Context context = ExportPlanner::makeContext(bundles[i], test::utcPlus8());
    QSet<QString> targets;
    for (const ExportFile& file : plans[i])
      if (file.path.endsWith(QStringLiteral(".md")))
        targets.insert(file.path.section(QLatin1Char('/'), -1).chopped(3));
    // Iterating these Qt containers yields their values, the names, and not the IDs used as keys.
    // They are what makes M9 a valid target.
    for (const auto* names : {&context.meetingNames, &context.personNames, &context.todoNames,
                              &context.cardNames})
      for (const QString& name : *names)
        targets.insert(name);
    for (const ExportFile& file : plans[i]) {
      for (const QRegularExpressionMatch& match : link.globalMatch(file.content)) {
        EXPECT_TRUE(targets.contains(match.captured(1)))
            << file.path.toStdString() << " links to " << match.captured(1).toStdString();
      }
    }
  }
  // The archived meeting is linked from the card without being exported.
  const QString cardText = plans[0].last().content;
  // Relies on the first project's plan ending with its only card, the one sourced from M9.
  EXPECT_TRUE(cardText.contains(QStringLiteral("[[2024-04-20 旧会]]"))) << cardText.toStdString();
}
