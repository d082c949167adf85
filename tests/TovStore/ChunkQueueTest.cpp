/*
 * Takes audio chunks through the transcription queue kept in the audioChunk table and checks the
 * stored rows after each move. A chunk is added as pending, a claim turns it to transcribing, and
 * from there it is completed, requeued or failed; a retry brings a failed chunk back to pending.
 * Settling works only from the transcribing state, so a late or repeated report is refused with
 * false, while a deleted chunk or meeting raises an error instead. Times are passed in as fixed
 * instants, which lets the tests compare timestamps exactly and control the order in which
 * meetings are claimed.
 */
#include "StoreTestSupport.h"

#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Records/RecordOperations.h"

#include <QSet>

#include <mutex>
#include <thread>

using namespace tov;
using namespace tov::test;

namespace {

// The helpers read rows back in a transaction of their own, so an assertion compares what was
// stored and not merely what a queue call returned.
class ChunkQueueTest : public StoreTest {
protected:
  // How often claimedChunk() has run in this test; it sets the start of the next meeting.
  int m_claimed = 0;

  // Dereferences the fetched record unchecked, so the id must belong to an existing row. Rows
  // marked deleted are found too, which the deletion tests rely on.
  AudioChunkRecord chunk(const QString& id) {
    return database().read([&](Transaction& tx) { return *fetchRecord<AudioChunkRecord>(tx, id); });
  }
  // One entry per segment with its columns joined by "|", so the list shows both how many segments
  // a chunk has and what they hold. An empty list means that none was stored.
  QStringList segmentsOf(const QString& chunkID) {
    return database().read([&](Transaction& tx) {
      return rowTexts(tx, "SELECT text, rawText FROM segment WHERE chunkID = ?", chunkID);
    });
  }
  // A chunk of its own meeting, claimed: what the transcription queue works on. Each meeting
  // starts before the ones made earlier, so its chunk is the first a claim takes.
  AudioChunkRecord claimedChunk() {
    // The counter is raised before use: the first meeting starts at -1000, the second at -2000. A
    // chunk that an earlier loop pass left pending, as requeueing does, therefore sorts behind the
    // new one, and the claim of a single chunk below still takes the right one.
    const StartedMeeting started = startMeeting(database(), instant(-1000.0 * ++m_claimed));
    const AudioChunkRecord added = addChunk(database(), started, 0, 0);
    const QList<AudioChunkRecord> claimed = database().claimPendingChunks(1, instant(40));
    EXPECT_EQ(claimed.size(), 1);
    // value(0) gives a default record when the claim came back empty, so a failed claim is
    // reported as a mismatch here instead of reading past the end of the list.
    EXPECT_EQ(claimed.value(0).id, added.id);
    return claimed.value(0);
  }
  // Marks the meeting's row directly, without going through deleteMeeting(), so the meeting needs
  // no markMeetingFinishing() first and is deleted while its chunk is still being worked on.
  void deleteMeetingOf(const AudioChunkRecord& chunk) {
    markRowDeleted(database(), "meeting", chunk.meetingID);
  }
  void deleteChunk(const AudioChunkRecord& chunk) {
    markRowDeleted(database(), "audioChunk", chunk.id);
  }
  // The ids, in order.
  static QStringList ids(const QList<AudioChunkRecord>& chunks) {
    QStringList result;
    for (const AudioChunkRecord& c : chunks)
      result << c.id;
    return result;
  }
};

// The two texts differ only in the surrounding spaces, so swapping them or trimming the raw one
// would show. The draft names neither chunk nor meeting; completeChunk() supplies both from the
// chunk it settles. It is shared by several tests, so copy it before changing a field.
const SegmentDraft draft{.track = Track::mic,
                         .speakerLabel = std::nullopt,
                         .startMs = 0,
                         .endMs = 30000,
                         .text = "大家好",
                         .rawText = " 大家好 "};

} // namespace

