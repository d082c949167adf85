// The stored audio of meetings through the model: the player's audio of the selected meeting,
// deleting one meeting's audio (exported first or not), retention changes and their runs, and
// the audio texts; over a real store and real track files in the data folder.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovAudio/AudioTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Support/StoredDate.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovStore/Values/MeetingAudio.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace tov {
namespace {

using namespace tov::test;

class MeetingAudioTest : public AppModelTest {
protected:
  [[nodiscard]] QString inRoot(const QString& relativePath) const {
    return rootDirectory() + QLatin1Char('/') + relativePath;
  }
  // `seconds` of a tone as a track file.
  static void writeTrack(const QString& path, double seconds = 2) { writeToneFile(path, seconds); }
  // A completed meeting with a current note that ended at `endedAt`, its tracks on disk.
  StartedMeeting completedMeeting(const QString& title, const QDateTime& endedAt = instant(3600),
                                  CaptureMode mode = CaptureMode::micOnly) {
    StartedMeeting started = startMeeting(database(), endedAt.addSecs(-3600), mode, title);
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = 'completed', endedAt = ? WHERE id = ?"),
                 storedDateText(endedAt), started.id());
      insertNoteVersion(tx, started.id() + QStringLiteral("-NOTE"), started.id(), QStringLiteral("纪要"), true);
    });
    writeTrack(inRoot(started.recording(Track::mic).relativePath));
    return started;
  }
  [[nodiscard]] QString micFile(const StartedMeeting& meeting) const {
    return inRoot(meeting.recording(Track::mic).relativePath);
  }
  // Starts the model's loops and waits until it lists `count` meetings.
  void startModel(qsizetype count) {
    model().startBackgroundWork();
    processEventsUntil([&] { return model().meetings().size() == count; });
  }
  void select(const StartedMeeting& meeting) {
    model().setSidebarSelections({SidebarItem::meeting(meeting.id())});
  }
  // Answers the save panel with `destination` (none: cancelled) and remembers what it was
  // asked for.
  void answerExportWith(std::optional<QString> destination) {
    model().setAudioExportDestinationChooser(
        [this, destination](PendingRecordingDeletion deletion) -> QCoro::Task<std::optional<QString>> {
          m_askedToExport << deletion.meetingID;
          co_return destination;
        });
  }
  [[nodiscard]] bool isPurged(const StartedMeeting& meeting) {
    return database().hasPurgedRecording(meeting.id()) &&
           database().fetchMeetingAudio(meeting.id())->liveRecordings.isEmpty();
  }

  // Quits as the application does while `start` has a clean-up's worker waiting for the
  // store's writer, which another write holds until just before the quit's wait; gives the
  // engine and the store as the wait left them.
  AppEnvironment::EngineWatch quitWhileACleanUpWaitsForTheStore(const std::function<void()>& start) {
    (void)model();
    std::promise<void> release;
    std::atomic<bool> writerHeld = false;
    std::thread holder([&, store = environment().engine->database(), released = release.get_future()] {
      store->write([&](Transaction&) {
        writerHeld = true;
        released.wait();
      });
    });
    processEventsUntil([&] { return writerHeld.load(); });
    start();
    processEventsUntil([&] { return database().longestWriterWait() > std::chrono::nanoseconds(0); });
    const AppEnvironment::EngineWatch engine = AppEnvironment::watch(environment().engine);
    releaseModel();
    m_environment.reset();
    release.set_value();
    holder.join();
    EXPECT_TRUE(AppEnvironment::awaitEngineEnd(engine, std::chrono::seconds(30)));
    return engine;
  }
  // The store as the next start opens it.
  [[nodiscard]] std::shared_ptr<AppDatabase> reopenedStore() const {
    return AppDatabase::open(databasePath(), QStringLiteral("D"));
  }

  QStringList m_askedToExport;
  QTemporaryDir m_exports;
};

