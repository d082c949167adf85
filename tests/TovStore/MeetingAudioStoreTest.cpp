/*
 * Tests how the store reports the audio a meeting still has, the facts its retention rests on, and
 * the marks that record a file as gone. The tests insert rows directly in a write transaction,
 * then call the store through m_database and compare whole values or lists of ids. Two kinds of
 * mark run through them: purgedAt on a recording and audioDeletedAt on a chunk say that the file
 * is gone while the row stays, whereas deletedAt takes the row itself out of these listings.
 */
#include "StoreTestSupport.h"

#include "TovStore/Values/MeetingAudio.h"

#include <future>
#include <thread>

using namespace tov;
using namespace tov::test;

namespace {

// Ten minutes past the fixture's instant, so a time written by a mark cannot be confused with the
// time the rows were inserted with.
const QDateTime later = fixtureInstant().addSecs(600);

// addMeeting and factsOf both put the end 3600 seconds after the start. They have to change
// together, or the comparisons of whole MeetingAudio values fail.
class MeetingAudioStore : public StoreTest {
protected:
  // A meeting with the given status, started at `startedAt` and ended an hour later.
  void addMeeting(Transaction& tx, const QString& id, const QString& status,
                  const QString& startedAt = someInstant) {
    insertMeeting(tx, id, id, startedAt);
    // The parsed start is dereferenced unchecked, so callers must pass text in the stored format:
    // "2025-03-09 09:00:00.000" gives an end at 10:00 that day.
    tx.execute("UPDATE meeting SET status = ?, endedAt = ? WHERE id = ?", status,
               storedDateText(dateFromStoredText(startedAt)->addSecs(3600)), id);
  }

  // The baseline is a stopped meeting without audio or note; a test flips just the fields its own
  // rows change. allChunksDone starts true because a meeting without chunks has none to wait for.
  [[nodiscard]] MeetingAudioFacts factsOf(const QString& startedAt = someInstant) const {
    const QDateTime start = *dateFromStoredText(startedAt);
    return {.isRecording = false, .allChunksDone = true, .hasCurrentNote = false,
            .hasLiveRecording = false, .startedAt = start, .endedAt = start.addSecs(3600)};
  }
};

} // namespace

