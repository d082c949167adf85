/*
 * Checks how a finished recording brought in from outside becomes a meeting that the transcription
 * queue can work on. Each test builds a draft with draftWithChunks, changes the fields it cares
 * about, passes it to createImportedMeeting and reads the result back through the store's fetches
 * or plain SQL. The cases run from a normal import, through odd but accepted chunk times and
 * replaced projects, to inserts that fail halfway and ids or paths that are refused. The failure
 * tests compare allRows before and after, so a row left behind by a half-finished import shows up.
 */
#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Values/ImportedMeetingDraft.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Errors/MeetingStoreError.h"

using namespace tov;
using namespace tov::test;

namespace {

// An upper-case UUID without braces, the form the import accepts; the refusal test derives its bad
// ids from it by lower-casing it or adding braces.
const QString meetingID = QStringLiteral("0B5E1C7A-3D2F-4E8B-9A61-7C4D2E8F1A3B");

// Builds a 90.5 second draft cut into 30 second chunks. The id goes into the file paths alone,
// because a draft has no meeting id of its own; the caller passes that separately and may pass a
// different one. Four chunks cover the duration exactly. With a fifth, the start of 120,000 ms
// would lie after the capped end of 90,500 ms.
ImportedMeetingDraft draftWithChunks(const QString& id, int chunkCount) {
  ImportedMeetingDraft draft{.title = "访谈录音",
                             .startedAt = instant(0),
                             .durationMs = 90'500,
                             .providerConfigID = "CONFIG-ASR",
                             .outlineEnabled = true,
                             .projectID = "project-uncategorized",
                             .useLibrary = true,
                             .recordingRelativePath = "meetings/" + id + "/mic.caf",
                             .sampleRate = 44100,
                             .channelCount = 2,
                             .chunks = {}};
  for (int i = 0; i < chunkCount; ++i) {
    // The cap matters for the last chunk: i = 3 starts at 90,000 and would end at 120,000, but is
    // cut to 90,500, which leaves half a second.
    draft.chunks.append({.index = i,
                         .startMs = 30'000 * i,
                         .endMs = std::min(30'000 * (i + 1), 90'500),
                         .relativePath = QStringLiteral("meetings/%1/mic-%2.wav").arg(id).arg(i)});
  }
  return draft;
}

class ImportedMeetingTest : public StoreTest {
protected:
  // Every row of the tables an import writes, as text.
  QStringList allRows() {
    // UNION ALL keeps duplicates, so a row written twice is noticed, and sorting by both columns
    // makes two results comparable whatever the insert order. Recordings and chunks appear by
    // path, so drafts built for different ids give different rows.
    return database().read([](Transaction& tx) {
      return rowTexts(tx, "SELECT 'meeting', id FROM meeting UNION ALL "
                          "SELECT 'recording', relativePath FROM recording UNION ALL "
                          "SELECT 'chunk', relativePath FROM audioChunk ORDER BY 1, 2");
    });
  }
};

} // namespace