// The whole deletion: the sheet's request, the export to the chosen file, the files and
// rows, the usage figure and the detail view of the selected meeting.
TEST_F(MeetingAudioTest, deletingAfterExportingRemovesTheFilesMarksThemAndShrinksTheUsage) {
  const StartedMeeting gone = completedMeeting("周会");
  const StartedMeeting kept = completedMeeting("复盘");
  startModel(2);
  model().refreshAudioUsage();
  processEventsUntil([&] { return model().audioUsageBytes() > 0; });
  const std::int64_t usageBefore = model().audioUsageBytes();
  select(gone);
  runToEnd(model().loadPlayerAudio(gone.id()));
  ASSERT_EQ(model().audioState(), MeetingAudioState::available);
  EXPECT_TRUE(model().player().isReady());

  const QString destination = m_exports.filePath("周会.m4a");
  answerExportWith(destination);
  model().requestRecordingDeletion(gone.id());
  const PendingRecordingDeletion pending{
      .meetingID = gone.id(), .title = "周会", .startedAt = gone.meeting.startedAt};
  ASSERT_EQ(model().pendingRecordingDeletion(), pending);
  runToEnd(model().confirmRecordingDeletion(true));

  EXPECT_EQ(m_askedToExport, QStringList{gone.id()});
  EXPECT_GT(QFileInfo(destination).size(), 1000);
  EXPECT_NEAR(toolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                     "default=nw=1:nk=1", destination})
                  .trimmed()
                  .toDouble(),
              2.0, 0.1);
  EXPECT_FALSE(QFileInfo::exists(micFile(gone)));
  EXPECT_TRUE(QFileInfo::exists(micFile(kept)));
  EXPECT_TRUE(isPurged(gone));
  EXPECT_FALSE(isPurged(kept));
  EXPECT_EQ(model().pendingRecordingDeletion(), std::nullopt);
  EXPECT_FALSE(model().isDeletingRecording());
  EXPECT_EQ(model().deferredAudioError(), std::nullopt);
  EXPECT_EQ(model().audioState(), MeetingAudioState::purged);
  EXPECT_FALSE(model().player().isReady());
  processEventsUntil([&] { return model().audioUsageBytes() != usageBefore; });
  EXPECT_EQ(model().audioUsageBytes(), QFileInfo(micFile(kept)).size());
}

// A meeting deleted while its folder could not be removed: the clean-up pass at the next
// start removes that folder; a live meeting's stays, and so does the folder of a meeting
// not stored yet.
TEST_F(MeetingAudioTest, theFolderOfADeletedMeetingLeftOnDiskGoesAtTheNextStart) {
  const StartedMeeting deleted = completedMeeting("周会");
  const StartedMeeting kept = completedMeeting("复盘");
  EXPECT_THROW((void)database().deleteMeeting(
                   deleted.id(), instant(7200),
                   [](const QString&) { throw Error(QStringLiteral("设备或资源忙")); }),
               Error);
  ASSERT_TRUE(QFileInfo::exists(micFile(deleted)));
  const QString unstored = inRoot(QStringLiteral("meetings/0A1B2C3D-0000-4000-8000-00000000000F"));
  ASSERT_TRUE(QDir().mkpath(unstored));

  startModel(1);
  // The pass ends with the measure of what is left.
  processEventsUntil([&] { return model().audioUsageBytes() > 0; });
  EXPECT_FALSE(QFileInfo::exists(inRoot(QStringLiteral("meetings/") + deleted.id())));
  EXPECT_TRUE(QFileInfo::exists(micFile(kept)));
  EXPECT_TRUE(QFileInfo::exists(unstored));
  EXPECT_EQ(model().audioUsageBytes(), QFileInfo(micFile(kept)).size());
}