TEST_F(MeetingAudioStore, GathersWhatAudioIsLeftAndTheFactsOfRetention) {
  // The durations are picked so that a row counted by mistake shows up in recordedMs. The purged
  // recording's 90000 must win over the chunks' 30000 and 60000, while the deleted chunk's 120000
  // and the deleted recording's 150000 are larger and must be ignored.
  RecordingRecord purgedLong = recordingRow("R-PURGED", "M-MIXED");
  purgedLong.durationMs = 90000;
  purgedLong.purgedAt = fixtureInstant();
  RecordingRecord live = recordingRow("R-LIVE", "M-MIXED");
  AudioChunkRecord done = chunkRow("C-DONE", "M-MIXED", "R-LIVE", 30000);
  AudioChunkRecord pendingGone = chunkRow("C-GONE", "M-MIXED", "R-LIVE", 60000);
  // Still pending, so it would turn allChunksDone false if the missing file did not settle it.
  pendingGone.status = ChunkStatus::pending;
  pendingGone.audioDeletedAt = fixtureInstant();
  AudioChunkRecord deletedRow = chunkRow("C-DELETED", "M-MIXED", "R-LIVE", 120000);
  deletedRow.deletedAt = fixtureInstant();
  // A failed status on a deleted row gives a second way to notice it being counted: allChunksDone
  // would become false.
  deletedRow.status = ChunkStatus::failed;
  RecordingRecord deletedRecording = recordingRow("R-DELETED", "M-MIXED");
  deletedRecording.deletedAt = fixtureInstant();
  deletedRecording.durationMs = 150000;
  AudioChunkRecord failed = chunkRow("C-FAILED", "M-FAILED", "R-FAILED", 45000);
  failed.status = ChunkStatus::failed;

  m_database->write([&](Transaction& tx) {
    addMeeting(tx, "M-EMPTY", "completed");
    addMeeting(tx, "M-MIXED", "finishing");
    for (const RecordingRecord& recording : {purgedLong, live, deletedRecording})
      insertRecord(tx, recording);
    for (const AudioChunkRecord& chunk : {done, pendingGone, deletedRow})
      insertRecord(tx, chunk);
    insertNoteVersion(tx, "N-MIXED", "M-MIXED", "纪要", true);
    addMeeting(tx, "M-FAILED", "interrupted");
    insertRecord(tx, recordingRow("R-FAILED", "M-FAILED"));
    insertRecord(tx, failed);
    insertNoteVersion(tx, "N-OLD", "M-FAILED", "旧纪要", false);
    insertNoteVersion(tx, "N-GONE", "M-FAILED", "删掉的纪要", true, someInstant);
    addMeeting(tx, "M-REC", "recording");
    addMeeting(tx, "M-DELETED", "completed");
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M-DELETED'", someInstant);
  });

  // No file at all: nothing blocks on chunks, and nothing is recorded.
  EXPECT_EQ(m_database->fetchMeetingAudio("M-EMPTY"),
            (MeetingAudio{.meetingID = "M-EMPTY", .facts = factsOf()}));

  // A chunk whose file is gone counts as done and is not listed; the purged recording's
  // duration is the longest; deleted rows play no part.
  MeetingAudioFacts mixedFacts = factsOf();
  // The stored status is "finishing", not "recording": the fact stays true until the meeting has
  // left both states. The completed and interrupted meetings here expect false.
  mixedFacts.isRecording = true;
  mixedFacts.hasCurrentNote = true;
  mixedFacts.hasLiveRecording = true;
  EXPECT_EQ(m_database->fetchMeetingAudio("M-MIXED"),
            (MeetingAudio{.meetingID = "M-MIXED",
                          .facts = mixedFacts,
                          .liveRecordings = {live},
                          .undeletedChunks = {done},
                          .recordedMs = 90000}));

  // A failed chunk that still has its file is not done; a note that is not current, or is
  // deleted, is no current note.
  MeetingAudioFacts failedFacts = factsOf();
  failedFacts.allChunksDone = false;
  failedFacts.hasLiveRecording = true;
  // The 45000 is the figure given to the failed chunk, so a chunk contributes to recordedMs
  // whether or not its transcription succeeded.
  EXPECT_EQ(m_database->fetchMeetingAudio("M-FAILED"),
            (MeetingAudio{.meetingID = "M-FAILED",
                          .facts = failedFacts,
                          .liveRecordings = {recordingRow("R-FAILED", "M-FAILED")},
                          .undeletedChunks = {failed},
                          .recordedMs = 45000}));

  EXPECT_TRUE(m_database->fetchMeetingAudio("M-REC")->facts.isRecording);
  // A deleted meeting and an unknown id give the same empty answer, so a caller cannot tell them
  // apart here.
  EXPECT_EQ(m_database->fetchMeetingAudio("M-DELETED"), std::nullopt);
  EXPECT_EQ(m_database->fetchMeetingAudio("NO-SUCH"), std::nullopt);
}

