// The undo banner with its 8 s on the monotonic clock, the undo of a knowledge review change
// and of a rename across meetings, and the project operations' failures, over a real store.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovCore/Knowledge/SedimentExtraction.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QProcess>

#include <atomic>
#include <future>
#include <thread>

#include <signal.h>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

// Two banners three seconds apart: the first one's timer leaves the second alone, which
// goes eight seconds after it was shown. Equal messages are still different banners.
TEST_F(AppModelTest, eachUndoBannerGetsItsOwnEightSeconds) {
  int undone = 0;
  model().showUndoToast(QStringLiteral("已忽略"), [&] { ++undone; });
  const QUuid first = model().undoToast()->id;
  advanceClock(3s);
  model().showUndoToast(QStringLiteral("已忽略"), [&] { undone += 10; });
  const QUuid second = model().undoToast()->id;
  EXPECT_NE(first, second);

  advanceClock(5s); // the first banner's time is up
  ASSERT_TRUE(model().undoToast());
  EXPECT_EQ(model().undoToast()->id, second);
  advanceClock(2900ms);
  ASSERT_TRUE(model().undoToast());
  model().undoToast()->undo();
  EXPECT_EQ(undone, 10);
  advanceClock(100ms);
  EXPECT_EQ(model().undoToast(), std::nullopt);
}