TEST_F(ImportedMeetingTest, StoresTheMeetingItsRecordingAndPendingChunksReadyForTranscription) {
  // Four chunks are the number that covers the whole 90.5 seconds, which the queue check at the
  // end relies on.
  const ImportedMeetingDraft draft = draftWithChunks(meetingID, 4);
  // The import time, 200, differs from the recording's start, 0, so a mix-up of creation time and
  // start time would fail the comparison below.
  const MeetingRecord meeting = database().createImportedMeeting(meetingID, draft, instant(200));
  // The end is the start plus the duration: instant(0) and 90,500 ms give instant(90.5). The
  // status is already finishing, since there is nothing left to record, and that is what lets the
  // meeting be completed once its chunks are done.
  EXPECT_EQ(meeting, (MeetingRecord{.id = meetingID,
                                    .createdAt = instant(200),
                                    .updatedAt = instant(200),
                                    .deletedAt = std::nullopt,
                                    .deviceID = "DEVICE-TEST",
                                    .title = "访谈录音",
                                    .startedAt = instant(0),
                                    .endedAt = instant(90.5),
                                    .captureMode = CaptureMode::micOnly,
                                    .status = MeetingStatus::finishing,
                                    .providerConfigID = "CONFIG-ASR",
                                    .outlineEnabled = true,
                                    .projectID = "project-uncategorized",
                                    .useLibrary = true,
                                    .source = MeetingSource::import,
                                    .titleSource = MeetingTitleSource::imported}));

  // Reading the meeting back proves that the returned record equals the stored row and was not
  // just assembled from the draft.
  const std::optional<MeetingSnapshot> snapshot = database().fetchMeetingSnapshot(meetingID);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->meeting, meeting);
  // value(0) gives a default record when no row matches, so a lost recording fails the comparisons
  // below and does not index an empty list.
  const RecordingRecord recording = database().read([](Transaction& tx) {
    return fetchRecordsWhere<RecordingRecord>(tx, "meetingID = ?", meetingID).value(0);
  });
  EXPECT_TRUE(isRecordID(recording.id));
  // The id is generated during the import, so it is checked for its form and then copied into the
  // expected record; every other field is compared with a fixed value.
  EXPECT_EQ(recording, (RecordingRecord{.id = recording.id,
                                        .createdAt = instant(200),
                                        .updatedAt = instant(200),
                                        .deletedAt = std::nullopt,
                                        .deviceID = "DEVICE-TEST",
                                        .meetingID = meetingID,
                                        .track = Track::mic,
                                        .relativePath = draft.recordingRelativePath,
                                        .sampleRate = 44100,
                                        .channelCount = 2,
                                        .durationMs = 90'500,
                                        .purgedAt = std::nullopt}));
  // This has to stop the test on a mismatch, because the loop uses the draft's positions to index
  // the stored chunks.
  ASSERT_EQ(snapshot->chunks.size(), draft.chunks.size());
  for (qsizetype i = 0; i < draft.chunks.size(); ++i) {
    SCOPED_TRACE(i);
    const AudioChunkRecord& chunk = snapshot->chunks[i];
    EXPECT_TRUE(isRecordID(chunk.id));
    // Each chunk must point to the recording row read above, start as pending with no attempts,
    // and carry the draft's index, times and path unchanged.
    EXPECT_EQ(chunk, (AudioChunkRecord{.id = chunk.id,
                                       .createdAt = instant(200),
                                       .updatedAt = instant(200),
                                       .deletedAt = std::nullopt,
                                       .deviceID = "DEVICE-TEST",
                                       .meetingID = meetingID,
                                       .recordingID = recording.id,
                                       .track = Track::mic,
                                       .index = draft.chunks[i].index,
                                       .startMs = draft.chunks[i].startMs,
                                       .endMs = draft.chunks[i].endMs,
                                       .relativePath = draft.chunks[i].relativePath,
                                       .status = ChunkStatus::pending,
                                       .attempts = 0,
                                       .lastErrorCategory = std::nullopt,
                                       .lastErrorMessage = std::nullopt,
                                       .audioDeletedAt = std::nullopt}));
  }

  // From here the queue treats it like a stopped recording.
  EXPECT_EQ(database().pendingTranscriptionSeconds(), 90.5);
  // The pending seconds were 30 + 30 + 30 + 0.5. The limit of 4 claims all chunks at once, and
  // each must be completed before completeFinishedMeetings returns the meeting's id.
  for (const AudioChunkRecord& chunk : database().claimPendingChunks(4, instant(300)))
    ASSERT_TRUE(database().completeChunk(chunk.id, std::nullopt, instant(301)));
  EXPECT_EQ(database().completeFinishedMeetings(instant(302)), QStringList{meetingID});
}