TEST_F(MeetingAudioStore, ListsMeetingsHoldingAudioUntilTheirFilesAreMarked) {
  m_database->write([&](Transaction& tx) {
    // The latest meeting is inserted first, so a list in insertion order would not pass the checks
    // on order by start time below.
    addMeeting(tx, "M-LATE", "completed", "2025-03-09 09:00:00.000");
    insertRecord(tx, recordingRow("R-LATE", "M-LATE"));
    addMeeting(tx, "M-EARLY", "completed", "2025-03-01 09:00:00.000");
    insertRecord(tx, recordingRow("R-EARLY", "M-EARLY"));
    insertRecord(tx, chunkRow("C-EARLY-1", "M-EARLY", "R-EARLY", 30000));
    insertRecord(tx, chunkRow("C-EARLY-2", "M-EARLY", "R-EARLY", 60000));
    addMeeting(tx, "M-CHUNK-ONLY", "completed", "2025-03-05 09:00:00.000");
    insertRecord(tx, recordingRow("R-GONE", "M-CHUNK-ONLY"));
    // With its only recording purged, this meeting is held in the list by its one chunk file
    // alone.
    tx.execute("UPDATE recording SET purgedAt = ? WHERE id = 'R-GONE'", someInstant);
    insertRecord(tx, chunkRow("C-ONLY", "M-CHUNK-ONLY", "R-GONE", 30000));
    // Not holding audio: no files, deleted rows only, or a deleted meeting.
    addMeeting(tx, "M-NOTHING", "completed", "2025-03-02 09:00:00.000");
    addMeeting(tx, "M-DELETED-ROWS", "completed", "2025-03-03 09:00:00.000");
    AudioChunkRecord deletedChunk = chunkRow("C-DELETED", "M-DELETED-ROWS", "R-DELETED", 30000);
    deletedChunk.deletedAt = fixtureInstant();
    RecordingRecord deletedRecording = recordingRow("R-DELETED", "M-DELETED-ROWS");
    deletedRecording.deletedAt = fixtureInstant();
    insertRecord(tx, deletedRecording);
    insertRecord(tx, deletedChunk);
    addMeeting(tx, "M-DELETED", "completed", "2025-03-04 09:00:00.000");
    insertRecord(tx, recordingRow("R-OF-DELETED", "M-DELETED"));
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'M-DELETED'", someInstant);
  });
  // Both lambdas query afresh on each call, so the same check can be repeated after every mark.
  const auto holding = [&] {
    QStringList ids;
    for (const MeetingAudio& audio : m_database->fetchMeetingsHoldingAudio())
      ids << audio.meetingID;
    return ids;
  };
  const auto holdingChunkFiles = [&] {
    QStringList ids;
    for (const MeetingAudio& audio : m_database->fetchMeetingsHoldingChunkFiles())
      ids << audio.meetingID;
    return ids;
  };
  // By start the order is 1, 5 and 9 March. M-LATE has a recording but no chunk, so it is missing
  // from the second list.
  EXPECT_EQ(holding(), (QStringList{"M-EARLY", "M-CHUNK-ONLY", "M-LATE"}));
  EXPECT_EQ(holdingChunkFiles(), (QStringList{"M-EARLY", "M-CHUNK-ONLY"}));
  EXPECT_EQ(m_database->fetchMeetingsHoldingChunkFiles().front(),
            m_database->fetchMeetingAudio("M-EARLY"));
  const QList<MeetingAudio> listed = m_database->fetchMeetingsHoldingAudio();
  EXPECT_EQ(listed[0], m_database->fetchMeetingAudio("M-EARLY"));
  EXPECT_EQ(listed[1].undeletedChunks.size(), 1);
  EXPECT_TRUE(m_database->hasPurgedRecording("M-CHUNK-ONLY"));
  EXPECT_FALSE(m_database->hasPurgedRecording("M-EARLY"));

  // The unknown id is passed over and the two real chunks are still marked. M-EARLY then leaves
  // the chunk list but stays in the wider one, since its recording still has a file.
  m_database->markChunkAudioDeleted({"C-EARLY-1", "C-EARLY-2", "NO-SUCH"}, later);
  EXPECT_EQ(holding(), (QStringList{"M-EARLY", "M-CHUNK-ONLY", "M-LATE"}));
  EXPECT_EQ(holdingChunkFiles(), (QStringList{"M-CHUNK-ONLY"}));
  m_database->markRecordingsPurged({"R-EARLY"}, later);
  EXPECT_EQ(holding(), (QStringList{"M-CHUNK-ONLY", "M-LATE"}));
  EXPECT_TRUE(m_database->hasPurgedRecording("M-EARLY"));

  // The deleted meeting's recording is marked too; the answer ignores the meeting row.
  m_database->markRecordingsPurged({"R-OF-DELETED"}, later);
  EXPECT_TRUE(m_database->hasPurgedRecording("M-DELETED"));
  // Its recording has deletedAt but no purgedAt, and a deleted row alone is no evidence of a
  // purge.
  EXPECT_FALSE(m_database->hasPurgedRecording("M-DELETED-ROWS"));
}

