/*
 * Follows a meeting through the store, from creation and recording through finishing and
 * completion to recovery after an unclean exit, renaming and deletion. The tests call the database
 * with explicit instants, where instant(n) lies n seconds after a fixed base, and read the row
 * back to see which fields moved and when. States that the calls would not produce directly are
 * written with plain SQL. Deletion has its own fixture with a real temporary folder, because there
 * the order of database mark and file removal is what matters.
 */
#include "StoreTestSupport.h"

#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tov;
using namespace tov::test;

namespace {

class MeetingLifecycleTest : public StoreTest {
protected:
  // Returns deleted rows too, which lets tests inspect a meeting after its deletion. The result is
  // dereferenced unchecked, so the id must exist.
  MeetingRecord meeting(const QString& id) {
    return database().read([&](Transaction& tx) { return *fetchRecord<MeetingRecord>(tx, id); });
  }
  // Writes the column directly, past the store's rules on which status may follow which, and sets
  // neither endedAt nor updatedAt.
  void setStatus(const QString& id, MeetingStatus status) {
    database().write([&](Transaction& tx) {
      tx.execute("UPDATE meeting SET status = ? WHERE id = ?", toStored(status), id);
    });
  }
};

// The flag becomes either a deletion time or NULL in deletedAt, which is what separates a live
// project from a deleted one.
void insertProject(Transaction& tx, const QString& id, bool deleted) {
  tx.execute("INSERT INTO project (id, createdAt, updatedAt, deletedAt, deviceID, name, note, "
             "isSystem) VALUES (?, ?, ?, ?, 'DEVICE-TEST', '客户', '', 0)",
             id, someInstant, someInstant,
             deleted ? std::optional<QString>(someInstant) : std::nullopt);
}

// The project a meeting falls back to when the requested one cannot be used. No test inserts it,
// so it has to be in a new database already.
const QString uncategorized = QStringLiteral("project-uncategorized");

} // namespace

TEST_F(MeetingLifecycleTest, CreatesARecordingMeetingInALiveProjectOrTheSystemProject) {
  database().write([](Transaction& tx) {
    insertProject(tx, "P-LIVE", false);
    insertProject(tx, "P-DELETED", true);
  });
  struct Case {
    const char* name;
    QString projectID;
    QString storedProjectID;
  };
  // A project that is deleted, unknown or not given does not make creation fail; the meeting goes
  // to the fallback project instead, so a recording can start regardless.
  for (const Case& c : {Case{"live project", "P-LIVE", "P-LIVE"},
                        Case{"deleted project", "P-DELETED", uncategorized},
                        Case{"unknown project", "P-NOWHERE", uncategorized},
                        Case{"no project", "", uncategorized}}) {
    SCOPED_TRACE(c.name);
    const MeetingRecord created =
        database().createMeeting({.title = "",
                                  .captureMode = CaptureMode::micAndSystem,
                                  .providerConfigID = "CONFIG-ASR",
                                  .outlineEnabled = true,
                                  .projectID = c.projectID,
                                  .useLibrary = true},
                                 instant(5));
    // The id is generated and cannot be predicted, so its form is checked here and its value is
    // then borrowed for the expected record.
    EXPECT_TRUE(isRecordID(created.id)) << created.id.toStdString();
    // Comparing the whole record pins the defaults too: no end, status recording, and a title
    // source of byDefault even though the empty title was passed in.
    EXPECT_EQ(created, (MeetingRecord{.id = created.id,
                                      .createdAt = instant(5),
                                      .updatedAt = instant(5),
                                      .deletedAt = std::nullopt,
                                      .deviceID = "DEVICE-TEST",
                                      .title = "",
                                      .startedAt = instant(5),
                                      .endedAt = std::nullopt,
                                      .captureMode = CaptureMode::micAndSystem,
                                      .status = MeetingStatus::recording,
                                      .providerConfigID = "CONFIG-ASR",
                                      .outlineEnabled = true,
                                      .projectID = c.storedProjectID,
                                      .useLibrary = true,
                                      .source = MeetingSource::recording,
                                      .titleSource = MeetingTitleSource::byDefault}));
    // The returned record must match the stored row, so callers need not read it again.
    EXPECT_EQ(meeting(created.id), created);
  }
}

