/*
 * Runs the meeting reads against a real store: the list of meetings, one meeting by id, its
 * snapshot of segments, chunks and interruption marks, and the streams that repeat those reads
 * after each commit. Rows come either through the store's own calls or, where a test has to choose
 * ids, ties or an unreadable value, through SQL helpers that bypass those calls. Stream tests take
 * values one commit at a time, so the number and order of writes in a helper is part of what they
 * check. Where a read and a stream offer the same data, the tests compare one with the other.
 */
#include "StoreTestSupport.h"

#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovCore/Support/StoredDate.h"

#include <functional>

using namespace tov;
using namespace tov::test;
using namespace std::chrono_literals;

namespace {

// Adds the two multi-step arrangements that several tests share. Both go through the store's
// public calls, so an open stream sees their commits just as it would in use.
class MeetingReadsTest : public StoreTest {
protected:
  // Two commits, in this order: a stream first shows the meeting as finishing and then shows it
  // gone. Stream tests count both values, so merging or adding a step here shifts what they read
  // next. The 600 is the deletion time that the list test expects to find in deletedAt.
  void finishAndDelete(const QString& meetingID) {
    database().markMeetingFinishing(meetingID, instant(500));
    database().deleteMeeting(meetingID, instant(600), [](const QString&) {});
  }
  // Claims `chunk`, the next in the queue, and completes it with a segment of `text`.
  void transcribe(const AudioChunkRecord& chunk, const QString& text, const QDateTime& now) {
    // The queue picks the chunk, not the caller, so callers must pass chunks in queue order. The
    // id check below catches a call out of turn. A failed ASSERT here leaves this helper but not
    // the test that called it.
    const QList<AudioChunkRecord> claimed = database().claimPendingChunks(1, now);
    ASSERT_EQ(claimed.size(), 1);
    ASSERT_EQ(claimed.front().id, chunk.id);
    // The segment spans its whole chunk and carries the chunk's track, so each completed chunk
    // yields one segment whose text the test can look for.
    ASSERT_TRUE(database().completeChunk(chunk.id,
                                         SegmentDraft{.track = chunk.track,
                                                      .speakerLabel = std::nullopt,
                                                      .startMs = chunk.startMs,
                                                      .endMs = chunk.endMs,
                                                      .text = text,
                                                      .rawText = text},
                                         now));
  }
};

// Keeps the order of the records, which is what the callers compare; works for each record type
// that has an `id`.
template <class Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& record : records)
    ids << record.id;
  return ids;
}

// For segments made by insertSegmentOn the text is the id, so this lists ids there and spoken
// words in the stream test.
QStringList texts(const MeetingSnapshot& snapshot) {
  QStringList result;
  for (const SegmentRecord& segment : snapshot.segments)
    result << segment.text;
  return result;
}

// Uses the stored spellings, so expectations read "pending", "transcribing" and "done" instead of
// enum values.
QStringList statuses(const MeetingSnapshot& snapshot) {
  QStringList result;
  for (const AudioChunkRecord& chunk : snapshot.chunks)
    result << toStored(chunk.status);
  return result;
}

// Writes the row directly so that a test can pick the id, which addMeetingInterruption generates
// itself. The reason 'system' is one that decodes; a test that needs a bad one overwrites it
// afterwards.
void insertMark(Transaction& tx, const QString& id, const QString& meetingID, qint64 atMs) {
  tx.execute("INSERT INTO meetingInterruption (id, createdAt, updatedAt, deviceID, meetingID, "
             "atMs, durationSeconds, reason) VALUES (?, ?, ?, 'DEVICE-TEST', ?, ?, 1.0, 'system')",
             id, someInstant, someInstant, meetingID, atMs);
}

// The id is bound a second time as the text, so texts() shows which rows came back and in what
// order. The track is a separate argument and is not taken from the chunk; each segment ends 1000
// ms after its start.
void insertSegmentOn(Transaction& tx, const QString& id, const AudioChunkRecord& chunk, Track track,
                     qint64 startMs) {
  tx.execute("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
             "startMs, endMs, text, rawText) VALUES (?, ?, ?, 'DEVICE-TEST', ?, ?, ?, ?, ?, ?, '')",
             id, someInstant, someInstant, chunk.meetingID, chunk.id, toStored(track), startMs,
             startMs + 1000, id);
}

} // namespace