// A review change (ignoring the meeting's candidates) taken back from its banner action:
// the candidates are pending again, as the model's counts show.
TEST_F(AppModelTest, aReviewChangeIsUndone) {
  database().write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  const SedimentExtraction extraction{
      .people = {},
      .todos = {},
      .cards = {},
      .hotwords = {{HotwordCategory::terms, "Kubernetes"}, {HotwordCategory::brands, "Docker"}},
      .corrections = {}};
  database().saveSedimentCandidates("M1", extraction, instant(1));
  model().startBackgroundWork();
  processEventsUntil([&] { return model().pendingSedimentCounts().value("M1") == 2; });

  const QStringList candidates = database().read([](Transaction& tx) {
    return scalarText(tx, "SELECT group_concat(id, ' ') FROM sedimentCandidate").split(' ');
  });
  const SedimentUndo undo = database().ignoreCandidates(candidates, instant(2));
  processEventsUntil([&] { return !model().pendingSedimentCounts().contains("M1"); });

  const std::function<void()> action = model().undoSedimentStatusChange(undo);
  action();
  processEventsUntil([&] { return model().pendingSedimentCounts().value("M1") == 2; });
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// A store that refuses the undo's write: "撤销失败" while the model exists; once it is
// gone the action still runs and reports to nobody.
TEST_F(AppModelTest, aFailedUndoSaysSoOnlyWhileTheModelExists) {
  database().write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  database().saveSedimentCandidates(
      "M1", {.people = {}, .todos = {}, .cards = {}, .hotwords = {{HotwordCategory::terms, "Kubernetes"}}, .corrections = {}},
      instant(1));
  const QString candidate = database().read(
      [](Transaction& tx) { return scalarText(tx, "SELECT id FROM sedimentCandidate"); });
  const std::function<void()> action =
      model().undoSedimentStatusChange(database().ignoreCandidates({candidate}, instant(2)));
  database().write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER refuse BEFORE UPDATE ON sedimentCandidate "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  action();
  EXPECT_EQ(model().errorMessage(), QStringLiteral("撤销失败"));

  releaseModel();
  EXPECT_NO_FATAL_FAILURE(action());
}

// A rename carried into meetings, then one carried only into the project's todo owners.
class NameReplacementTest : public AppModelTest {
protected:
  void SetUp() override {
    database().write([](Transaction& tx) {
      insertProjectsAAndB(tx);
      insertMeetingInProject(tx, "M1", "周会", "A");
      insertNoteVersion(tx, "N1", "M1", "小王负责预算，小王下周汇报。", true);
      insertMeetingInProject(tx, "M2", "评审", "A");
      insertRecordingAndChunk(tx, "M2", "C2");
      insertSegment(tx, "S2", "M2", "C2", 0, "我们请小王来讲");
      insertMeetingInProject(tx, "M3", "闲聊", "A");
      insertNoteVersion(tx, "N3", "M3", "没有提到这个人。", true);
      TodoRecord todo = todoRow("T1", "A", "订机票");
      todo.ownerText = "小王";
      insertRecord(tx, todo);
    });
  }
  SyncRequest rename(QStringList meetingIDs) const {
    PersonRecord person = personRow("P1", "A", "王小明");
    return ReplacementService::personRenameRequest(person, {"小王"}, {}, std::move(meetingIDs));
  }
  QString noteOf(const QString& meetingID) {
    return database().fetchCurrentNoteVersion(meetingID).value().body;
  }
  QString todoOwner() {
    return database().read([](Transaction& tx) {
      return scalarText(tx, "SELECT ownerText FROM todo WHERE id = 'T1'");
    });
  }
  // The banner's undo, as its button runs it, until the store's record of the replacement
  // is spent or the undo failed.
  void undoFromTheBanner() {
    ASSERT_TRUE(model().undoToast());
    model().undoToast()->undo();
    processEventsUntil([&] {
      return model().errorMessage() || database().read([](Transaction& tx) {
        return scalar(tx, "SELECT COUNT(*) FROM replacementRun") == 0;
      });
    });
  }
  // Runs `call` while another write holds the store, which lets go right after the call,
  // or by itself after 10 s: whether the call returned while the store was held.
  bool returnsWhileTheStoreIsHeld(const std::function<void()>& call) {
    std::promise<void> release;
    std::atomic<bool> writerHeld = false;
    std::atomic<bool> gaveUpWaiting = false;
    std::thread holder([&, released = release.get_future()] {
      database().write([&](Transaction&) {
        writerHeld = true;
        gaveUpWaiting = released.wait_for(10s) == std::future_status::timeout;
      });
    });
    processEventsUntil([&] { return writerHeld.load(); });
    call();
    const bool returned = !gaveUpWaiting;
    release.set_value();
    holder.join();
    return returned;
  }
};

TEST_F(NameReplacementTest, aRenameOffersItsUndoAndTheUndoRestoresTheTexts) {
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const QList<MeetingSyncPreview> previews = environment().engine->replacements().previews(request, rules);
  ASSERT_EQ(previews.size(), 2);

  runToEnd(model().applyNameReplacement(request, rules, previews));
  EXPECT_EQ(noteOf("M1"), QStringLiteral("王小明负责预算，王小明下周汇报。"));
  EXPECT_EQ(todoOwner(), QStringLiteral("王小明"));
  ASSERT_TRUE(model().undoToast());
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已更新 2 场会议"));
  EXPECT_EQ(model().errorMessage(), std::nullopt);

  undoFromTheBanner();
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));
  EXPECT_EQ(database().fetchSyncTexts("M2").segments.front().text, QStringLiteral("我们请小王来讲"));
  EXPECT_EQ(todoOwner(), QStringLiteral("小王"));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(NameReplacementTest, theBannerSaysWhatChanged) {
  struct Case {
    const char* name;
    QStringList meetings;
    bool keepPreviews;
    bool withRules;
    std::optional<QString> banner;
  };
  const Case cases[] = {
      {"only the library's todo owners", {"M1"}, false, true,
       QStringLiteral("已更新待办负责人 / 观点持有人")},
      {"nothing at all", {"M3"}, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setUndoToast(std::nullopt);
    const SyncRequest request = rename(c.meetings);
    const QList<ReplacementRule> rules =
        c.withRules ? QList<ReplacementRule>{request.options.front().rule} : QList<ReplacementRule>{};
    const QList<MeetingSyncPreview> previews =
        c.keepPreviews ? environment().engine->replacements().previews(request, rules)
                       : QList<MeetingSyncPreview>{};
    runToEnd(model().applyNameReplacement(request, rules, previews));
    EXPECT_EQ(model().undoToast() ? std::optional<QString>(model().undoToast()->message) : std::nullopt,
              c.banner);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
  }
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。")); // excluded by the user
}

// The store applies all or nothing; a plan that names a meeting twice is refused whole.
TEST_F(NameReplacementTest, aFailedReplacementChangesNothingAndSaysSo) {
  const SyncRequest request = rename({"M1"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const QList<MeetingSyncPreview> previews = environment().engine->replacements().previews(request, rules);
  ASSERT_EQ(previews.size(), 1);
  const QList<MeetingSyncPreview> twice = previews + previews;
  runToEnd(model().applyNameReplacement(request, rules, twice));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("替换失败，未做任何修改"));
  EXPECT_EQ(model().undoToast(), std::nullopt);
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));
  EXPECT_EQ(todoOwner(), QStringLiteral("小王"));
}