TEST_F(MeetingLifecycleTest, RecordingRowsBelongOnlyToLiveMeetings) {
  const StartedMeeting started = startMeeting(database(), instant(0), CaptureMode::micAndSystem);
  const RecordingRecord& system = started.recording(Track::system);
  EXPECT_TRUE(isRecordID(system.id));
  EXPECT_EQ(system.meetingID, started.id());
  EXPECT_EQ(system.track, Track::system);
  EXPECT_EQ(system.relativePath, "meetings/" + started.id() + "/system.caf");
  EXPECT_EQ(system.sampleRate, 16000.0);
  EXPECT_EQ(system.channelCount, 1);
  // The length is not known while capture runs, so a new recording has none.
  EXPECT_EQ(system.durationMs, std::nullopt);
  // deviceID and createdAt are not passed to the recording by this test, so they are read from the
  // table. Sorting by track makes the order of the two rows certain.
  EXPECT_EQ(database().read([&](Transaction& tx) {
    return rowTexts(tx,
                    "SELECT track, deviceID, createdAt FROM recording WHERE meetingID = ? "
                    "ORDER BY track",
                    started.id());
  }),
            (QStringList{"mic|DEVICE-TEST|2025-03-07 09:05:03.250",
                         "system|DEVICE-TEST|2025-03-07 09:05:03.250"}));

  const StartedMeeting gone = startMeeting(database(), instant(1));
  setStatus(gone.id(), MeetingStatus::completed);
  markRowDeleted(database(), "meeting", gone.id());
  // A deleted meeting must be refused just like one that never existed, or late capture code could
  // attach a recording to it.
  for (const QString& meetingID : {gone.id(), QStringLiteral("NO-SUCH-MEETING")}) {
    SCOPED_TRACE(meetingID.toStdString());
    expectErrorCase(MeetingDeletionErrorCase::notFound, [&] {
      database().createRecording(meetingID, Track::mic, "x.caf", speech16kMonoFormat, instant(2));
    });
  }
  // No other row uses the path x.caf, so a count of zero shows that neither refused call left a
  // recording behind.
  EXPECT_EQ(database().read([](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM recording WHERE relativePath = 'x.caf'");
  }),
            0);
}

TEST_F(MeetingLifecycleTest, TheGuardLooksAtDeletionNotAtStatus) {
  const QString id = startMeeting(database(), instant(0)).id();
  // The exception is caught inside the callback, so the write transaction ends normally and the
  // guard can be asked again. Other kinds of exception still escape and fail the test.
  const auto guardPasses = [&] {
    return database().write([&](Transaction& tx) {
      try {
        store::requireLiveMeeting(tx, id);
        return true;
      } catch (const MeetingDeletionError&) {
        return false;
      }
    });
  };
  // Walks the full list of statuses, so a status added to that list later is covered without a
  // change here.
  for (const auto& status : allCases<MeetingStatus>()) {
    SCOPED_TRACE(status.text.toString().toStdString());
    setStatus(id, status.value);
    EXPECT_TRUE(guardPasses());
  }
  markRowDeleted(database(), "meeting", id);
  EXPECT_FALSE(guardPasses());
}