// A request the meeting's state refuses says why and opens no sheet; the menu item says
// the same.
TEST_F(MeetingAudioTest, aRefusedDeletionSaysWhyAndOpensNoSheet) {
  const StartedMeeting recording = startMeeting(database(), instant(), CaptureMode::micOnly, "录音中");
  const StartedMeeting noNotes = completedMeeting("无纪要");
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE noteVersion SET deletedAt = ? WHERE meetingID = ?"), someInstant,
               noNotes.id());
  });
  const StartedMeeting untranscribed = completedMeeting("转写中");
  (void)addChunk(database(), untranscribed, 0, 0);
  const StartedMeeting purged = completedMeeting("已清理");
  (void)AudioCleanupService(environment().engine->database(), rootDirectory()).deleteAudio(purged.id(), instant(7200));
  startModel(4);

  struct Case {
    const char* name;
    QString meetingID;
    QString reason;
  };
  const Case cases[] = {
      {"still recording", recording.id(), QStringLiteral("正在录音")},
      {"transcription not done", untranscribed.id(), QStringLiteral("转写尚未完成")},
      {"no notes", noNotes.id(), QStringLiteral("尚未生成纪要")},
      {"audio already gone", purged.id(), QStringLiteral("录音已清理")},
      {"no such meeting", QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("录音已清理")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setErrorMessage(std::nullopt);
    model().requestRecordingDeletion(c.meetingID);
    EXPECT_EQ(model().errorMessage(), c.reason);
    EXPECT_EQ(model().pendingRecordingDeletion(), std::nullopt);
    EXPECT_EQ(AppModel::deleteRecordingMenuTitle(model().recordingCleanupBlocker(c.meetingID)),
              QStringLiteral("删除录音…（") + c.reason + QStringLiteral("）"));
  }
  EXPECT_TRUE(QFileInfo::exists(micFile(noNotes)));
}

// A second confirmation while the first deletes is ignored; had it run, the audio would
// already be gone for it and it would report "录音已清理". The first deletion is held at
// its store write until the second confirmation has been made.
TEST_F(MeetingAudioTest, confirmingTwiceQuicklyDeletesOnce) {
  const StartedMeeting meeting = completedMeeting("周会");
  startModel(1);
  model().requestRecordingDeletion(meeting.id());
  std::promise<void> release;
  std::atomic<bool> writerHeld = false;
  std::thread holder([&, released = release.get_future()] {
    database().write([&](Transaction&) {
      writerHeld = true;
      released.wait();
    });
  });
  processEventsUntil([&] { return writerHeld.load(); });
  const auto first = startTask(model().confirmRecordingDeletion(false));
  const auto second = startTask(model().confirmRecordingDeletion(false));
  EXPECT_TRUE(second->ended);
  EXPECT_TRUE(model().isDeletingRecording());
  release.set_value();
  holder.join();
  finishTask(first);
  EXPECT_EQ(model().deferredAudioError(), std::nullopt);
  EXPECT_TRUE(isPurged(meeting));
  EXPECT_EQ(AppModel::deleteRecordingMenuTitle(model().recordingCleanupBlocker(meeting.id())),
            QStringLiteral("删除录音…（录音已清理）"));
}

// Without the export the user asked for, nothing is deleted: a cancelled save panel closes
// the sheet silently, a failed export says so.
TEST_F(MeetingAudioTest, withoutTheAskedForExportNothingIsDeleted) {
  struct Case {
    const char* name;
    std::optional<QString> destination;
    bool failureShown;
  };
  const Case cases[] = {
      {"save panel cancelled", std::nullopt, false},
      {"export folder missing", m_exports.filePath("missing/周会.m4a"), true},
  };
  const StartedMeeting meeting = completedMeeting("周会");
  startModel(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerExportWith(c.destination);
    model().requestRecordingDeletion(meeting.id());
    runToEnd(model().confirmRecordingDeletion(true));
    EXPECT_EQ(model().pendingRecordingDeletion(), std::nullopt);
    EXPECT_EQ(model().deferredAudioError().has_value(), c.failureShown);
    if (c.failureShown) {
      EXPECT_EQ(model().deferredAudioError(), QStringLiteral("导出原音频失败：文件或文件夹不存在。"));
    }
    EXPECT_TRUE(QFileInfo::exists(micFile(meeting)));
    EXPECT_FALSE(isPurged(meeting));
  }
}