// A segment's write fails, and so does putting back one written before it: the user reads
// that the changes still there go at the next start, and that start takes them all back.
TEST_F(NameReplacementTest, aReplacementThatCannotBeTakenBackSaysSoAndTheNextStartTakesItBack) {
  database().write([](Transaction& tx) {
    insertRecordingAndChunk(tx, "M3", "C3");
    insertSegment(tx, "S3", "M3", "C3", 0, "小王同意了");
    tx.execute("CREATE TRIGGER failOnS3 BEFORE UPDATE OF text ON segment WHEN old.id = 'S3' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    tx.execute("CREATE TRIGGER failPuttingS2Back BEFORE UPDATE OF text ON segment "
               "WHEN old.id = 'S2' AND new.text = '我们请小王来讲' "
               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  });
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const QList<MeetingSyncPreview> previews =
      environment().engine->replacements().previews(request, rules);
  ASSERT_EQ(previews.size(), 3);
  runToEnd(model().applyNameReplacement(request, rules, previews));
  EXPECT_EQ(model().errorMessage(), QStringLiteral("替换失败，已做的修改将在下次启动时撤回"));
  EXPECT_EQ(model().undoToast(), std::nullopt);

  database().write([](Transaction& tx) {
    tx.execute("DROP TRIGGER failOnS3");
    tx.execute("DROP TRIGGER failPuttingS2Back");
  });
  releaseEnvironment();
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));
  EXPECT_EQ(database().fetchSyncTexts("M2").segments.front().text, QStringLiteral("我们请小王来讲"));
  EXPECT_EQ(database().fetchSyncTexts("M3").segments.front().text, QStringLiteral("小王同意了"));
  EXPECT_EQ(todoOwner(), QStringLiteral("小王"));
  EXPECT_EQ(model().undoToast(), std::nullopt);
}