// A completed meeting stays completed however late a stop arrives; only a meeting whose
// capture may still be open moves to finishing.
TEST_F(MeetingLifecycleTest, MarkingFinishingMovesOnlyRecordingAndInterruptedMeetings) {
  struct Case {
    const char* name;
    MeetingStatus before;
    bool deleted;
    bool changes;
  };
  for (const Case& c : {Case{"recording", MeetingStatus::recording, false, true},
                        Case{"interrupted", MeetingStatus::interrupted, false, true},
                        Case{"finishing already", MeetingStatus::finishing, false, false},
                        Case{"completed", MeetingStatus::completed, false, false},
                        Case{"deleted", MeetingStatus::interrupted, true, false}}) {
    SCOPED_TRACE(c.name);
    const QString id = startMeeting(database(), instant(0)).id();
    database().write([&](Transaction& tx) {
      // A recording meeting has no end yet; the others get instant(60). That value differs from
      // the instant(100) passed below, so the interrupted case shows an old end being replaced and
      // the completed case shows it being kept.
      tx.execute("UPDATE meeting SET status = ?, endedAt = ? WHERE id = ?", toStored(c.before),
                 c.before == MeetingStatus::recording ? std::nullopt
                                                      : std::optional<QDateTime>(instant(60)),
                 id);
    });
    if (c.deleted)
      markRowDeleted(database(), "meeting", id);
    // Taken after the setup, so the comparison below sees just what markMeetingFinishing did.
    const MeetingRecord before = meeting(id);

    // The result says whether the row moved. A refused move is a plain false, not an exception, so
    // a late or repeated stop does no harm.
    EXPECT_EQ(database().markMeetingFinishing(id, instant(100)), c.changes);

    // Where nothing should change, the whole record must be equal, including updatedAt: a refused
    // call may not even touch the time.
    MeetingRecord expected = before;
    if (c.changes) {
      expected.status = MeetingStatus::finishing;
      expected.endedAt = instant(100);
      expected.updatedAt = instant(100);
    }
    EXPECT_EQ(meeting(id), expected);
  }
  EXPECT_FALSE(database().markMeetingFinishing("NO-SUCH-MEETING", instant(100)));
}

TEST_F(MeetingLifecycleTest, CompletesFinishingMeetingsThatNoLiveChunkHoldsBack) {
  // Each meeting finishing, with chunks in these statuses (the soft-deleted one marked).
  struct Case {
    const char* name;
    QList<ChunkStatus> chunks;
    bool deletedPendingChunk = false;
    bool completes;
  };
  // Pending and transcribing chunks hold a meeting back, since work on them is still to come. A
  // failed chunk does not, or one bad chunk would keep its meeting finishing for good.
  const QList<Case> cases{
      {"no chunk", {}, false, true},
      {"done and failed", {ChunkStatus::done, ChunkStatus::failed}, false, true},
      {"a pending chunk", {ChunkStatus::done, ChunkStatus::pending}, false, false},
      {"a transcribing chunk", {ChunkStatus::transcribing}, false, false},
      {"only a deleted pending chunk", {ChunkStatus::done}, true, true}};
  QStringList expected;
  // Holds pointers into `cases`, so that list must stay unchanged and alive until the last loop
  // has run.
  QMap<QString, const Case*> caseOf;
  for (const Case& c : cases) {
    const StartedMeeting started = startMeeting(database(), instant(0));
    caseOf.insert(started.id(), &c);
    // Chunks are placed 30 seconds apart, so index 1 starts at 30.0.
    for (qsizetype i = 0; i < c.chunks.size(); ++i) {
      const AudioChunkRecord chunk = addChunk(database(), started, i, 30.0 * i);
      database().write([&](Transaction& tx) {
        tx.execute("UPDATE audioChunk SET status = ? WHERE id = ?", toStored(c.chunks[i]),
                   chunk.id);
      });
    }
    // addChunk leaves the chunk pending, so only its deletion mark keeps it from blocking. Index 9
    // at 300 seconds stays clear of the chunks added above.
    if (c.deletedPendingChunk)
      markRowDeleted(database(), "audioChunk", addChunk(database(), started, 9, 300).id);
    database().markMeetingFinishing(started.id(), instant(400));
    if (c.completes)
      expected << started.id();
  }
  // Neither a meeting still recording nor a deleted finishing one completes.
  startMeeting(database(), instant(0));
  const QString deleted = startMeeting(database(), instant(0)).id();
  database().markMeetingFinishing(deleted, instant(400));
  markRowDeleted(database(), "meeting", deleted);

  // Ids are generated, so both lists are sorted before the comparison and the order of the result
  // is left open.
  QStringList completed = database().completeFinishedMeetings(instant(500));
  completed.sort();
  expected.sort();
  EXPECT_EQ(completed, expected);
  for (const auto& [id, c] : caseOf.asKeyValueRange()) {
    SCOPED_TRACE(c->name);
    const MeetingRecord stored = meeting(id);
    EXPECT_EQ(stored.status, c->completes ? MeetingStatus::completed : MeetingStatus::finishing);
    // Meetings held back keep instant(400) from being marked finishing; a pass that does not
    // complete a meeting must not touch its time.
    EXPECT_EQ(stored.updatedAt, c->completes ? instant(500) : instant(400));
  }
  // A second pass reports nothing: the completed meetings are no longer finishing, and the others
  // still have open chunks. The result therefore names just the meetings completed by that call.
  EXPECT_EQ(database().completeFinishedMeetings(instant(600)), QStringList());
}