TEST_F(ChunkQueueTest, AddsPendingChunksToLiveMeetingsOnly) {
  const StartedMeeting started = startMeeting(database(), instant(0), CaptureMode::micAndSystem);
  const AudioChunkRecord added =
      database().createAudioChunk(started.id(), started.recording(Track::system).id, Track::system,
                                  3, 90000, 120000, "meetings/x/system-3.wav", instant(120));
  // The id is generated, so only its form can be checked; the expected record below then borrows
  // it.
  EXPECT_TRUE(isRecordID(added.id));
  EXPECT_EQ(chunk(added.id), (AudioChunkRecord{.id = added.id,
                                               .createdAt = instant(120),
                                               .updatedAt = instant(120),
                                               .deletedAt = std::nullopt,
                                               .deviceID = "DEVICE-TEST",
                                               .meetingID = started.id(),
                                               .recordingID = started.recording(Track::system).id,
                                               .track = Track::system,
                                               .index = 3,
                                               .startMs = 90000,
                                               .endMs = 120000,
                                               .relativePath = "meetings/x/system-3.wav",
                                               .status = ChunkStatus::pending,
                                               .attempts = 0,
                                               .lastErrorCategory = std::nullopt,
                                               .lastErrorMessage = std::nullopt,
                                               .audioDeletedAt = std::nullopt}));
  // With the stored row verified field by field above, this ties the returned record to it as
  // well.
  EXPECT_EQ(chunk(added.id), added);

  database().markMeetingFinishing(started.id(), instant(130));
  database().deleteMeeting(started.id(), instant(140), [](const QString&) {});
  expectErrorCase(MeetingDeletionErrorCase::notFound,
                  [&] { addChunk(database(), started, 4, 120); });
  // The count of one shows two things: the refused chunk left no row behind, and deleting the
  // meeting kept the row of the chunk added before.
  EXPECT_EQ(database().read([&](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM audioChunk WHERE meetingID = ?", started.id());
  }),
            1);
}

// The meetings start at 0, 100 and 200, and the latest comes first only because the other two have
// stopped recording. Chunks are added in another order than the expected one, system before mic
// and index 1 before index 0, so plain insertion order would fail.
TEST_F(ChunkQueueTest, ClaimsRecordingMeetingsFirstThenOldestMeetingsByStartAndTrack) {
  const StartedMeeting older = startMeeting(database(), instant(0), CaptureMode::micAndSystem);
  const StartedMeeting newer = startMeeting(database(), instant(100));
  const StartedMeeting live = startMeeting(database(), instant(200), CaptureMode::micAndSystem);
  const AudioChunkRecord older1 = addChunk(database(), older, 1, 30);
  const AudioChunkRecord olderSystem0 = addChunk(database(), older, 0, 0, 30, Track::system);
  const AudioChunkRecord olderMic0 = addChunk(database(), older, 0, 0, 30, Track::mic);
  const AudioChunkRecord newer0 = addChunk(database(), newer, 0, 0);
  const AudioChunkRecord liveSystem = addChunk(database(), live, 0, 0, 30, Track::system);
  const AudioChunkRecord liveMic = addChunk(database(), live, 0, 0, 30, Track::mic);
  database().markMeetingFinishing(older.id(), instant(90));
  database().markMeetingFinishing(newer.id(), instant(190));

  // A limit of two is exactly the recording meeting's share. Both of its chunks start at 0, so the
  // track decides, mic before system.
  const QList<AudioChunkRecord> first = database().claimPendingChunks(2, instant(300));
  EXPECT_EQ(ids(first), (QStringList{liveMic.id, liveSystem.id}));
  for (const AudioChunkRecord& claimed : first) {
    EXPECT_EQ(claimed.status, ChunkStatus::transcribing);
    EXPECT_EQ(claimed.updatedAt, instant(300));
    // The claim returns records as they are after its update, with the new status and time, not as
    // they were when selected.
    EXPECT_EQ(chunk(claimed.id), claimed);
    // Claiming does not count as an attempt; only requeueing or failing does.
    EXPECT_EQ(claimed.attempts, 0);
  }
  // The older meeting is emptied first, by chunk start and then by track: mic 0, system 0, then
  // the chunk at 30. Only then comes the meeting that started at 100.
  EXPECT_EQ(ids(database().claimPendingChunks(10, instant(310))),
            (QStringList{olderMic0.id, olderSystem0.id, older1.id, newer0.id}));
  EXPECT_EQ(database().claimPendingChunks(10, instant(320)), QList<AudioChunkRecord>());
  EXPECT_EQ(chunk(newer0.id).updatedAt, instant(310)); // the empty claim wrote nothing
}