TEST_F(MeetingReadsTest, AddsInterruptionMarksToLiveMeetingsOnly) {
  // A started meeting is enough to take a mark; it need not have chunks or be finished.
  const StartedMeeting live = startMeeting(database(), instant(0));
  // Offsets and lengths are kept as given, even beyond the meeting's end.
  const MeetingInterruptionRecord mark = database().addMeetingInterruption(
      live.id(), 7'200'500ms, 12.75s, InterruptionReason::otherAudioApp, instant(30));
  EXPECT_EQ(database().fetchMeetingInterruptions(live.id()),
            QList<MeetingInterruptionRecord>{mark});
  // Spells out the entire record, so a field filled from the wrong source shows. The offset of
  // 7'200'500 ms keeps its half second past two hours, and 12.75 s keeps its fraction.
  EXPECT_EQ(mark, (MeetingInterruptionRecord{.id = mark.id,
                                             .createdAt = instant(30),
                                             .updatedAt = instant(30),
                                             .deletedAt = std::nullopt,
                                             .deviceID = "DEVICE-TEST",
                                             .meetingID = live.id(),
                                             .atMs = 7'200'500,
                                             .durationSeconds = 12.75,
                                             .reason = InterruptionReason::otherAudioApp}));
  EXPECT_TRUE(isRecordID(mark.id));
  // Reads the column itself, because a round trip through the store would still succeed if writing
  // and reading agreed on a different spelling. Rows already on disk depend on this text.
  EXPECT_EQ(database().read([&](Transaction& tx) {
    return scalarText(tx, "SELECT reason FROM meetingInterruption WHERE id = ?", mark.id);
  }),
            "other_app");

  const StartedMeeting gone = startMeeting(database(), instant(0));
  finishAndDelete(gone.id());
  // A deleted meeting and an id that never existed are refused with the same error, so callers
  // cannot tell the two apart.
  for (const QString& meetingID : {gone.id(), QStringLiteral("NO-SUCH-MEETING")}) {
    SCOPED_TRACE(meetingID.toStdString());
    expectErrorCase(MeetingDeletionErrorCase::notFound, [&] {
      database().addMeetingInterruption(meetingID, 1000ms, 1s, InterruptionReason::phoneCall,
                                        instant(40));
    });
  }
  // The one row is the live meeting's mark: neither refused call left anything behind.
  EXPECT_EQ(database().read([](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM meetingInterruption");
  }),
            1);
}

TEST_F(MeetingReadsTest, ListsLiveMeetingsLatestFirstAndReadsADeletedOneByItsID) {
  // Created in the order 0, 200, 100, 300, so a list in creation order, or its reverse, would
  // differ from the expected third, second, first.
  const QString first = startMeeting(database(), instant(0)).id();
  const QString third = startMeeting(database(), instant(200)).id();
  const QString second = startMeeting(database(), instant(100)).id();
  const QString deleted = startMeeting(database(), instant(300)).id();
  finishAndDelete(deleted);

  EXPECT_EQ(idsOf(database().fetchMeetings()), (QStringList{third, second, first}));
  // Reading by id still returns a deleted meeting's row with its deletion time, while the snapshot
  // of the same id is empty. Callers that need a live meeting must therefore look at deletedAt
  // after fetchMeeting.
  const std::optional<MeetingRecord> row = database().fetchMeeting(deleted);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->deletedAt, instant(600));
  EXPECT_EQ(database().fetchMeetingSnapshot(deleted), std::nullopt);
  EXPECT_EQ(database().fetchMeeting("NO-SUCH-MEETING"), std::nullopt);
  EXPECT_EQ(database().fetchMeetingSnapshot("NO-SUCH-MEETING"), std::nullopt);
}