// The state an unclean exit leaves survives in the file; recovery at the next start turns
// what was running into what can resume.
TEST_F(MeetingLifecycleTest, RecoveryAfterAnUncleanExitInterruptsRecordingsAndRequeuesChunks) {
  // Closes the fixture's own connection, so the block below works on the file alone and the later
  // open stands for a new start.
  m_database.reset();
  QString recording, finishing;
  QString transcribing, failedBefore, ofDeletedMeeting, pending;
  {
    auto before = m_folder.open();
    const StartedMeeting live = startMeeting(*before, instant(0));
    const StartedMeeting stopped = startMeeting(*before, instant(10));
    const StartedMeeting gone = startMeeting(*before, instant(20));
    recording = live.id();
    finishing = stopped.id();
    transcribing = addChunk(*before, live, 0, 0).id;
    failedBefore = addChunk(*before, stopped, 0, 0).id;
    ofDeletedMeeting = addChunk(*before, gone, 0, 0).id;
    // Claims one chunk from each of the three meetings, which moves them to transcribing with
    // attempts still at 0.
    ASSERT_EQ(before->claimPendingChunks(3, instant(30)).size(), 3);
    // The stopped meeting's chunk failed once and was claimed again.
    ASSERT_TRUE(before->requeueChunk(failedBefore, ProviderError::transient("超时"), instant(31)));
    // The requeued chunk is the only pending one at this point, so a claim of one must return it.
    // The chunk added on the next line has to come later, or it could be claimed instead.
    ASSERT_EQ(before->claimPendingChunks(1, instant(32)).front().id, failedBefore);
    pending = addChunk(*before, stopped, 1, 30).id;
    before->markMeetingFinishing(finishing, instant(33));
    // Needed before the deletion, which refuses a meeting that is still recording.
    before->markMeetingFinishing(gone.id(), instant(33));
    before->deleteMeeting(gone.id(), instant(34), [](const QString&) {});
  } // the process ends here without stopping anything
  m_database = m_folder.open();

  const AppDatabase::RecoveredWork recovered = database().recoverInterruptedWork(instant(50));
  // One meeting was still recording. Of three chunks left transcribing two are requeued; the third
  // belongs to the deleted meeting and is not counted.
  EXPECT_EQ(recovered, (AppDatabase::RecoveredWork{.interruptedMeetings = 1, .requeuedChunks = 2}));
  EXPECT_EQ(meeting(recording).status, MeetingStatus::interrupted);
  EXPECT_EQ(meeting(recording).updatedAt, instant(50));
  // A meeting already stopped stays finishing, so it can complete once its requeued chunks are
  // through.
  EXPECT_EQ(meeting(finishing).status, MeetingStatus::finishing);
  const auto chunkRow = [&](const QString& id) {
    return database().read([&](Transaction& tx) {
      return rowTexts(tx,
                      "SELECT status, attempts, lastErrorCategory, lastErrorMessage, "
                      "updatedAt FROM audioChunk WHERE id = ?",
                      id)
          .join(u'\n');
    });
  };
  // Being cut off does not count as a failed attempt: attempts stays 0 and no error is recorded.
  EXPECT_EQ(chunkRow(transcribing), "pending|0|NULL|NULL|2025-03-07 09:05:53.250");
  // The earlier failure survives recovery, with attempts at 1 and its message kept, so a restart
  // does not reset the count.
  EXPECT_EQ(chunkRow(failedBefore), "pending|1|transient|超时|2025-03-07 09:05:53.250");
  // Still stamped with its claim at instant(30): recovery leaves the chunks of a deleted meeting
  // alone.
  EXPECT_EQ(chunkRow(ofDeletedMeeting), "transcribing|0|NULL|NULL|2025-03-07 09:05:33.250");
  // Already pending, so it is not rewritten. Its time is instant(70), from when it was added, not
  // the recovery's instant(50).
  EXPECT_EQ(chunkRow(pending), "pending|0|NULL|NULL|2025-03-07 09:06:13.250");

  // Recovery can run again without effect, because the first run left nothing in a state it looks
  // for.
  EXPECT_EQ(database().recoverInterruptedWork(instant(60)), AppDatabase::RecoveredWork{});
}