// A track that cannot be removed (its path is a folder) leaves the rest deleted and the
// message for after the sheet; the usage and the detail view still follow.
TEST_F(MeetingAudioTest, aPartlyFailedDeletionSaysSoAndStillRefreshes) {
  const StartedMeeting meeting = completedMeeting("周会", instant(3600), CaptureMode::micAndSystem);
  ASSERT_TRUE(QDir().mkpath(inRoot(meeting.recording(Track::system).relativePath)));
  startModel(1);
  select(meeting);
  runToEnd(model().loadPlayerAudio(meeting.id()));
  model().refreshAudioUsage();
  processEventsUntil([&] { return model().audioUsageBytes() > 0; });

  model().requestRecordingDeletion(meeting.id());
  runToEnd(model().confirmRecordingDeletion(false));
  EXPECT_EQ(model().deferredAudioError(), QStringLiteral("部分录音文件未能删除"));
  EXPECT_FALSE(QFileInfo::exists(micFile(meeting)));
  processEventsUntil([&] { return model().audioUsageBytes() == 0; });
  EXPECT_EQ(model().loadedPlayerMeetingID(), meeting.id()) << "the detail view was loaded again";
}

// A measure of the stored audio taken before a deletion but back only after the measure
// that follows the deletion (its worker held up, as on a busy machine) does not overwrite
// it: the usage stays what is on disk now, and a wait for it ends.
TEST_F(MeetingAudioTest, aMeasureOvertakenByALaterOneIsDropped) {
  const StartedMeeting meeting = completedMeeting("周会");
  // The deletion and the measures need a worker each while one is held.
  const int workers = QThreadPool::globalInstance()->maxThreadCount();
  QThreadPool::globalInstance()->setMaxThreadCount(std::max(workers, 3));
  std::mutex mutex;
  bool holdNext = false;
  std::atomic<bool> held = false;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  m_model = std::make_unique<AppModel>(
      environment(), AppModel::Options{.makeCapture = {},
                                       .clock = &m_clock,
                                       .now = {},
                                       .onStoreSearch = {},
                                       .playbackPort = {},
                                       .onAudioMeasured = [&](std::int64_t) {
                                         bool hold = false;
                                         {
                                           const std::lock_guard lock(mutex);
                                           hold = std::exchange(holdNext, false);
                                         }
                                         if (hold) {
                                           held = true;
                                           released.wait();
                                         }
                                       }});
  startModel(1);
  // The start's own measure.
  processEventsUntil([&] { return model().audioUsageBytes() > 0; });
  {
    const std::lock_guard lock(mutex);
    holdNext = true;
  }
  model().refreshAudioUsage();
  processEventsUntil([&] { return held.load(); });

  model().requestRecordingDeletion(meeting.id());
  runToEnd(model().confirmRecordingDeletion(false));
  processEventsUntil([&] { return model().audioUsageBytes() == 0; });
  release.set_value();
  QThreadPool::globalInstance()->waitForDone();
  // The held measure's result, on its way back.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(model().audioUsageBytes(), 0);
  QThreadPool::globalInstance()->setMaxThreadCount(workers);
}