TEST_F(MeetingReadsTest, ASnapshotHoldsTheLiveRowsOfItsMeetingInTimelineOrder) {
  const StartedMeeting started = startMeeting(database(), instant(0), CaptureMode::micAndSystem);
  const StartedMeeting other = startMeeting(database(), instant(0));
  // The chunks are added late, system, mic, the reverse of the order expected below, so insertion
  // order cannot pass for timeline order.
  const AudioChunkRecord late = addChunk(database(), started, 1, 30, 30, Track::mic);
  const AudioChunkRecord system = addChunk(database(), started, 0, 0, 30, Track::system);
  const AudioChunkRecord mic = addChunk(database(), started, 0, 0, 30, Track::mic);
  const AudioChunkRecord deletedChunk = addChunk(database(), started, 2, 60);
  const AudioChunkRecord elsewhere = addChunk(database(), other, 0, 0);
  database().write([&](Transaction& tx) {
    insertSegmentOn(tx, "S-LATE", late, Track::mic, 30000);
    // Its id sorts before the microphone's: at the same start the track decides.
    insertSegmentOn(tx, "S-0-SYSTEM", system, Track::system, 0);
    // Same start and same track, B written before A: the id is the last key, so A must come out
    // first.
    insertSegmentOn(tx, "S-MIC-B", mic, Track::mic, 0);
    insertSegmentOn(tx, "S-MIC-A", mic, Track::mic, 0);
    // At 500 ms it would fall between the segments at 0 and the one at 30000 if deletion were
    // ignored.
    insertSegmentOn(tx, "S-DELETED", mic, Track::mic, 500);
    insertSegmentOn(tx, "S-ELSEWHERE", elsewhere, Track::mic, 0);
    // B is again written before A at the same offset, so the id has to break the tie. The deleted
    // mark at 1000 ms would head the list if it came through.
    insertMark(tx, "I-B", started.id(), 20000);
    insertMark(tx, "I-A", started.id(), 20000);
    insertMark(tx, "I-EARLY", started.id(), 5000);
    insertMark(tx, "I-DELETED", started.id(), 1000);
    insertMark(tx, "I-ELSEWHERE", other.id(), 1000);
  });
  markRowDeleted(database(), "segment", "S-DELETED");
  markRowDeleted(database(), "meetingInterruption", "I-DELETED");
  // The snapshot shows the live rows only, chunks included: a deleted chunk is never
  // transcribed, so it must not stand for missing transcript or hold notes back.
  markRowDeleted(database(), "audioChunk", deletedChunk.id);

  const std::optional<MeetingSnapshot> snapshot = database().fetchMeetingSnapshot(started.id());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->meeting, *database().fetchMeeting(started.id()));
  // By start, then track, then id: the two microphone segments at 0 as A and B, the system one at
  // 0, then the one at 30000. Sorting by id right after the start would put S-0-SYSTEM first.
  EXPECT_EQ(texts(*snapshot), (QStringList{"S-MIC-A", "S-MIC-B", "S-0-SYSTEM", "S-LATE"}));
  EXPECT_EQ(idsOf(snapshot->chunks), (QStringList{mic.id, system.id, late.id}));
  EXPECT_EQ(idsOf(snapshot->interruptions), (QStringList{"I-EARLY", "I-A", "I-B"}));
  // The separate read of marks must agree with the snapshot on order and on leaving out deleted
  // rows.
  EXPECT_EQ(idsOf(database().fetchMeetingInterruptions(started.id())),
            (QStringList{"I-EARLY", "I-A", "I-B"}));

  // A live meeting with no rows gives a snapshot with empty lists, not an empty optional; the
  // empty optional is for a deleted or unknown meeting.
  const StartedMeeting bare = startMeeting(database(), instant(0));
  EXPECT_EQ(database().fetchMeetingSnapshot(bare.id()), MeetingSnapshot{.meeting = bare.meeting});
}