TEST_F(MeetingLifecycleTest, SwitchesTheLibraryOfLiveMeetingsOnly) {
  const QString live = startMeeting(database(), instant(0)).id();
  const QString deleted = startMeeting(database(), instant(0)).id();
  setStatus(deleted, MeetingStatus::completed);
  markRowDeleted(database(), "meeting", deleted);

  database().setMeetingUseLibrary(live, true, instant(10));
  // Calls for a deleted or unknown meeting are ignored without an error, so a switch flipped just
  // as a meeting is deleted does not fail.
  database().setMeetingUseLibrary(deleted, true, instant(10));
  database().setMeetingUseLibrary("NO-SUCH-MEETING", true, instant(10));
  EXPECT_TRUE(meeting(live).useLibrary);
  EXPECT_EQ(meeting(live).updatedAt, instant(10));
  EXPECT_FALSE(meeting(deleted).useLibrary);
  database().setMeetingUseLibrary(live, false, instant(20));
  EXPECT_FALSE(meeting(live).useLibrary);
}

TEST_F(MeetingLifecycleTest, RenamesWithATrimmedTitleAndRefusesAnEmptyOne) {
  const QString id = startMeeting(database(), instant(0)).id();
  // Trimming has to cover more than ASCII: U+3000 is the ideographic space that Chinese input
  // methods produce.
  database().renameMeeting(id, " \t季度复盘\u3000\n", MeetingTitleSource::manual, instant(10));
  EXPECT_EQ(meeting(id).title, "季度复盘");
  EXPECT_EQ(meeting(id).titleSource, MeetingTitleSource::manual);
  EXPECT_EQ(meeting(id).updatedAt, instant(10));

  database().renameMeeting(id, "新标题", MeetingTitleSource::generated, instant(20));
  EXPECT_EQ(meeting(id).titleSource, MeetingTitleSource::generated);

  // A null string and one made up of white space, here including the line separator U+2028, are
  // both refused. The refusal comes before any write, as the unchanged title and the time of
  // instant(20) show below.
  for (const QString& empty : {QString(), QStringLiteral(" \n\u2028\u3000\t")}) {
    expectErrorCase(MeetingTitleErrorCase::empty, [&] {
      database().renameMeeting(id, empty, MeetingTitleSource::manual, instant(30));
    });
  }
  EXPECT_EQ(meeting(id).title, "新标题");
  EXPECT_EQ(meeting(id).updatedAt, instant(20));

  setStatus(id, MeetingStatus::completed);
  markRowDeleted(database(), "meeting", id);
  // Renaming a deleted meeting is dropped silently, unlike an empty title, which throws.
  database().renameMeeting(id, "晚了", MeetingTitleSource::manual, instant(40));
  EXPECT_EQ(meeting(id).title, "新标题");
}