// The suggested name carries the calendar day the user saw the meeting start on.
TEST(AppModelTexts, theSuggestedExportNameCarriesTheLocalStartDate) {
  struct Case {
    const char* zone;
    QDateTime startedAt;
    QString name;
    QString title = "a/b:c";
  };
  const Case cases[] = {
      {"Asia/Shanghai", QDateTime(QDate(2025, 3, 6), QTime(16, 30), Qt::UTC), "2025-03-07 a-b-c.m4a"},
      {"America/New_York", QDateTime(QDate(2025, 3, 7), QTime(2, 0), Qt::UTC), "2025-03-06 a-b-c.m4a"},
      {"UTC", QDateTime(QDate(2025, 3, 7), QTime(2, 0), Qt::UTC), "2025-03-07 a-b-c.m4a"},
      // A title that would show turned around in the file dialog is offered as it is stored.
      {"UTC", QDateTime(QDate(2025, 3, 7), QTime(2, 0), Qt::UTC), "2025-03-07 报告gnp.exe.m4a",
       QStringLiteral("报告\u202Egnp.exe")},
  };
  const QByteArray savedZone = qgetenv("TZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    qputenv("TZ", c.zone);
    tzset();
    EXPECT_EQ(AppModel::suggestedAudioExportFileName(
                  {.meetingID = "M1", .title = c.title, .startedAt = c.startedAt}),
              c.name);
  }
  if (savedZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", savedZone);
  tzset();
}

TEST(AppModelTexts, theAudioTextsSayTheSizeTheCountAndTheReason) {
  const std::pair<std::int64_t, QString> usages[] = {
      {0, "录音占用：0 MB"},
      {1'572'864, "录音占用：2 MB"}, // 1.5 rounds away from zero
      {1'073'741'823, "录音占用：1024 MB"},
      {1'073'741'824, "录音占用：1.0 GB"},
      {1'610'612'736, "录音占用：1.5 GB"},
  };
  for (const auto& [bytes, text] : usages)
    EXPECT_EQ(AppModel::audioUsageText(bytes), text) << bytes;
  EXPECT_EQ(AppModel::retentionChangeWarning({.policy = RetentionPolicy::days30, .count = 3}),
            QStringLiteral("将删除 3 场会议的录音，无法恢复"));
  EXPECT_EQ(AppModel::deleteRecordingMenuTitle(std::nullopt), QStringLiteral("删除录音…"));
}

// A policy that would delete audio now asks first; confirmed, it runs at once: the old
// meeting's audio goes, the selected meeting shows it purged, the usage follows.
TEST_F(MeetingAudioTest, aRetentionChangeThatWouldDeleteAudioAsksFirstThenRuns) {
  const StartedMeeting old = completedMeeting("旧会");
  const StartedMeeting recent = completedMeeting("新会", QDateTime::currentDateTimeUtc());
  startModel(2);
  select(old);
  runToEnd(model().loadPlayerAudio(old.id()));

  runToEnd(model().requestRetentionPolicyChange(RetentionPolicy::days30));
  EXPECT_EQ(model().pendingRetentionChange(),
            (PendingRetentionChange{.policy = RetentionPolicy::days30, .count = 1}));
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::forever);
  EXPECT_TRUE(QFileInfo::exists(micFile(old)));

  model().confirmRetentionPolicyChange();
  EXPECT_EQ(model().pendingRetentionChange(), std::nullopt);
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::days30);
  processEventsUntil([&] { return model().audioState() == MeetingAudioState::purged; });
  EXPECT_FALSE(model().player().isReady());
  EXPECT_TRUE(isPurged(old));
  EXPECT_FALSE(isPurged(recent));
  processEventsUntil([&] { return model().audioUsageBytes() == QFileInfo(micFile(recent)).size(); });

  // The current policy again drops nothing and asks nothing.
  runToEnd(model().requestRetentionPolicyChange(RetentionPolicy::days30));
  EXPECT_EQ(model().pendingRetentionChange(), std::nullopt);
}

TEST_F(MeetingAudioTest, aRetentionChangeThatDeletesNothingIsAppliedWithoutAsking) {
  const StartedMeeting recent = completedMeeting("新会", QDateTime::currentDateTimeUtc());
  startModel(1);
  runToEnd(model().requestRetentionPolicyChange(RetentionPolicy::days90));
  EXPECT_EQ(model().pendingRetentionChange(), std::nullopt);
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::days90);
  EXPECT_TRUE(QFileInfo::exists(micFile(recent)));
}

// Of two requests made before the first count arrives, only the later one applies or asks.
TEST_F(MeetingAudioTest, onlyTheLaterOfTwoQuickRetentionRequestsCounts) {
  const StartedMeeting old = completedMeeting("旧会");
  startModel(1);
  const auto superseded = startTask(model().requestRetentionPolicyChange(RetentionPolicy::days30));
  runToEnd(model().requestRetentionPolicyChange(RetentionPolicy::forever));
  finishTask(superseded);
  EXPECT_EQ(model().pendingRetentionChange(), std::nullopt);

  const auto first = startTask(model().requestRetentionPolicyChange(RetentionPolicy::days30));
  const auto second = startTask(model().requestRetentionPolicyChange(RetentionPolicy::days90));
  finishTask(first);
  finishTask(second);
  EXPECT_EQ(model().pendingRetentionChange(),
            (PendingRetentionChange{.policy = RetentionPolicy::days90, .count = 1}));
  model().cancelRetentionPolicyChange();
  EXPECT_EQ(model().pendingRetentionChange(), std::nullopt);
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::forever);
  EXPECT_TRUE(QFileInfo::exists(micFile(old)));
}