// What the meeting page sees while a meeting is transcribed and then deleted.
TEST_F(MeetingReadsTest, ASnapshotStreamFollowsEachCompletionInOrderAndEndsInNothing) {
  const StartedMeeting started = startMeeting(database(), instant(0));
  const QList<AudioChunkRecord> chunks{addChunk(database(), started, 0, 0),
                                       addChunk(database(), started, 1, 30),
                                       addChunk(database(), started, 2, 60)};
  // Opened after the chunks are added, so its first value already holds all three and their own
  // commits bring no values to skip.
  ChangeStream<std::optional<MeetingSnapshot>> stream =
      database().observeMeetingSnapshot(started.id());
  // Two layers of optional: the outer one is empty when the stream has no further value, the inner
  // one when there is no live meeting to show.
  const std::optional<std::optional<MeetingSnapshot>> first = nextValue(stream);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(statuses(**first), (QStringList{"pending", "pending", "pending"}));

  // Each completion is two commits: the claim, then the chunk with its segment.
  const QStringList words{"第一段", "第二段", "第三段"};
  // All three completions are committed before another value is taken. The stream must therefore
  // keep one snapshot for each commit, showing the state at that commit, and may not merge them
  // into the latest.
  for (int i = 0; i < 3; ++i)
    transcribe(chunks[i], words[i], instant(100 + i));
  QList<MeetingSnapshot> seen;
  for (int i = 0; i < 6; ++i) {
    const std::optional<std::optional<MeetingSnapshot>> next = nextValue(stream);
    ASSERT_TRUE(next && *next) << i;
    seen << **next;
  }
  // Completion i gives values 2i and 2i + 1: the claim at 0, 2 and 4, the finished chunk at 1, 3
  // and 5. A finished chunk and its text arrive in the same value.
  EXPECT_EQ(statuses(seen[0]), (QStringList{"transcribing", "pending", "pending"}));
  EXPECT_EQ(statuses(seen[1]), (QStringList{"done", "pending", "pending"}));
  EXPECT_EQ(texts(seen[1]), QStringList{"第一段"});
  EXPECT_EQ(statuses(seen[3]), (QStringList{"done", "done", "pending"}));
  EXPECT_EQ(texts(seen[3]), (QStringList{"第一段", "第二段"}));
  EXPECT_EQ(statuses(seen[5]), (QStringList{"done", "done", "done"}));
  EXPECT_EQ(texts(seen[5]), (QStringList{"第一段", "第二段", "第三段"}));
  EXPECT_EQ(seen[5], *database().fetchMeetingSnapshot(started.id()));

  database().addMeetingInterruption(started.id(), 90s, 3s, InterruptionReason::manualPause,
                                    instant(110));
  const std::optional<std::optional<MeetingSnapshot>> marked = nextValue(stream);
  ASSERT_TRUE(marked && *marked);
  EXPECT_EQ((*marked)->interruptions.size(), 1);

  finishAndDelete(started.id());
  // Marking it finishing is one more commit; the deletion's value is the empty one.
  const std::optional<std::optional<MeetingSnapshot>> finishing = nextValue(stream);
  ASSERT_TRUE(finishing && *finishing);
  EXPECT_EQ((*finishing)->meeting.status, MeetingStatus::finishing);
  // The deletion arrives as a value whose inner optional is empty, so a page can tell "meeting
  // gone" from a stream that has ended.
  const std::optional<std::optional<MeetingSnapshot>> afterDeletion = nextValue(stream);
  ASSERT_TRUE(afterDeletion);
  EXPECT_EQ(*afterDeletion, std::nullopt);
}

TEST_F(MeetingReadsTest, TheMeetingListStreamFollowsCreationRenamingAndDeletion) {
  // Opened before there is a meeting, so the first value is the empty list; each later step is
  // matched with one value per commit.
  ChangeStream<QList<MeetingRecord>> stream = database().observeMeetings();
  EXPECT_EQ(nextValue(stream), QList<MeetingRecord>());

  const MeetingRecord created =
      database().createMeeting({.title = "周会", .projectID = "project-uncategorized"}, instant(0));
  EXPECT_EQ(nextValue(stream), QList<MeetingRecord>{created});
  database().renameMeeting(created.id, "周会（改）", MeetingTitleSource::manual, instant(10));
  const std::optional<QList<MeetingRecord>> renamed = nextValue(stream);
  ASSERT_TRUE(renamed && renamed->size() == 1);
  EXPECT_EQ(renamed->front().title, "周会（改）");
  // A finishing meeting is still listed; it leaves the list with the second commit, the deletion.
  finishAndDelete(created.id);
  EXPECT_EQ(nextValue(stream)->front().status, MeetingStatus::finishing);
  EXPECT_EQ(nextValue(stream), QList<MeetingRecord>());
}

