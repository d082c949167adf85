// The model's notes, outline and transcription actions against the application's engine:
// refusals reach `errorMessage`, a retry of a chunk that is no longer failed changes nothing
// and still wakes the queue, and edited notes become the current version.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Values/StoredOutline.h"
#include "support/TestHttpServer.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "TovStore/Records/PromptTemplateRecord.h"

#include <QSignalSpy>

namespace tov {
namespace {

using namespace tov::test;

class AppModelActionsTest : public AppModelTest {
protected:
  void SetUp() override {
    database().write([](Transaction& tx) {
      insertMeeting(tx, "M1", "周会");
      insertRecordingAndChunk(tx, "M1", "C1");
      insertSegment(tx, "S1", "M1", "C1", 0, "我们先看预算");
      insertNoteVersion(tx, "N1", "M1", "## 决定\n预算下周定稿。", true);
      insertMeeting(tx, "EMPTY", "空会");
      insertMeeting(tx, "DELETED", "已删");
      markMeetingDeleted(tx, "DELETED");
    });
  }
  QString chunkRow(const QString& id) {
    return database().read([&](Transaction& tx) {
      return scalarText(tx, "SELECT status || ' ' || updatedAt FROM audioChunk WHERE id = ?", id);
    });
  }
};

// Each refusal of the engine is shown, the runners' through their display text.
TEST_F(AppModelActionsTest, refusalsOfTheEngineAreShown) {
  const QString deletedTemplate =
      database().createPromptTemplate(PromptKind::notes, "会议纪要", PromptMode::append, "写简短些", instant()).id;
  database().deletePromptTemplate(deletedTemplate, instant(1));
  struct Case {
    const char* name;
    std::function<void(AppModel&)> act;
    QString shown;
  };
  const Case cases[] = {
      {"regenerating with a deleted template",
       [&](AppModel& m) {
         m.regenerateNotes("M1", NoteForm::synthesis, DetailLevel::balanced, "NO-LLM",
                           deletedTemplate, OutputLanguage::automatic);
       },
       QStringLiteral("这个提示词模板已被删除")},
      {"resuming notes without an unfinished job",
       [](AppModel& m) { m.resumeNotesGeneration("M1"); }, QStringLiteral("没有可以继续的纪要任务")},
      {"resuming notes of a deleted meeting",
       [](AppModel& m) { m.resumeNotesGeneration("DELETED"); }, QStringLiteral("找不到这场会议")},
      {"an outline without any language model",
       [](AppModel& m) { m.runOutline("M1", false); }, QStringLiteral("未配置大模型服务，请在设置中添加")},
      {"an outline of a meeting without transcript",
       [](AppModel& m) { m.runOutline("EMPTY", true); }, QStringLiteral("这场会议没有可整理的转写内容")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setErrorMessage(std::nullopt);
    c.act(model());
    processEventsUntil([&] { return model().errorMessage().has_value(); });
    EXPECT_EQ(model().errorMessage(), c.shown);
  }
  EXPECT_TRUE(database().fetchUnfinishedBriefingJobs().isEmpty());
}

// The chunk of a deleted meeting stays failed, a finished chunk stays as it is, and the
// queue runs all the same: it takes up the pending chunk (whose service is gone, so it
// fails).
TEST_F(AppModelActionsTest, retryingAChunkThatIsNoLongerFailedStillWakesTheQueue) {
  database().write([](Transaction& tx) {
    insertMeeting(tx, "GONE", "已删的另一场");
    insertRecordingAndChunk(tx, "GONE", "C-GONE");
    tx.execute("UPDATE audioChunk SET status = 'failed' WHERE id = 'C-GONE'");
    markMeetingDeleted(tx, "GONE");
    insertMeeting(tx, "M2", "等待转写");
    insertRecordingAndChunk(tx, "M2", "C-PENDING");
    tx.execute("UPDATE audioChunk SET status = 'pending' WHERE id = 'C-PENDING'");
  });
  const QString done = chunkRow("C1");
  const QString gone = chunkRow("C-GONE");

  model().retryFailedChunk("C1");
  model().retryFailedChunk("C-GONE");
  processEventsUntil([&] { return !chunkRow("C-PENDING").startsWith("pending"); });
  EXPECT_EQ(chunkRow("C1"), done);
  EXPECT_EQ(chunkRow("C-GONE"), gone);
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// Notes asked for again are queued and written by the chosen model (the loopback server,
// which keeps its reply open); the user's cancel stops the running job, which is stored as
// cancelled, the progress goes and the current notes stay.
TEST_F(AppModelActionsTest, regeneratedNotesRunUntilTheUserCancelsThem) {
  REQUIRE_SERVICE(Service::secretService);
  TestHttpServer server;
  server.enqueue(TestHttpServer::Reply::stream().delta(QStringLiteral("## 决定")).holdOpen());
  const QString configID = saveLoopbackModel(database(), environment().engine->credentials(),
                                             server.url(), QStringLiteral("sk-actions-test"));
  model().startBackgroundWork();
  model().regenerateNotes("M1", NoteForm::synthesis, DetailLevel::balanced, configID, std::nullopt,
                          OutputLanguage::automatic);
  processEventsUntil([&] { return server.requests().size() == 1; });
  processEventsUntil([&] { return model().briefingProgress().has_value(); });
  EXPECT_EQ(model().briefingProgress()->meetingID, QStringLiteral("M1"));
  EXPECT_EQ(database().fetchLatestBriefingJob("M1")->state.status, BriefingJobStatus::running);

  model().cancelNotesGeneration("M1");
  processEventsUntil([&] {
    return database().fetchLatestBriefingJob("M1")->state.status == BriefingJobStatus::cancelled;
  });
  processEventsUntil([&] { return !model().briefingProgress().has_value(); });
  EXPECT_EQ(database().fetchCurrentNoteVersion("M1")->id, QStringLiteral("N1"));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// A failed chunk of a live meeting is written back to pending before the call returns, and
// the woken queue takes it up (its service is gone, so it may fail again, now later).
TEST_F(AppModelActionsTest, aFailedChunkIsRetriedAndTakenUp) {
  database().write([](Transaction& tx) {
    tx.execute("UPDATE audioChunk SET status = 'failed' WHERE id = 'C1'");
  });
  const QString failed = chunkRow("C1");
  model().retryFailedChunk("C1");
  EXPECT_NE(chunkRow("C1"), failed);
  processEventsUntil([&] { return !chunkRow("C1").startsWith("pending"); });
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// An outline left at work (the process ended during a completion run) is settled as
// partial when the user cancels it; nothing is shown.
TEST_F(AppModelActionsTest, cancellingTheOutlineSettlesAnOutlineLeftAtWork) {
  database().saveOutline("M1", OutlineState::empty(), OutlineStatus::draining, {}, std::nullopt,
                         "m", instant());
  model().cancelOutline("M1");
  processEventsUntil([&] { return database().fetchStoredOutline("M1")->status == OutlineStatus::partial; });
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(AppModelActionsTest, editedNotesBecomeCurrentUnlessBlank) {
  const NoteVersionRecord base = database().fetchCurrentNoteVersion("M1").value();
  EXPECT_FALSE(model().saveEditedNotes(base, " \n\t "));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("纪要不能为空"));
  EXPECT_EQ(database().fetchCurrentNoteVersion("M1")->id, QStringLiteral("N1"));

  model().setErrorMessage(std::nullopt);
  EXPECT_TRUE(model().saveEditedNotes(base, "## 决定\n预算周五定稿。"));
  const NoteVersionRecord current = database().fetchCurrentNoteVersion("M1").value();
  EXPECT_NE(current.id, QStringLiteral("N1"));
  EXPECT_EQ(current.body, QStringLiteral("## 决定\n预算周五定稿。"));
  EXPECT_EQ(current.source, NoteSource::manualEdit);
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// The store refuses an edit of a meeting deleted meanwhile: the command's text is shown and
// the editor stays open.
TEST_F(AppModelActionsTest, anEditTheStoreRefusesSaysSo) {
  const NoteVersionRecord base = database().fetchCurrentNoteVersion("M1").value();
  database().write([](Transaction& tx) { markMeetingDeleted(tx, "M1"); });
  EXPECT_FALSE(model().saveEditedNotes(base, "## 决定\n预算周五定稿。"));
  ASSERT_TRUE(model().errorMessage());
  EXPECT_TRUE(model().errorMessage()->startsWith(QStringLiteral("保存失败："))) << model().errorMessage()->toStdString();
  EXPECT_EQ(database().fetchNoteVersions("M1").size(), 1);
}

// Switching makes the version current; a version whose meeting is gone is refused with the
// command's text.
TEST_F(AppModelActionsTest, switchingTheCurrentNoteVersion) {
  const NoteVersionRecord first = database().fetchCurrentNoteVersion("M1").value();
  ASSERT_TRUE(model().saveEditedNotes(first, "## 决定\n预算周五定稿。"));
  model().switchNoteVersion(first);
  EXPECT_EQ(database().fetchCurrentNoteVersion("M1")->id, first.id);
  EXPECT_EQ(model().errorMessage(), std::nullopt);

  NoteVersionRecord stray = first;
  stray.id = QStringLiteral("NO-SUCH-VERSION");
  model().switchNoteVersion(stray);
  ASSERT_TRUE(model().errorMessage());
  EXPECT_TRUE(model().errorMessage()->startsWith(QStringLiteral("切换版本失败：")));
  EXPECT_EQ(database().fetchCurrentNoteVersion("M1")->id, first.id);
}

// A guard holds a change of the selection until its owner allows it, and tells the sidebar
// to show the kept selection again; only its owner takes it away.
TEST_F(AppModelActionsTest, aSelectionGuardHoldsTheSelection) {
  const SidebarSelection weekly{SidebarItem::meeting("M1")};
  const SidebarSelection empty{SidebarItem::meeting("EMPTY")};
  model().setSidebarSelections(weekly);
  QObject owner;
  QObject stranger;
  QList<SidebarSelection> asked;
  bool allow = false;
  model().setSelectionGuard(&owner, [&](const SidebarSelection& next) {
    asked.append(next);
    return allow;
  });
  QSignalSpy changes(&model(), &AppModel::sidebarSelectionsChanged);

  model().setSidebarSelections(empty);
  EXPECT_EQ(model().sidebarSelections(), weekly);
  EXPECT_EQ(asked, QList<SidebarSelection>{empty});
  EXPECT_EQ(changes.size(), 1);  // the sidebar goes back to the kept selection
  model().setSidebarSelections(weekly);  // no change: not asked
  EXPECT_EQ(asked.size(), 1);

  model().clearSelectionGuard(&stranger);
  model().setSidebarSelections(empty);
  EXPECT_EQ(model().sidebarSelections(), weekly);

  allow = true;
  model().setSidebarSelections(empty);
  EXPECT_EQ(model().sidebarSelections(), empty);

  model().clearSelectionGuard(&owner);
  allow = false;
  model().setSidebarSelections(weekly);
  EXPECT_EQ(model().sidebarSelections(), weekly);

  // A guard whose owner is gone holds nothing.
  {
    QObject shortLived;
    model().setSelectionGuard(&shortLived, [](const SidebarSelection&) { return false; });
  }
  model().setSidebarSelections(empty);
  EXPECT_EQ(model().sidebarSelections(), empty);
}

} // namespace
} // namespace tov