// The clean-up that runs at start applies the stored policy: the old meeting's audio goes,
// the player lets it go, the selected meeting shows it purged and the usage counts the rest.
TEST_F(MeetingAudioTest, theCleanUpAtStartAppliesTheStoredPolicyToTheSelectedMeeting) {
  QSettings().setValue(QStringLiteral("Colloquay.retentionPolicy"), QStringLiteral("days30"));
  const StartedMeeting old = completedMeeting("旧会");
  const StartedMeeting recent = completedMeeting("新会", QDateTime::currentDateTimeUtc());
  select(old);
  runToEnd(model().loadPlayerAudio(old.id()));
  ASSERT_TRUE(model().player().isReady());

  model().startBackgroundWork();
  processEventsUntil([&] { return model().audioState() == MeetingAudioState::purged; });
  EXPECT_FALSE(model().player().isReady());
  EXPECT_EQ(model().loadedPlayerMeetingID(), old.id());
  EXPECT_TRUE(isPurged(old));
  EXPECT_FALSE(isPurged(recent));
  processEventsUntil([&] { return model().audioUsageBytes() == QFileInfo(micFile(recent)).size(); });
}

// Keeping audio for ever, the clean-up still comes back a day later: the chunk files of a
// meeting whose chunks are all transcribed go, its track stays, and the usage follows.
TEST_F(MeetingAudioTest, theDailyCleanUpRemovesTranscribedChunkFilesEvenWhenKeepingForever) {
  model().startBackgroundWork();
  waitForSleepers(1); // the first clean-up is done and waits for the next day
  const StartedMeeting meeting = completedMeeting("周会");
  const AudioChunkRecord chunk = addChunk(database(), meeting, 0, 0, 2);
  const QString chunkFile = inRoot(chunk.relativePath);
  writeTrack(chunkFile);
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'done' WHERE id = ?"), chunk.id);
  });
  const std::int64_t trackBytes = QFileInfo(micFile(meeting)).size();
  model().refreshAudioUsage();
  processEventsUntil([&] { return model().audioUsageBytes() == trackBytes + QFileInfo(chunkFile).size(); });

  advanceClock(std::chrono::hours(24));
  processEventsUntil([&] { return model().audioUsageBytes() == trackBytes; });
  EXPECT_FALSE(QFileInfo::exists(chunkFile));
  EXPECT_TRUE(database().fetchMeetingAudio(meeting.id())->undeletedChunks.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(micFile(meeting)));
  EXPECT_FALSE(isPurged(meeting));
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::forever);
}