TEST_F(ChunkQueueTest, ClaimsNoDeletedChunkNorChunkOfADeletedMeeting) {
  const StartedMeeting kept = startMeeting(database(), instant(0));
  const StartedMeeting gone = startMeeting(database(), instant(0));
  const AudioChunkRecord deletedChunk = addChunk(database(), kept, 0, 0);
  const AudioChunkRecord alive = addChunk(database(), kept, 1, 30);
  const AudioChunkRecord ofGone = addChunk(database(), gone, 0, 0);
  deleteChunk(deletedChunk);
  deleteMeetingOf(ofGone);

  // The limit of five exceeds the three chunks present, so the two left out were skipped for their
  // deletion and not for want of room.
  EXPECT_EQ(ids(database().claimPendingChunks(5, instant(100))), QStringList{alive.id});
  EXPECT_EQ(chunk(deletedChunk.id).status, ChunkStatus::pending);
  EXPECT_EQ(chunk(ofGone.id).status, ChunkStatus::pending);
}

// Two transcription workers on one database file, each claiming and completing until the
// queue is empty: no chunk goes to both, none is left, and every chunk of the meeting that
// is still recording is claimed before any chunk of the finished one.
TEST_F(ChunkQueueTest, TwoThreadsClaimEveryChunkExactlyOnceRecordingMeetingsFirst) {
  // The finished meeting starts before the live one, so ordering by start alone would hand out its
  // chunks first and fail the check on the log.
  const StartedMeeting finished = startMeeting(database(), instant(0));
  const StartedMeeting live = startMeeting(database(), instant(1000));
  QSet<QString> liveChunks;
  QSet<QString> allChunks;
  for (int i = 0; i < 60; ++i) {
    allChunks << addChunk(database(), finished, i, 30.0 * i).id;
    const QString id = addChunk(database(), live, i, 30.0 * i).id;
    allChunks << id;
    liveChunks << id;
  }
  database().markMeetingFinishing(finished.id(), instant(999));
  // The order of claims as the database committed them.
  database().write([](Transaction& tx) {
    tx.execute("CREATE TABLE claimLog (seq INTEGER PRIMARY KEY AUTOINCREMENT, chunkID TEXT)");
    // The trigger writes inside the claiming transaction, so seq follows the order of the claims
    // whichever thread made them. The WHEN clause keeps out the later change to done; a chunk
    // claimed twice would appear twice and push the log past 120 rows.
    tx.execute("CREATE TRIGGER logClaim AFTER UPDATE OF status ON audioChunk "
               "WHEN new.status = 'transcribing' "
               "BEGIN INSERT INTO claimLog (chunkID) VALUES (new.id); END");
  });

  std::mutex mutex;
  QStringList claimedByThreads;
  // Stopping at the first empty claim is enough because all chunks were added before the threads
  // start and neither thread puts one back.
  const auto worker = [&] {
    for (;;) {
      const QList<AudioChunkRecord> claimed = database().claimPendingChunks(2, instant(5000));
      if (claimed.isEmpty())
        break;
      for (const AudioChunkRecord& c : claimed) {
        SegmentDraft segment = draft;
        // Storing the chunk's id as the text lets the last query below find a segment that ended
        // up on the wrong chunk.
        segment.text = c.id;
        EXPECT_TRUE(database().completeChunk(c.id, segment, instant(5001)));
      }
      // The lock covers only the shared list. Claiming and completing run outside it, otherwise
      // the threads would take turns and not compete for chunks.
      const std::lock_guard lock(mutex);
      claimedByThreads << ids(claimed);
    }
  };
  std::thread first(worker);
  std::thread second(worker);
  // Both threads must have ended before the list is read below, since that is done without the
  // lock.
  first.join();
  second.join();

  // Size and set are checked together: the set alone would hide a chunk claimed twice, the size
  // alone a wrong id.
  EXPECT_EQ(claimedByThreads.size(), allChunks.size());
  EXPECT_EQ(QSet<QString>(claimedByThreads.begin(), claimedByThreads.end()), allChunks);
  const QStringList log = database().read(
      [](Transaction& tx) { return rowTexts(tx, "SELECT chunkID FROM claimLog ORDER BY seq"); });
  ASSERT_EQ(log.size(), allChunks.size());
  for (qsizetype i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    // Sixty chunks are live, so entries 0 to 59 must be live ones and entries 60 to 119 must not
    // be.
    EXPECT_EQ(liveChunks.contains(log[i]), i < liveChunks.size());
  }
  database().read([](Transaction& tx) {
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM audioChunk WHERE status != 'done'"), 0);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM segment"), 120);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM segment WHERE text != chunkID"), 0);
  });
}

