#include "BenchSupport.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The transcription queue's claim against a backlog of pending chunks, and the meeting
// page's snapshot of a long two-track meeting, read once and re-read by its stream after
// each commit while the meeting is transcribed.

namespace {

using namespace tov;

const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);

class Store {
public:
  Store() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
  }
  [[nodiscard]] AppDatabase& database() { return *m_database; }

  // A finished two-track meeting with `chunksPerTrack` chunks of 30 s per track, pending
  // (or done with one segment each when `transcribed`). Returns its id.
  QString addMeeting(int startOffsetMinutes, int chunksPerTrack, bool transcribed) {
    const QDateTime startedAt = start.addSecs(60LL * startOffsetMinutes);
    const MeetingRecord meeting =
        m_database->createMeeting({.title = "长会",
                                   .captureMode = CaptureMode::micAndSystem,
                                   .providerConfigID = "CFG",
                                   .projectID = "project-uncategorized"},
                                  startedAt);
    const QString text = bench::meetingText(400);
    for (const Track track : tracks(CaptureMode::micAndSystem)) {
      const RecordingRecord recording =
          m_database->createRecording(meeting.id, track, "t.caf", speech16kMonoFormat, startedAt);
      // One write for all chunks: setting up must not take a transaction per row.
      m_database->write([&](Transaction& tx) {
        Statement chunk = tx.prepare(
            "INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, recordingID, "
            "track, \"index\", startMs, endMs, relativePath, status) VALUES (?, ?, ?, 'BENCH', ?, "
            "?, ?, ?, ?, ?, 'c.wav', ?)");
        Statement segment = tx.prepare(
            "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
            "speakerLabel, startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, "
            "NULL, ?, ?, ?, ?)");
        for (int i = 0; i < chunksPerTrack; ++i) {
          const QString chunkID = newRecordID();
          const qint64 startMs = 30'000LL * i;
          chunk.bindAll(chunkID, startedAt, startedAt, meeting.id, recording.id, toStored(track), i,
                        startMs, startMs + 30'000,
                        transcribed ? QStringLiteral("done") : QStringLiteral("pending"));
          chunk.run();
          chunk.reset();
          if (!transcribed)
            continue;
          const QString words = text.mid((i * 37) % 300, 80);
          segment.bindAll(newRecordID(), startedAt, startedAt, meeting.id, chunkID, toStored(track),
                          startMs, startMs + 30'000, words, words);
          segment.run();
          segment.reset();
        }
      });
    }
    m_database->markMeetingFinishing(meeting.id, startedAt.addSecs(30LL * chunksPerTrack));
    return meeting.id;
  }

private:
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
};

} // namespace

// One claim of two chunks, as the queue makes with its concurrency of 2, with `range(0)`
// chunks pending over 75-minute meetings; the two are put back so the backlog stays.
static void BM_ClaimTwoPendingChunks(benchmark::State& state) {
  Store store;
  const int meetings = static_cast<int>(state.range(0)) / 300;
  for (int m = 0; m < meetings; ++m)
    store.addMeeting(m * 90, 150, false);
  const ProviderError error = ProviderError::transient("超时");
  for (auto _ : state) {
    const QList<AudioChunkRecord> claimed = store.database().claimPendingChunks(2, start);
    state.PauseTiming();
    for (const AudioChunkRecord& chunk : claimed)
      store.database().requeueChunk(chunk.id, error, start);
    state.ResumeTiming();
  }
  state.counters["pendingChunks"] = meetings * 300;
}
BENCHMARK(BM_ClaimTwoPendingChunks)
    ->Arg(300)
    ->Arg(3'000)
    ->Arg(12'000)
    ->Unit(benchmark::kMillisecond);

namespace {

// A three-hour two-track meeting: 720 chunks with a segment each, and 20 marks.
struct LongMeeting {
  Store store;
  QString id = store.addMeeting(0, 360, true);
  LongMeeting() {
    for (int i = 0; i < 20; ++i)
      store.database().addMeetingInterruption(id, std::chrono::minutes(9 * i),
                                              std::chrono::seconds(5),
                                              InterruptionReason::otherAudioApp, start);
  }
};

} // namespace

static void BM_SnapshotOfAThreeHourMeeting(benchmark::State& state) {
  LongMeeting meeting;
  for (auto _ : state)
    benchmark::DoNotOptimize(meeting.store.database().fetchMeetingSnapshot(meeting.id));
}
BENCHMARK(BM_SnapshotOfAThreeHourMeeting)->Unit(benchmark::kMillisecond);

// Commit to the stream's fresh snapshot; "ratioToOneShotRead" divides it by a one-shot
// snapshot read in the same iterations.
static void BM_SnapshotStreamRereadAfterACommit(benchmark::State& state) {
  LongMeeting meeting;
  AppDatabase& database = meeting.store.database();
  auto stream = database.observeMeetingSnapshot(meeting.id);
  bench::measureReread(
      state, stream,
      [&](int n) { database.setMeetingUseLibrary(meeting.id, n % 2 == 0, start.addSecs(n)); },
      [&] { return database.fetchMeetingSnapshot(meeting.id); }, "ratioToOneShotRead");
}
BENCHMARK(BM_SnapshotStreamRereadAfterACommit)->UseManualTime()->Unit(benchmark::kMillisecond);