TEST_F(MeetingReadsTest, AMarkThatDoesNotDecodeFailsTheSnapshotReadAndEndsItsStream) {
  const StartedMeeting started = startMeeting(database(), instant(0));
  ChangeStream<std::optional<MeetingSnapshot>> stream =
      database().observeMeetingSnapshot(started.id());
  // Takes the value from before the bad row, so that the next one asked for belongs to the commit
  // below.
  ASSERT_TRUE(nextValue(stream));
  // A reason written as its case name instead of its stored text.
  database().write([&](Transaction& tx) {
    // Insert and update share one transaction. In two, the stream would first deliver a snapshot
    // with the readable reason 'system', and the throw expected below would come one value later.
    insertMark(tx, "I-BAD", started.id(), 1000);
    tx.execute("UPDATE meetingInterruption SET reason = 'otherAudioApp' WHERE id = 'I-BAD'");
  });
  EXPECT_THROW(database().fetchMeetingSnapshot(started.id()), RecordError);
  // The failed read reaches the consumer as an exception in place of a value. After it the stream
  // is over and yields nothing, so a consumer that wants more has to open a new one.
  EXPECT_THROW(nextValue(stream), RecordError);
  EXPECT_EQ(nextValue(stream), std::nullopt);
}

// A long list is read in slices side by side, and still comes out as one read gives it:
// every live meeting once, latest start first, meetings with equal starts in the same order,
// however the starts and the deleted rows fall across the slices.
TEST_F(MeetingReadsTest, ALongMeetingListComesOutAsOneReadGivesIt) {
  struct Case {
    const char* name;
    int meetings;
    std::function<int(int)> startMinute; // of meeting n
    std::function<bool(int)> deleted;
  };
  const auto none = [](int) { return false; };
  // With n / 7 over 3001 meetings the last group holds five, n = 2996 to 3000, so groups and
  // slices do not line up. With n / 900 over 4000 there are four groups of 900 and one of 400. The
  // deleted run takes n = 900 to 3099, leaving 1800 live. With every odd n deleted and starts
  // shared by three, the groups keep two and one live meetings in turn.
  const Case cases[] = {
      {"every start its own", 3000, [](int n) { return n; }, none},
      {"all at one start", 2500, [](int) { return 7; }, none},
      {"starts shared by seven, across every cut", 3001, [](int n) { return n / 7; }, none},
      {"starts shared by hundreds", 4000, [](int n) { return n / 900; }, none},
      {"a long deleted run, slices left empty", 4000, [](int n) { return n; },
       [](int n) { return n >= 900 && n < 3100; }},
      {"every other one deleted, starts shared", 2600, [](int n) { return n / 3; },
       [](int n) { return n % 2 == 1; }},
      {"short, one read", 40, [](int n) { return n % 5; }, none},
  };
  const QDateTime first(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database().write([&](Transaction& tx) {
      // Clears the previous case in the same transaction that fills this one, so the cases do not
      // mix and ids can be used again.
      tx.execute("DELETE FROM meeting");
      // 7919 shares no factor with 100000, so ids stay distinct for n below 100000. They wrap,
      // though: n = 12 gives M95028 and n = 13 gives M02947, which sorts before it.
      for (int n = 0; n < c.meetings; ++n) {
        // Ids out of start order, so the table's order is not the list's.
        const QString id = QStringLiteral("M%1").arg((n * 7919) % 100000, 5, 10, QLatin1Char('0'));
        insertMeeting(tx, id, QStringLiteral("会议 %1").arg(n),
                      storedDateText(first.addSecs(60 * c.startMinute(n))));
        if (c.deleted(n))
          tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = ?", someInstant, id);
      }
    });
    // The reference is a single query with the start as its one sort key. The order among equal
    // starts is taken from this result, not worked out here, so a sliced read has to reproduce it
    // exactly.
    const QList<MeetingRecord> oneRead = database().read([](Transaction& tx) {
      return fetchRecordsWhere<MeetingRecord>(
          tx, QStringLiteral("deletedAt IS NULL ORDER BY startedAt DESC"));
    });
    // Two empty lists would be equal and prove nothing.
    ASSERT_FALSE(oneRead.isEmpty());
    EXPECT_EQ(database().fetchMeetings(), oneRead);
    // A new stream for each case; its first value has to match the same reference as the direct
    // read.
    ChangeStream<QList<MeetingRecord>> stream = database().observeMeetings();
    EXPECT_EQ(nextValue(stream), oneRead);
  }
}