TEST_F(ChunkQueueTest, CompletingStoresTheSegmentOnceAndOnlyForATranscribingChunk) {
  AudioChunkRecord claimed = claimedChunk();
  database().write([&](Transaction& tx) { // an error from an earlier attempt
    tx.execute("UPDATE audioChunk SET lastErrorCategory = 'transient', lastErrorMessage = '超时', "
               "attempts = 1 WHERE id = ?",
               claimed.id);
  });

  EXPECT_TRUE(database().completeChunk(claimed.id, draft, instant(50)));
  AudioChunkRecord expected = chunk(claimed.id);
  EXPECT_EQ(expected.status, ChunkStatus::done);
  // Completing clears the earlier error but keeps the attempt count, which stays at the 1 written
  // above.
  EXPECT_EQ(expected.attempts, 1);
  EXPECT_EQ(expected.lastErrorCategory, std::nullopt);
  EXPECT_EQ(expected.lastErrorMessage, std::nullopt);
  EXPECT_EQ(expected.updatedAt, instant(50));
  const SegmentRecord segment = database().read([&](Transaction& tx) {
    return fetchRecordsWhere<SegmentRecord>(tx, "chunkID = ?", claimed.id).value(0);
  });
  EXPECT_TRUE(isRecordID(segment.id));
  EXPECT_EQ(segment, (SegmentRecord{.id = segment.id,
                                    .createdAt = instant(50),
                                    .updatedAt = instant(50),
                                    .deletedAt = std::nullopt,
                                    .deviceID = "DEVICE-TEST",
                                    .meetingID = claimed.meetingID,
                                    .chunkID = claimed.id,
                                    .track = Track::mic,
                                    .speakerLabel = std::nullopt,
                                    .startMs = 0,
                                    .endMs = 30000,
                                    .text = "大家好",
                                    .rawText = " 大家好 "}));

  // A repeated completion, or a stray one for a chunk nobody claimed, changes nothing.
  const AudioChunkRecord pending = addChunk(database(), startMeeting(database(), instant(0)), 0, 0);
  // Three refusals with the same answer: a chunk already done, one still pending and one that does
  // not exist. None of them throws.
  EXPECT_FALSE(database().completeChunk(claimed.id, draft, instant(60)));
  EXPECT_FALSE(database().completeChunk(pending.id, draft, instant(60)));
  EXPECT_FALSE(database().completeChunk("NO-SUCH-CHUNK", draft, instant(60)));
  EXPECT_EQ(chunk(claimed.id), expected);
  EXPECT_EQ(chunk(pending.id), pending);
  // A single entry proves that the repeated completion added no second segment.
  EXPECT_EQ(segmentsOf(claimed.id), QStringList{"大家好| 大家好 "});
  EXPECT_EQ(segmentsOf(pending.id), QStringList());
}

// A chunk without a draft still counts as finished: it becomes done and so leaves the queue, just
// without a segment.
TEST_F(ChunkQueueTest, CompletingWithoutADraftStoresNoSegment) {
  const AudioChunkRecord claimed = claimedChunk();
  EXPECT_TRUE(database().completeChunk(claimed.id, std::nullopt, instant(50)));
  EXPECT_EQ(chunk(claimed.id).status, ChunkStatus::done);
  EXPECT_EQ(segmentsOf(claimed.id), QStringList());
}

