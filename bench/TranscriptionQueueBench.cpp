#include "BenchSupport.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingDraft.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The transcription queue's own cost: one idle pass (nothing to claim: the claim, the
// completion of finished meetings, the backlog read and the status), reached through a
// wake-up from another thread as the run loop's tick is.

namespace {

using namespace tov;

const QDateTime start(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC);

// A data folder with its database and a queue over it whose service is never reached.
class IdleQueue {
public:
  // `history`: done chunks of earlier meetings the claim has to pass over.
  explicit IdleQueue(int history) {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    if (history > 0)
      addDoneMeeting(history);
    m_queue = makeActor<TranscriptionQueue>(
        QStringLiteral("transcription-bench"),
        TranscriptionQueue::Dependencies{
            .database = m_database,
            .rootDirectory = m_dir.path(),
            .resolve = [](const QString&) -> std::shared_ptr<ASRProvider> {
              throw ProviderError::permanent(QStringLiteral("not reached"));
            },
            .now = [] { return QDateTime::currentDateTimeUtc(); },
            .concurrency = 2,
            .onMeetingsCompleted = {},
            .onSegmentsAdded = {},
            .vocabulary = {},
            .loopClock = nullptr});
  }

  TranscriptionQueue& queue() { return *m_queue; }

private:
  void addDoneMeeting(int chunks) {
    const MeetingRecord meeting = m_database->createMeeting(
        {.title = "旧会", .providerConfigID = "CFG", .projectID = "project-uncategorized"}, start);
    const RecordingRecord recording =
        m_database->createRecording(meeting.id, Track::mic, "t.caf", speech16kMonoFormat, start);
    m_database->write([&](Transaction& tx) {
      Statement chunk = tx.prepare(
          "INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, recordingID, "
          "track, \"index\", startMs, endMs, relativePath, status) VALUES (?, ?, ?, 'BENCH', ?, "
          "?, 'mic', ?, ?, ?, 'c.wav', 'done')");
      for (int i = 0; i < chunks; ++i) {
        chunk.bindAll(newRecordID(), start, start, meeting.id, recording.id, i, 30'000LL * i,
                      30'000LL * (i + 1));
        chunk.run();
        chunk.reset();
      }
    });
    m_database->markMeetingFinishing(meeting.id, start.addSecs(30LL * chunks));
    (void)m_database->completeFinishedMeetings(start.addSecs(30LL * chunks));
  }

  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  ActorPtr<TranscriptionQueue> m_queue;
};

} // namespace

// One idle pass, from the wake-up on this thread to its end, with `range(0)` done chunks in
// the store.
static void BM_IdlePass(benchmark::State& state) {
  IdleQueue idle(static_cast<int>(state.range(0)));
  for (auto _ : state)
    QCoro::waitFor(idle.queue().kick());
  state.counters["doneChunks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IdlePass)->Arg(0)->Arg(3'000)->Arg(30'000)->Unit(benchmark::kMicrosecond);