// A process renaming across many meetings is killed, during the rename, after the store
// has it all, or during its undo; the next start leaves either nothing of it, or all of it
// with its undo offered, and that undo restores every text.
TEST_F(NameReplacementTest, aRenameKilledMidwayIsAllOrNothingAtTheNextStart) {
  constexpr int meetings = 40;
  constexpr int segmentsEach = 250;
  database().write([&](Transaction& tx) {
    for (int m = 0; m < meetings; ++m) {
      const QString meeting = QStringLiteral("B%1").arg(m);
      insertMeetingInProject(tx, meeting, "例会", "A");
      insertRecordingAndChunk(tx, meeting, meeting + "-C");
      for (int n = 0; n < segmentsEach; ++n)
        insertSegment(tx, meeting + QStringLiteral("-S%1").arg(n), meeting, meeting + "-C",
                      n * 1000, QStringLiteral("小王说了第 %1 句").arg(n));
    }
  });
  const qint64 allSegments = meetings * segmentsEach + 1;
  const auto renamedSegments = [&] {
    return database().read([](Transaction& tx) {
      return scalar(tx, "SELECT COUNT(*) FROM segment WHERE text LIKE '%王小明%'");
    });
  };
  const auto runState = [&] {
    return database().read([](Transaction& tx) {
      return rowTexts(tx, "SELECT state FROM replacementRun").join(',');
    });
  };
  enum class Kill { duringTheRename, afterTheStoreHasItAll, duringTheUndo };
  for (const Kill kill : {Kill::duringTheRename, Kill::afterTheStoreHasItAll, Kill::duringTheUndo}) {
    SCOPED_TRACE(kill == Kill::duringTheRename ? "during"
                 : kill == Kill::duringTheUndo ? "during the undo"
                                               : "after");
    ASSERT_EQ(renamedSegments(), 0);  // this start's store, open while the child runs
    QProcess child;
    QStringList arguments{databasePath()};
    if (kill == Kill::duringTheUndo)
      arguments.append(QStringLiteral("undo"));
    child.start(QStringLiteral(COLLOQUAY_REPLACEMENT_CHILD), arguments);
    ASSERT_TRUE(child.waitForStarted());
    if (kill == Kill::duringTheRename) {
      processEventsUntil([&] {
        return database().read([](Transaction& tx) {
          return scalar(tx, "SELECT COUNT(*) FROM replacementStep");
        }) >= 3;
      });
    } else if (kill == Kill::duringTheUndo) {
      processEventsUntil([&] {
        return runState() == QStringLiteral("undoing") && renamedSegments() < allSegments;
      });
    } else {
      QString said;
      while (!said.contains(u'\n') && child.waitForReadyRead(30'000))
        said += QString::fromUtf8(child.readAllStandardOutput());
      ASSERT_EQ(said, QStringLiteral("applied\n")) << child.readAllStandardError().toStdString();
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(30'000));
    if (kill != Kill::afterTheStoreHasItAll) {
      EXPECT_EQ(runState(), kill == Kill::duringTheRename ? QStringLiteral("applying")
                                                          : QStringLiteral("undoing"));
      EXPECT_GT(renamedSegments(), 0);
      EXPECT_LT(renamedSegments(), allSegments);
    } else {
      EXPECT_EQ(runState(), QStringLiteral("applied"));
      EXPECT_EQ(renamedSegments(), allSegments);
    }

    releaseEnvironment();  // the next start
    if (kill == Kill::afterTheStoreHasItAll) {
      EXPECT_EQ(noteOf("M1"), QStringLiteral("王小明负责预算，王小明下周汇报。"));
      EXPECT_EQ(todoOwner(), QStringLiteral("王小明"));
      ASSERT_TRUE(model().undoToast());
      EXPECT_EQ(model().undoToast()->message, QStringLiteral("已更新 %1 场会议").arg(meetings + 2));
      undoFromTheBanner();
    } else {
      EXPECT_EQ(model().undoToast(), std::nullopt);
    }
    EXPECT_EQ(renamedSegments(), 0);
    EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));
    EXPECT_EQ(todoOwner(), QStringLiteral("小王"));
    EXPECT_EQ(runState(), QString());
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    releaseEnvironment();
  }
}

// The banner's undo is there for eight seconds on the model's clock: used within them it
// restores the texts; after them the banner is gone and the replacement stays.
TEST_F(NameReplacementTest, theUndoIsOfferedForEightSecondsOnly) {
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const auto replace = [&] {
    const QList<MeetingSyncPreview> previews =
        environment().engine->replacements().previews(request, rules);
    runToEnd(model().applyNameReplacement(request, rules, previews));
    waitForSleepers(1);
  };
  const QString replaced = QStringLiteral("王小明负责预算，王小明下周汇报。");

  replace();
  advanceClock(7900ms);
  ASSERT_TRUE(model().undoToast());
  undoFromTheBanner();
  model().setUndoToast(std::nullopt);
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));

  replace();
  EXPECT_EQ(noteOf("M1"), replaced);
  advanceClock(8s);
  EXPECT_EQ(model().undoToast(), std::nullopt);
  EXPECT_EQ(noteOf("M1"), replaced);
}

// While another write holds the store, the replacement waits on a worker thread: the call
// returns at once and the main thread goes on. The holder lets go by itself after 10 s only
// if the main thread were blocked, which the test then reports.
TEST_F(NameReplacementTest, aReplacementWaitsForTheStoreOffTheMainThread) {
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const QList<MeetingSyncPreview> previews = environment().engine->replacements().previews(request, rules);
  std::shared_ptr<RunningTask<void>> running;
  EXPECT_TRUE(returnsWhileTheStoreIsHeld([&] {
    running = startTask(model().applyNameReplacement(request, rules, previews));
    EXPECT_FALSE(running->ended);
  })) << "the call blocked the main thread until the store was free";

  finishTask(running);
  ASSERT_TRUE(model().undoToast());
  EXPECT_EQ(model().undoToast()->message, QStringLiteral("已更新 2 场会议"));
  EXPECT_EQ(noteOf("M1"), QStringLiteral("王小明负责预算，王小明下周汇报。"));
}