// Deleted and unknown chunks are told apart: settling throws notFound when the row exists but it
// or its meeting is deleted, and returns false when there is no such row.
TEST_F(ChunkQueueTest, SettlingAChunkOfADeletedMeetingOrADeletedChunkThrowsAndChangesNothing) {
  const ProviderError error = ProviderError::permanent("格式不支持");
  struct Case {
    const char* name;
    std::function<bool(AppDatabase&, const QString&)> settle;
  };
  const QList<Case> operations{
      {"complete",
       [](AppDatabase& db, const QString& id) { return db.completeChunk(id, draft, instant(70)); }},
      {"requeue",
       [&](AppDatabase& db, const QString& id) { return db.requeueChunk(id, error, instant(70)); }},
      {"fail",
       [&](AppDatabase& db, const QString& id) { return db.failChunk(id, error, instant(70)); }}};
  for (const Case& operation : operations) {
    for (const bool chunkItself : {false, true}) {
      SCOPED_TRACE(std::string(operation.name) +
                   (chunkItself ? ", deleted chunk" : ", deleted meeting"));
      // Each pass needs a fresh chunk, as the previous one is deleted by then.
      const AudioChunkRecord claimed = claimedChunk();
      chunkItself ? deleteChunk(claimed) : deleteMeetingOf(claimed);
      // Read after the deletion, so the comparison below covers only what the refused call might
      // have changed.
      const AudioChunkRecord before = chunk(claimed.id);
      expectErrorCase(MeetingDeletionErrorCase::notFound,
                      [&] { operation.settle(database(), claimed.id); });
      EXPECT_EQ(chunk(claimed.id), before);
      EXPECT_EQ(segmentsOf(claimed.id), QStringList());
    }
    EXPECT_FALSE(operation.settle(database(), "NO-SUCH-CHUNK"));
  }
}

// Requeueing and failing differ only in the status they leave, pending or failed. Both add one
// attempt and store the error's category and message, shown here joined by "|".
TEST_F(ChunkQueueTest, RequeueingAndFailingCountAnAttemptAndKeepTheErrorOfATranscribingChunk) {
  struct Case {
    const char* name;
    bool fail;
    ProviderError error;
    ChunkStatus status;
    QString storedError;
  };
  for (const Case& c :
       {Case{"requeue, rate limited", false, ProviderError::rateLimited(std::chrono::seconds(30), "请求过多"),
             ChunkStatus::pending, "rateLimited|请求过多"},
        Case{"requeue, quota", false, ProviderError::quotaExceeded("额度用尽"),
             ChunkStatus::pending, "quotaExceeded|额度用尽"},
        Case{"fail, invalid input", true, ProviderError::invalidInput("片段音频文件缺失"),
             ChunkStatus::failed, "invalidInput|片段音频文件缺失"}}) {
    SCOPED_TRACE(c.name);
    const AudioChunkRecord claimed = claimedChunk();
    // Picks the operation under test, so the first report and its late duplicate go through the
    // same call.
    const auto settle = [&](const ProviderError& error, const QDateTime& now) {
      return c.fail ? database().failChunk(claimed.id, error, now)
                    : database().requeueChunk(claimed.id, error, now);
    };
    EXPECT_TRUE(settle(c.error, instant(50)));
    const AudioChunkRecord settled = chunk(claimed.id);
    EXPECT_EQ(settled.status, c.status);
    EXPECT_EQ(settled.attempts, 1);
    EXPECT_EQ(settled.updatedAt, instant(50));
    EXPECT_EQ(database().read([&](Transaction& tx) {
      return rowTexts(tx, "SELECT lastErrorCategory, lastErrorMessage FROM audioChunk WHERE id = ?",
                      claimed.id);
    }),
              QStringList{c.storedError});

    // A second report for the same claim (a late duplicate) finds the chunk settled.
    EXPECT_FALSE(settle(ProviderError::transient("again"), instant(60)));
    // The whole record is compared, so the duplicate may neither raise the count to 2 nor replace
    // the first error with "again".
    EXPECT_EQ(chunk(claimed.id), settled);
  }
}