TEST_F(MeetingLifecycleTest, AGeneratedTitleReplacesOnlyTheDefaultTitle) {
  struct Case {
    const char* name;
    MeetingTitleSource source;
    bool deleted;
    QString title;
    bool stored;
  };
  // One case may store, and its title has surrounding white space to show that it is trimmed
  // first. An empty generated title yields false here, where renameMeeting would throw, and the
  // old title stays.
  for (const Case& c :
       {Case{"default title", MeetingTitleSource::byDefault, false, " 产品评审 \n", true},
        Case{"manual title", MeetingTitleSource::manual, false, "产品评审", false},
        Case{"imported title", MeetingTitleSource::imported, false, "产品评审", false},
        Case{"generated before", MeetingTitleSource::generated, false, "产品评审", false},
        Case{"empty after trimming", MeetingTitleSource::byDefault, false, " \n ", false},
        Case{"deleted meeting", MeetingTitleSource::byDefault, true, "产品评审", false}}) {
    SCOPED_TRACE(c.name);
    const QString id = startMeeting(database(), instant(0), CaptureMode::micOnly, "原标题").id();
    // Sets the title source explicitly, because that column alone decides between the first four
    // cases.
    database().write([&](Transaction& tx) {
      tx.execute("UPDATE meeting SET titleSource = ?, status = 'completed' WHERE id = ?",
                 toStored(c.source), id);
    });
    if (c.deleted)
      markRowDeleted(database(), "meeting", id);

    EXPECT_EQ(database().setGeneratedMeetingTitle(id, c.title, instant(10)), c.stored);
    EXPECT_EQ(meeting(id).title, c.stored ? "产品评审" : "原标题");
    EXPECT_EQ(meeting(id).titleSource, c.stored ? MeetingTitleSource::generated : c.source);
    if (c.stored) { // a second generated title finds the first one
      // Storing changed the source to generated, which is no longer the default, so the next
      // generated title is turned away.
      EXPECT_FALSE(database().setGeneratedMeetingTitle(id, "另一个标题", instant(20)));
      EXPECT_EQ(meeting(id).title, "产品评审");
    }
  }
}

// Deletion against a real audio folder: the folder goes only once the meeting is marked
// deleted, so no failure leaves a listed meeting without its audio.
class MeetingDeletionTest : public MeetingLifecycleTest {
protected:
  // Each test gets its own folder, which is removed along with the fixture.
  QTemporaryDir m_root;

  // A finished meeting with its folder and one chunk file under the data folder.
  QString meetingWithAudio() {
    const StartedMeeting started = startMeeting(database(), instant(0));
    const AudioChunkRecord chunk = addChunk(database(), started, 0, 0);
    // Ends the recording state, since deleteMeeting would otherwise refuse this meeting.
    database().markMeetingFinishing(started.id(), instant(30));
    // Opening a file for writing does not create its parent folders, so the folder has to exist
    // first.
    EXPECT_TRUE(QDir(m_root.path()).mkpath("meetings/" + started.id()));
    QFile file(m_root.filePath(chunk.relativePath));
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    return started.id();
  }
  // Looks for the chunk file rather than the folder, so a folder emptied of its audio counts as
  // gone too. The name must match the path addChunk gives to chunk 0 of the microphone track.
  bool folderExists(const QString& id) const {
    return QFileInfo::exists(m_root.filePath("meetings/" + id + "/mic-0.wav"));
  }
  bool isListed(const QString& id) {
    return database().read([&](Transaction& tx) {
      return scalar(tx, "SELECT COUNT(*) FROM meeting WHERE id = ? AND deletedAt IS NULL", id);
    }) == 1;
  }
  // What the meeting commands pass: remove the folder with its files.
  std::function<void(const QString&)> removeFolder(QStringList& calls) {
    // Keeps a reference to `calls`, so the caller's list must outlive the returned function. The
    // path is noted before the removal is tried, so a failed attempt is recorded as well.
    return [this, &calls](const QString& relativePath) {
      calls << relativePath;
      if (!QDir(m_root.filePath(relativePath)).removeRecursively())
        throw Error("无法删除文件夹");
    };
  }
};