// The start-up passes ask which meeting folders belong to deleted meetings, and which
// meetings a chunk file without a row may still belong to.
TEST_F(MeetingAudioStore, NamesDeletedMeetingsAndStoppedOnesKeepingARecording) {
  struct Meeting {
    const char* id;
    const char* status;
    bool recordingPurged = false;
    bool deleted = false;
  };
  const Meeting meetings[] = {{"M-STOPPED", "completed"},
                              {"M-FINISHING", "finishing"},
                              {"M-RECORDING", "recording"},
                              {"M-PURGED", "completed", true},
                              {"M-DELETED", "completed", false, true}};
  m_database->write([&](Transaction& tx) {
    int day = 0;
    for (const Meeting& m : meetings) {
      const QString id = QString::fromLatin1(m.id);
      // Start days run from 1 to 5 March in array order. The literal zero in the pattern limits
      // the array to nine entries, since a tenth would give day "010".
      addMeeting(tx, id, QString::fromLatin1(m.status),
                 QStringLiteral("2025-03-0%1 09:00:00.000").arg(++day));
      RecordingRecord recording = recordingRow("R-" + id, id);
      if (m.recordingPurged)
        recording.purgedAt = fixtureInstant();
      insertRecord(tx, recording);
      if (m.deleted)
        tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = ?", someInstant, id);
    }
  });
  // M-FINISHING comes before M-STOPPED although it started a day later, so this list is not in
  // ascending order of start. The others drop out for still recording, for a purged recording and
  // for being deleted.
  EXPECT_EQ(m_database->fetchStoppedMeetingIDsHoldingRecordings(),
            (QStringList{"M-FINISHING", "M-STOPPED"}));
  // The answer is the deleted subset of the ids asked about; live and unknown ids are left out
  // without an error.
  EXPECT_EQ(m_database->fetchDeletedMeetingIDs({"M-STOPPED", "M-DELETED", "NO-SUCH", "M-PURGED"}),
            QStringList{"M-DELETED"});
  EXPECT_EQ(m_database->fetchDeletedMeetingIDs({}), QStringList());
}

TEST_F(MeetingAudioStore, MarkingSetsTheTimeAgainEachTime) {
  m_database->write([&](Transaction& tx) {
    addMeeting(tx, "M", "completed");
    insertRecord(tx, recordingRow("R", "M"));
    insertRecord(tx, chunkRow("C", "M", "R", 30000));
    insertRecord(tx, chunkRow("C-OTHER", "M", "R", 60000));
  });
  // Marking C twice a second apart shows that the later time replaces the earlier one. Naming R
  // twice in one call shows that a duplicate id does no harm.
  m_database->markChunkAudioDeleted({"C"}, later);
  m_database->markChunkAudioDeleted({"C"}, later.addSecs(1));
  m_database->markRecordingsPurged({"R", "R"}, later);
  m_database->read([&](Transaction& tx) {
    const QString second = storedDateText(later.addSecs(1));
    const QString first = storedDateText(later);
    // Marks move updatedAt along with their own column, and the chunk that was not named keeps
    // both values.
    EXPECT_EQ(rowTexts(tx, "SELECT id, audioDeletedAt, updatedAt FROM audioChunk ORDER BY id"),
              (QStringList{"C|" + second + "|" + second, "C-OTHER|NULL|" + someInstant}));
    EXPECT_EQ(rowTexts(tx, "SELECT id, purgedAt, updatedAt FROM recording"),
              QStringList{"R|" + first + "|" + first});
  });
}

// While another connection holds the write lock, a write would wait and then fail as busy:
// marking nothing must not try.
TEST_F(MeetingAudioStore, MarkingNothingOpensNoTransaction) {
  const auto other = m_folder.open();
  // Two promises fix the order between the threads: `locked` tells the test that the lock is held,
  // and `release` lets the holder finish its transaction.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    other->write([&](Transaction& tx) {
      // Leaves the data as it was, yet as an UPDATE it still needs the write lock.
      tx.execute("UPDATE project SET note = note");
      locked.set_value();
      // Waiting inside the callback keeps the transaction, and so the lock, open during the calls
      // under test.
      release.get_future().wait();
    });
  });
  locked.get_future().wait();
  // These checks catch an exception and go on, so the release and join below are still reached.
  // Leaving the test with the thread unjoined would terminate the whole process.
  EXPECT_NO_THROW(m_database->markChunkAudioDeleted({}, later));
  EXPECT_NO_THROW(m_database->markRecordingsPurged({}, later));
  // Must come before join, because the holder waits for this value and join would otherwise never
  // return.
  release.set_value();
  holder.join();
}