// The banner's undo, too, waits for the store on a worker thread, and then restores the
// texts.
TEST_F(NameReplacementTest, anUndoWaitsForTheStoreOffTheMainThread) {
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  runToEnd(model().applyNameReplacement(
      request, rules, environment().engine->replacements().previews(request, rules)));
  ASSERT_TRUE(model().undoToast());
  EXPECT_TRUE(returnsWhileTheStoreIsHeld([&] {
    model().undoToast()->undo();
    EXPECT_EQ(todoOwner(), QStringLiteral("王小明"));
  })) << "the undo blocked the main thread until the store was free";

  processEventsUntil([&] { return todoOwner() == QStringLiteral("小王"); });
  EXPECT_EQ(noteOf("M1"), QStringLiteral("小王负责预算，小王下周汇报。"));
  EXPECT_EQ(database().fetchSyncTexts("M2").segments.front().text, QStringLiteral("我们请小王来讲"));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// The undo takes back only what still holds the replaced value: a note edited since stays
// as edited, the rest is restored, and nothing is reported.
TEST_F(NameReplacementTest, anUndoLeavesTextsEditedSinceAlone) {
  const SyncRequest request = rename({"M1", "M2", "M3"});
  const QList<ReplacementRule> rules{request.options.front().rule};
  const QList<MeetingSyncPreview> previews = environment().engine->replacements().previews(request, rules);
  runToEnd(model().applyNameReplacement(request, rules, previews));
  ASSERT_TRUE(model().undoToast());
  ASSERT_TRUE(model().saveEditedNotes(database().fetchCurrentNoteVersion("M1").value(),
                                      "王小明负责预算，已定稿。"));

  undoFromTheBanner();
  EXPECT_EQ(noteOf("M1"), QStringLiteral("王小明负责预算，已定稿。"));
  EXPECT_EQ(database().fetchSyncTexts("M2").segments.front().text, QStringLiteral("我们请小王来讲"));
  EXPECT_EQ(todoOwner(), QStringLiteral("小王"));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// The project sheet saves through the store and words its refusals with projectErrorText.
TEST_F(AppModelTest, projectRefusalsAreWordedForTheProjectSheet) {
  database().write(insertProjectsAAndB);
  const auto textOf = [&](const std::function<void()>& save) {
    try {
      save();
    } catch (const std::exception& error) {
      return AppModel::projectErrorText(error);
    }
    return QStringLiteral("no error");
  };
  const QDateTime now = QDateTime::currentDateTimeUtc();
  EXPECT_EQ(textOf([&] { (void)database().createProject(" \n ", "", now); }),
            QStringLiteral("项目名称不能为空"));
  EXPECT_EQ(textOf([&] { database().updateProject("project-uncategorized", "改名", "", now); }),
            QStringLiteral("「未分类」不能改名或删除"));
  EXPECT_EQ(textOf([&] { database().updateProject("NO-SUCH", "新名", "", now); }),
            QStringLiteral("保存项目失败"));
  EXPECT_EQ(textOf([] { throw std::runtime_error("disk I/O error"); }), QStringLiteral("保存项目失败"));
}

TEST_F(AppModelTest, projectOperationsReportTheirFailures) {
  database().write([](Transaction& tx) {
    insertProjectsAAndB(tx);
    insertMeetingInProject(tx, "M1", "周会", "A");
  });
  model().startBackgroundWork();
  processEventsUntil([&] { return model().meetings().size() == 1; });

  model().deleteProject("project-uncategorized");
  EXPECT_EQ(model().errorMessage(), QStringLiteral("「未分类」不能改名或删除"));
  model().setErrorMessage(std::nullopt);
  model().moveMeeting("M1", "NO-SUCH-PROJECT", false);
  EXPECT_EQ(model().errorMessage(), QStringLiteral("移动会议失败"));
  model().setErrorMessage(std::nullopt);

  // A selected meeting of a deleted project stays selected; its library page does not.
  model().setSidebarSelections({SidebarItem::meeting("M1")});
  model().deleteProject("A");
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting("M1")});
  model().setSidebarSelections({SidebarItem::library("B", LibraryKind::people)});
  model().deleteProject("B");
  EXPECT_EQ(model().sidebarSelections(), SidebarSelection());
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  EXPECT_EQ(database().fetchMeeting("M1")->projectID, QStringLiteral("project-uncategorized"));
}

TEST_F(AppModelTest, lastProjectFallsBackToTheSystemProject) {
  EXPECT_EQ(AppModel::lastProjectID(), QStringLiteral("project-uncategorized"));
  QSettings().setValue("Colloquay.lastProjectID", "A");
  EXPECT_EQ(AppModel::lastProjectID(), QStringLiteral("A"));
}

} // namespace
} // namespace tov