TEST_F(MeetingDeletionTest, MarksTheMeetingDeletedThenRemovesItsFolder) {
  const QString id = meetingWithAudio();
  // A second meeting that must keep its files, in case the removal reaches beyond the one folder.
  const QString other = meetingWithAudio();
  QStringList calls;
  // Starts true so that the test also fails if the callback is never run.
  bool listedDuringRemoval = true;
  const QString folder =
      database().deleteMeeting(id, instant(50), [&](const QString& relativePath) {
        // Asked from inside the callback, the database must already show the mark: this is where
        // the order of mark first and files second is checked.
        listedDuringRemoval = isListed(id);
        removeFolder(calls)(relativePath);
      });

  EXPECT_EQ(folder, "meetings/" + id);
  EXPECT_EQ(calls, QStringList{folder});
  EXPECT_FALSE(listedDuringRemoval);
  EXPECT_FALSE(folderExists(id));
  EXPECT_TRUE(folderExists(other));
  EXPECT_FALSE(isListed(id));
  const MeetingRecord deleted = meeting(id);
  EXPECT_EQ(deleted.deletedAt, instant(50));
  EXPECT_EQ(deleted.updatedAt, instant(50));
  // Deletion is recorded in deletedAt alone, and the status stays what it was.
  EXPECT_EQ(deleted.status, MeetingStatus::finishing);
  // Only the meeting row is marked; what belongs to it stays as it was.
  EXPECT_EQ(database().read([&](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM audioChunk WHERE meetingID = ? AND deletedAt IS NULL",
                  id);
  }),
            1);
}

TEST_F(MeetingDeletionTest, RefusesWithoutTouchingFilesWhenTheMeetingIsRecordingOrGone) {
  const QString recording = startMeeting(database(), instant(0)).id();
  const QString deletedTwice = meetingWithAudio();
  QStringList calls;
  database().deleteMeeting(deletedTwice, instant(50), removeFolder(calls));
  // Drops the path noted by the first, successful deletion, so the list checked at the end holds
  // just what the refused calls did.
  calls.clear();

  struct Case {
    const char* name;
    QString id;
    MeetingDeletionErrorCase error;
  };
  for (const Case& c : {Case{"recording", recording, MeetingDeletionErrorCase::recording},
                        Case{"deleted before", deletedTwice, MeetingDeletionErrorCase::notFound},
                        Case{"unknown", "NO-SUCH-MEETING", MeetingDeletionErrorCase::notFound}}) {
    SCOPED_TRACE(c.name);
    expectErrorCase(c.error,
                    [&] { database().deleteMeeting(c.id, instant(60), removeFolder(calls)); });
  }
  EXPECT_EQ(calls, QStringList());
  EXPECT_TRUE(isListed(recording));
  // The second attempt, at instant(60), must not move the original deletion time.
  EXPECT_EQ(meeting(deletedTwice).deletedAt, instant(50));
}

TEST_F(MeetingDeletionTest, AMarkThatFailsLeavesTheMeetingListedWithAllItsAudio) {
  const QString id = meetingWithAudio();
  database().write([](Transaction& tx) {
    // Makes the marking step fail on demand: the trigger aborts each update of deletedAt on a
    // meeting, while other statements work as before.
    tx.execute("CREATE TRIGGER refuseDeletion BEFORE UPDATE OF deletedAt ON meeting "
               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  });
  QStringList calls;
  EXPECT_THROW(database().deleteMeeting(id, instant(50), removeFolder(calls)), DatabaseError);
  // The callback was never run. Were the files removed first, this failure would leave a listed
  // meeting without audio.
  EXPECT_EQ(calls, QStringList());
  EXPECT_TRUE(isListed(id));
  EXPECT_TRUE(folderExists(id));
}

TEST_F(MeetingDeletionTest, AFolderThatCannotBeRemovedLeavesTheMeetingDeletedAndSaysSo) {
  const QString id = meetingWithAudio();
  bool called = false;
  // The callback's own error must reach the caller with its text intact. Returning normally and
  // throwing a MeetingDeletionError are both failures, the latter because it would wrongly read as
  // a refusal to delete.
  try {
    database().deleteMeeting(id, instant(50), [&](const QString&) {
      called = true;
      throw Error("无法删除文件夹");
    });
    ADD_FAILURE() << "the removal's error was swallowed";
  } catch (const MeetingDeletionError&) {
    ADD_FAILURE() << "the removal's error was replaced";
  } catch (const Error& error) {
    EXPECT_EQ(error.description(), "无法删除文件夹");
  }
  EXPECT_TRUE(called);
  EXPECT_FALSE(isListed(id));
  // The mark is not rolled back when the removal fails, so the meeting stays deleted although its
  // folder is still there.
  EXPECT_EQ(meeting(id).deletedAt, instant(50));
  EXPECT_TRUE(folderExists(id)); // nothing visible lost its audio; the files wait on disk
}