// A retry changes the status and the time but keeps the count and the last error. The second
// failure then raises attempts from 1 to 2 and overwrites the error.
TEST_F(ChunkQueueTest, AChunkFailedTwiceThroughARetryCountsBothAttempts) {
  const AudioChunkRecord claimed = claimedChunk();
  ASSERT_TRUE(database().failChunk(claimed.id, ProviderError::permanent("第一次"), instant(50)));
  ASSERT_TRUE(database().retryFailedChunk(claimed.id, instant(60)));
  const AudioChunkRecord retried = chunk(claimed.id);
  EXPECT_EQ(retried.status, ChunkStatus::pending);
  EXPECT_EQ(retried.attempts, 1);
  EXPECT_EQ(retried.lastErrorMessage, "第一次");
  EXPECT_EQ(retried.updatedAt, instant(60));
  EXPECT_FALSE(database().retryFailedChunk(claimed.id, instant(65))); // already retried

  // The retried chunk has to pass through a claim again, because failChunk() accepts only a
  // transcribing one.
  ASSERT_EQ(ids(database().claimPendingChunks(1, instant(70))), QStringList{claimed.id});
  ASSERT_TRUE(database().failChunk(claimed.id, ProviderError::invalidInput("第二次"), instant(80)));
  const AudioChunkRecord failed = chunk(claimed.id);
  EXPECT_EQ(failed.attempts, 2);
  EXPECT_EQ(failed.lastErrorCategory, ProviderErrorCategory::invalidInput);
  EXPECT_EQ(failed.lastErrorMessage, "第二次");
}

TEST_F(ChunkQueueTest, RetriesOnlyAFailedLiveChunkOfALiveMeeting) {
  struct Case {
    const char* name;
    ChunkStatus status;
    bool deletedChunk;
    bool deletedMeeting;
    bool retried;
  };
  for (const Case& c : {Case{"failed", ChunkStatus::failed, false, false, true},
                        Case{"pending", ChunkStatus::pending, false, false, false},
                        Case{"transcribing", ChunkStatus::transcribing, false, false, false},
                        Case{"done", ChunkStatus::done, false, false, false},
                        Case{"failed, deleted chunk", ChunkStatus::failed, true, false, false},
                        Case{"failed, deleted meeting", ChunkStatus::failed, false, true, false}}) {
    SCOPED_TRACE(c.name);
    const AudioChunkRecord claimed = claimedChunk();
    database().write([&](Transaction& tx) {
      // The status is written directly, so each case starts from the same claimed chunk whichever
      // state it needs.
      tx.execute("UPDATE audioChunk SET status = ? WHERE id = ?", toStored(c.status), claimed.id);
    });
    if (c.deletedChunk)
      deleteChunk(claimed);
    if (c.deletedMeeting)
      deleteMeetingOf(claimed);
    EXPECT_EQ(database().retryFailedChunk(claimed.id, instant(90)), c.retried);
    // For the pending case the status is the same either way; there only the return value above
    // shows that nothing was retried.
    EXPECT_EQ(chunk(claimed.id).status, c.retried ? ChunkStatus::pending : c.status);
  }
  EXPECT_FALSE(database().retryFailedChunk("NO-SUCH-CHUNK", instant(90)));
}

TEST_F(ChunkQueueTest, TheBacklogCountsPendingAndTranscribingAudioOfLiveMeetings) {
  // An empty queue sums to zero rather than failing.
  EXPECT_EQ(database().pendingTranscriptionSeconds(), 0.0);
  const StartedMeeting live = startMeeting(database(), instant(0));
  const StartedMeeting gone = startMeeting(database(), instant(0));
  addChunk(database(), live, 0, 0, 5); // claimed below: transcribing
  // Claimed before the other chunks are added, so it is certain which one is transcribing.
  ASSERT_EQ(database().claimPendingChunks(1, instant(10)).size(), 1);
  addChunk(database(), live, 1, 5, 10);
  addChunk(database(), live, 2, 15, 10);
  const AudioChunkRecord done = addChunk(database(), live, 3, 25, 7);
  const AudioChunkRecord failed = addChunk(database(), live, 4, 32, 7);
  const AudioChunkRecord deleted = addChunk(database(), live, 5, 39, 7);
  // Sixty seconds that would lift the total to 85 if chunks of a deleted meeting counted.
  addChunk(database(), gone, 0, 0, 60);
  database().write([&](Transaction& tx) {
    tx.execute("UPDATE audioChunk SET status = 'done' WHERE id = ?", done.id);
    tx.execute("UPDATE audioChunk SET status = 'failed' WHERE id = ?", failed.id);
  });
  deleteChunk(deleted);
  database().markMeetingFinishing(gone.id(), instant(60));
  database().deleteMeeting(gone.id(), instant(70), [](const QString&) {});

  // 5 transcribing plus 10 and 10 pending. The done, failed and deleted chunks last 7 each, so
  // counting one of them by mistake would give 32.
  EXPECT_EQ(database().pendingTranscriptionSeconds(), 25.0);
}