// A quit while a clean-up's worker is at the store waits for it: the clean-up's write lands
// and the store ends with the engine, on this thread, before the quit's wait returns, so
// that nothing uses the store once the process's exit follows. The next day's clean-up:
TEST_F(MeetingAudioTest, aQuitWaitsForTheDailyCleanUpAtWorkAndTheStoreEndsWithIt) {
  model().startBackgroundWork();
  waitForSleepers(1); // the first clean-up is done and waits for the next day
  const StartedMeeting meeting = completedMeeting("周会");
  const AudioChunkRecord chunk = addChunk(database(), meeting, 0, 0, 2);
  writeTrack(inRoot(chunk.relativePath));
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'done' WHERE id = ?"), chunk.id);
  });

  const AppEnvironment::EngineWatch engine =
      quitWhileACleanUpWaitsForTheStore([&] { advanceClock(std::chrono::hours(24)); });
  EXPECT_TRUE(engine.store.expired()) << "the clean-up still held the store after the quit's wait";
  EXPECT_TRUE(reopenedStore()->fetchMeetingAudio(meeting.id())->undeletedChunks.isEmpty());
}

// The same for the run a new retention policy starts.
TEST_F(MeetingAudioTest, aQuitWaitsForARetentionRunAtWorkAndTheStoreEndsWithIt) {
  const StartedMeeting old = completedMeeting("旧会");

  const AppEnvironment::EngineWatch engine = quitWhileACleanUpWaitsForTheStore(
      [&] { model().setRetentionPolicy(RetentionPolicy::days30); });
  EXPECT_TRUE(engine.store.expired()) << "the retention run still held the store after the quit's wait";
  EXPECT_TRUE(reopenedStore()->hasPurgedRecording(old.id()));
}

TEST_F(MeetingAudioTest, thePlayerGetsWhatTheMeetingStillHas) {
  const StartedMeeting recording = startMeeting(database(), instant(), CaptureMode::micOnly, "录音中");
  writeTrack(inRoot(recording.recording(Track::mic).relativePath));
  const StartedMeeting playable = completedMeeting("周会");
  const StartedMeeting purged = completedMeeting("已清理");
  (void)AudioCleanupService(environment().engine->database(), rootDirectory()).deleteAudio(purged.id(), instant(7200));
  struct Case {
    const char* name;
    QString meetingID;
    MeetingAudioState state;
  };
  const Case cases[] = {
      {"still recording", recording.id(), MeetingAudioState::none},
      {"tracks on disk", playable.id(), MeetingAudioState::available},
      {"tracks deleted", purged.id(), MeetingAudioState::purged},
      {"no such meeting", QStringLiteral("00000000-0000-0000-0000-000000000000"), MeetingAudioState::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runToEnd(model().loadPlayerAudio(playable.id())); // something loaded before
    runToEnd(model().loadPlayerAudio(c.meetingID));
    EXPECT_EQ(model().audioState(), c.state);
    EXPECT_EQ(model().player().isReady(), c.state == MeetingAudioState::available);
    EXPECT_EQ(model().loadedPlayerMeetingID(), c.meetingID);
  }
}

TEST_F(MeetingAudioTest, aStartingRecordingReleasesThePlayer) {
  const StartedMeeting playable = completedMeeting("周会");
  struct Case {
    const char* name;
    RecordingPhase phase;
    bool releases;
  };
  const Case cases[] = {
      {"starting", RecordingPhase::starting(CaptureMode::micOnly), true},
      {"recording", RecordingPhase::recording("M9", CaptureMode::micOnly, instant()), true},
      {"monitoring", RecordingPhase::monitoring(CaptureMode::micOnly), false},
      {"stopping", RecordingPhase::stopping(), false},
      {"idle", RecordingPhase::idle(), false},
      {"failed", RecordingPhase::failed("失败"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runToEnd(model().loadPlayerAudio(playable.id()));
    model().releasePlayerForRecording(c.phase);
    EXPECT_EQ(model().player().isReady(), !c.releases);
    EXPECT_EQ(model().audioState(),
              c.releases ? MeetingAudioState::none : MeetingAudioState::available);
    EXPECT_EQ(model().loadedPlayerMeetingID().has_value(), !c.releases);
  }
}

} // namespace
} // namespace tov
