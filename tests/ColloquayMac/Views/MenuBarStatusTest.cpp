/*
 * Checks the menu bar's two halves apart: the status worked out from a phase, a time and lists of
 * records, and the ticker that supplies the running time. The status needs no session, so a table
 * of cases covers it with fixed times. The ticker is bound to a real session over scripted
 * captures and reads a clock the test moves by hand, which separates its jump at the start of a
 * recording from its own later ticks.
 */
#include "ColloquayMac/Shell/MenuBarStatus.h"
#include "ColloquayMac/Shell/MenuBarTicker.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using StatusKind = MenuBarStatus::Kind;

// Only the fields that lead from a recording to its project are set.
MeetingRecord meetingIn(const QString& id, const QString& projectID) {
  MeetingRecord meeting;
  meeting.id = id;
  meeting.projectID = projectID;
  return meeting;
}

ProjectRecord project(const QString& id, const QString& name, bool isSystem = false) {
  ProjectRecord record;
  record.id = id;
  record.name = name;
  record.isSystem = isSystem;
  return record;
}

// One row: a phase, how far the present lies from the recording's start, and what should show. An
// `expected` of {} is a default-built status, and a `statusLine` of nullopt means no line at all,
// as when stopping.
struct StatusCase {
  const char* name;
  RecordingPhase phase;
  qint64 secondsAfterStart;
  MenuBarStatus expected;
  std::optional<QString> statusLine;
};

// What the menu and its label show for each phase, the recorded meeting's project and the
// running time.
TEST(MenuBarStatus, followsThePhaseWithProjectAndRunningTime) {
  const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);
  // "M2" names a project missing from the list below and "M3" the built-in one; both must end up
  // as "未分类", as must a meeting that is not listed.
  const QList<MeetingRecord> meetings{meetingIn("M1", "P1"), meetingIn("M2", "GONE"),
                                      meetingIn("M3", "project-uncategorized")};
  const QList<ProjectRecord> projects{
      project("P1", "产品评审"), project("project-uncategorized", ProjectNameText::systemName(), true)};
  const auto recording = [&](const char* meeting) {
    return RecordingPhase::recording(QString::fromLatin1(meeting), CaptureMode::micOnly, start);
  };
  // Times are whole seconds from the start: 65 gives 00:01:05. Hours neither wrap at a day nor
  // stop at two digits, so 360000 gives 100:00:00, and a start 30 s in the future counts as zero.
  const QList<StatusCase> cases{
      {"idle", RecordingPhase::idle(), 0, {}, std::nullopt},
      {"starting", RecordingPhase::starting(CaptureMode::micOnly), 0, {}, std::nullopt},
      {"monitoring levels", RecordingPhase::monitoring(CaptureMode::micAndSystem), 0, {}, std::nullopt},
      {"failed start", RecordingPhase::failed(QStringLiteral("无法录音")), 0, {}, std::nullopt},
      {"stopping", RecordingPhase::stopping(), 0, {StatusKind::stopping, {}, {}}, std::nullopt},
      {"recording in a project", recording("M1"), 65,
       {StatusKind::recording, QStringLiteral("产品评审"), QStringLiteral("00:01:05")},
       QStringLiteral("录音中 · 产品评审 · 00:01:05")},
      {"recording a meeting not listed yet", recording("NEW"), 0,
       {StatusKind::recording, QStringLiteral("未分类"), QStringLiteral("00:00:00")},
       QStringLiteral("录音中 · 未分类 · 00:00:00")},
      {"recording into a project not listed", recording("M2"), 1,
       {StatusKind::recording, QStringLiteral("未分类"), QStringLiteral("00:00:01")},
       QStringLiteral("录音中 · 未分类 · 00:00:01")},
      {"recording into the built-in project", recording("M3"), 3600,
       {StatusKind::recording, QStringLiteral("未分类"), QStringLiteral("01:00:00")},
       QStringLiteral("录音中 · 未分类 · 01:00:00")},
      {"a hundred hours", recording("M1"), 100 * 3600,
       {StatusKind::recording, QStringLiteral("产品评审"), QStringLiteral("100:00:00")},
       QStringLiteral("录音中 · 产品评审 · 100:00:00")},
      {"a start after now", recording("M1"), -30,
       {StatusKind::recording, QStringLiteral("产品评审"), QStringLiteral("00:00:00")},
       QStringLiteral("录音中 · 产品评审 · 00:00:00")},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuBarStatus status =
        MenuBarStatus::current(start.addSecs(c.secondsAfterStart), c.phase, meetings, projects);
    // Compared field by field, so a failure names the part that differs.
    EXPECT_EQ(status.kind, c.expected.kind);
    EXPECT_EQ(status.projectName, c.expected.projectName);
    EXPECT_EQ(status.elapsed, c.expected.elapsed);
    EXPECT_EQ(status.statusLine(), c.statusLine);
  }
}

// The clock runs exactly while a recording runs: it jumps to the present when one starts,
// then advances by itself, and stands still from the stop on.
TEST(MenuBarTicker, advancesOnlyWhileARecordingRuns) {
  test::SeededHome home;
  test::ScriptedCaptures captures;
  const auto session = test::makeSession(home, captures);
  test::SessionDriver drive(*session);
  QDateTime clock(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);
  // The ticker reads `clock` by reference, so moving it changes nothing in the ticker until it
  // next reads. `clock` is declared first and so outlives it.
  MenuBarTicker ticker([&] { return clock; });
  ticker.bind(*session);
  EXPECT_FALSE(ticker.isTicking());

  // Monitoring must not wake the ticker: it still says 09:00:00 while the clock says 09:00:30.
  clock = clock.addSecs(30);
  drive.startMonitoring();
  EXPECT_FALSE(ticker.isTicking());
  EXPECT_EQ(ticker.now(), clock.addSecs(-30));

  // The start alone must bring the ticker to 09:00:30, checked before any wait could let a tick do
  // it.
  drive.startRecording();
  EXPECT_TRUE(ticker.isTicking());
  EXPECT_EQ(ticker.now(), clock);
  // This second can reach the ticker only through a tick of its own.
  clock = clock.addSecs(1);
  // The wait only bounds how long a broken ticker takes to fail: on a loaded machine the
  // one-second loop can fire seconds late.
  EXPECT_TRUE(test::eventually([&] { return ticker.now() == clock; }, std::chrono::seconds(60)));

  drive.stop();
  EXPECT_FALSE(ticker.isTicking());
  const QDateTime stoppedAt = ticker.now();
  // The clock moves on, so a tick that survived the stop would show. The 1300 ms wait is longer
  // than the one-second loop, and a passing run spends all of it.
  clock = clock.addSecs(5);
  EXPECT_FALSE(test::eventually([&] { return ticker.now() != stoppedAt; }, std::chrono::milliseconds(1300)));
}

} // namespace
} // namespace tov