TEST_F(ImportedMeetingTest, KeepsChunkDraftsAsGivenAndTimesTheEndFromTheDuration) {
  struct Case {
    const char* name;
    std::int64_t durationMs;
    QList<ImportedChunkDraft> chunks;
    QDateTime endedAt;
  };
  // Nothing but the project is checked: odd indexes and times are stored unchanged.
  const QList<ImportedChunkDraft> odd{
      {.index = 7, .startMs = 500, .endMs = 400, .relativePath = "b.wav"},
      {.index = 2, .startMs = 0, .endMs = 0, .relativePath = "a.wav"}};
  // The end comes from durationMs and not from the chunks: 1,250 ms gives instant(1.25) although
  // the odd chunks end at 400 and 0. An empty chunk list and a zero duration are both accepted.
  for (const Case& c :
       {Case{"no chunks", 60'000, {}, instant(60)}, Case{"no audio", 0, {}, instant(0)},
        Case{"chunks out of order", 1'250, odd, instant(1.25)}}) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so each needs its own meeting id.
    const QString id = newRecordID();
    ImportedMeetingDraft draft = draftWithChunks(id, 0);
    draft.durationMs = c.durationMs;
    draft.chunks = c.chunks;
    EXPECT_EQ(database().createImportedMeeting(id, draft, instant(200)).endedAt, c.endedAt);
    // Ordering by rowid returns the chunks in the order they were inserted, so the odd list must
    // come back as index 7, then 2. The column name index is an SQL keyword and has to be quoted.
    const QStringList stored = database().read([&](Transaction& tx) {
      return rowTexts(tx,
                      "SELECT \"index\", startMs, endMs, relativePath, track FROM audioChunk "
                      "WHERE meetingID = ? ORDER BY rowid",
                      id);
    });
    // Builds the text that rowTexts gives for each row, such as 7|500|400|b.wav|mic for the first
    // odd chunk.
    QStringList expected;
    for (const ImportedChunkDraft& chunk : c.chunks)
      expected << QStringLiteral("%1|%2|%3|%4|mic")
                      .arg(chunk.index)
                      .arg(chunk.startMs)
                      .arg(chunk.endMs)
                      .arg(chunk.relativePath);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(database().fetchMeeting(id)->endedAt, c.endedAt);
  }
}

TEST_F(ImportedMeetingTest, AMissingOrDeletedProjectGivesTheSystemProject) {
  const ProjectRecord kept = database().createProject("客户访谈", "", instant(0));
  const ProjectRecord deleted = database().createProject("旧项目", "", instant(0));
  // The deletion comes before the imports, so the draft names a project that exists as a row but
  // is no longer alive.
  database().deleteProject(deleted.id, instant(1));
  struct Case {
    const char* name;
    QString projectID;
    QString stored;
  };
  for (const Case& c :
       {Case{"live", kept.id, kept.id}, Case{"deleted", deleted.id, "project-uncategorized"},
        Case{"unknown", "NO-SUCH-PROJECT", "project-uncategorized"}}) {
    SCOPED_TRACE(c.name);
    const QString id = newRecordID();
    ImportedMeetingDraft draft = draftWithChunks(id, 1);
    draft.projectID = c.projectID;
    // Checks the returned record and then the stored row, since the replacement project has to
    // reach both.
    EXPECT_EQ(database().createImportedMeeting(id, draft, instant(200)).projectID, c.stored);
    EXPECT_EQ(database().fetchMeeting(id)->projectID, c.stored);
  }
}

// The meeting, its recording and its chunks go in together or not at all.
TEST_F(ImportedMeetingTest, AFailingInsertStoresNothing) {
  // Takes the meeting id, so that the next import with the same id collides with an existing row.
  database().createImportedMeeting(meetingID, draftWithChunks(meetingID, 2), instant(200));
  const QStringList before = allRows();

  // The colliding draft uses paths made from another id. Had its recording or chunks been written
  // before the failure, they would appear in allRows as new paths.
  const QString other = newRecordID();
  EXPECT_THROW(database().createImportedMeeting(meetingID, draftWithChunks(other, 3), instant(300)),
               DatabaseError);
  EXPECT_EQ(allRows(), before);

  // A chunk row that cannot be written (here: refused by a trigger, as a full disk would).
  database().write([](Transaction& tx) {
    // With three chunks, index 2 is the last, so the failure can come after other rows of the
    // import are written. RAISE(ABORT) undoes just the failing statement and leaves the
    // transaction open; the earlier rows disappear only if the whole import is rolled back.
    tx.execute("CREATE TRIGGER refuseThirdChunk BEFORE INSERT ON audioChunk "
               "WHEN new.\"index\" = 2 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  EXPECT_THROW(database().createImportedMeeting(other, draftWithChunks(other, 3), instant(300)),
               DatabaseError);
  EXPECT_EQ(allRows(), before);
  EXPECT_EQ(database().fetchMeeting(other), std::nullopt);
}

// The id names the meeting's folder when it is deleted, and every path is joined to the data
// folder to read or remove a file: anything that could point elsewhere is refused up front.
TEST_F(ImportedMeetingTest, RefusesIdsThatAreNoUpperCaseUUIDAndPathsOutsideTheDataFolder) {
  // An empty error means that the paths must be accepted.
  struct Case {
    const char* name;
    QString meetingID;
    QString recordingPath;
    QString chunkPath;
    std::optional<ImportedMeetingErrorCase> error;
  };
  const QString folder = "meetings/" + meetingID;
  // Each refused case has a single fault. The climbing chunk path goes down two folders, meetings
  // and the id, and up three, so it ends above the data folder. The accepted case comes last,
  // because every refusal before it expects the tables to be empty.
  const QList<Case> cases{
      {"lower-case id", meetingID.toLower(), folder + "/mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::invalidMeetingID},
      {"id in braces", "{" + meetingID + "}", folder + "/mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::invalidMeetingID},
      {"id that climbs", "../../home", folder + "/mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::invalidMeetingID},
      {"empty id", "", folder + "/mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::invalidMeetingID},
      {"absolute recording", meetingID, "/home/user/mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::unsafePath},
      {"recording above", meetingID, "../mic.caf", folder + "/0.wav",
       ImportedMeetingErrorCase::unsafePath},
      {"chunk climbing out", meetingID, folder + "/mic.caf", folder + "/../../../0.wav",
       ImportedMeetingErrorCase::unsafePath},
      {"empty chunk path", meetingID, folder + "/mic.caf", "",
       ImportedMeetingErrorCase::unsafePath},
      {"dots inside names", meetingID, folder + "/..mic..caf", folder + "/./0.wav", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedMeetingDraft draft = draftWithChunks(meetingID, 1);
    draft.recordingRelativePath = c.recordingPath;
    draft.chunks[0].relativePath = c.chunkPath;
    // Both outcomes are checked: an import that goes through must have expected no error, and a
    // thrown error must match the case, which also fails if the accepted case throws.
    try {
      database().createImportedMeeting(c.meetingID, draft, instant(200));
      EXPECT_EQ(c.error, std::nullopt) << "accepted";
    } catch (const ImportedMeetingError& error) {
      EXPECT_EQ(error.errorCase(), c.error);
      EXPECT_EQ(allRows(), QStringList());
    }
  }
  // The last case was really stored, so dots within a file name and a "." step do not count as
  // leaving the folder.
  EXPECT_TRUE(database().fetchMeeting(meetingID));
}
