#include "BenchSupport.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/ProviderResolver.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Values/MeetingDraft.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The transcription queue's own cost: one idle pass (nothing to claim: the claim, the
// completion of finished meetings, the backlog read and the status), reached through a
// wake-up from another thread as the run loop's tick is; and a backlog of pending chunks
// drained over loopback HTTP by the multipart speech client against a server that answers
// at once, two requests in flight.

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

namespace {

// A data folder whose meetings hold `chunks` pending chunks with their files, a
// configuration of the multipart service pointing at a loopback server that has an answer
// ready for each, and a queue resolving through the real resolver.
class Backlog {
public:
  explicit Backlog(int chunks) {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    auto registry = std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);
    const QString configID =
        m_database
            ->saveProviderConfig(std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt,
                                 "本地", {{"endpoint", m_server.url("/v1/audio/transcriptions").toString()},
                                          {"model", "whisper-1"}, {"apiKey", "sk-bench"}},
                                 true, *credentials, start)
            .id;
    const QByteArray wav(3'244, '\0');  // a tenth of a second of 16 kHz mono
    constexpr int perMeeting = 300;
    for (int first = 0; first < chunks; first += perMeeting)
      addMeeting(configID, first / perMeeting, std::min(perMeeting, chunks - first), wav);
    for (int i = 0; i < chunks; ++i)
      m_server.enqueue(test::TestHttpServer::Reply::transcription("大家好，我们开始吧"));
    auto resolver = std::make_shared<ProviderResolver>(m_database, registry, credentials);
    m_queue = makeActor<TranscriptionQueue>(
        QStringLiteral("transcription-bench"),
        TranscriptionQueue::Dependencies{
            .database = m_database,
            .rootDirectory = m_dir.path(),
            .resolve = [resolver](const QString& id) { return resolver->resolveTranscriber(id); },
            .now = [] { return QDateTime::currentDateTimeUtc(); },
            .concurrency = 2,
            .onMeetingsCompleted = {},
            .onSegmentsAdded = {},
            .vocabulary = {},
            .loopClock = nullptr});
  }

  TranscriptionQueue& queue() { return *m_queue; }
  [[nodiscard]] int pending() const { return m_database->claimPendingChunks(1'000'000, start).size(); }
  [[nodiscard]] int mostInFlight() const { return m_server.mostRequestsInFlight(); }

private:
  void addMeeting(const QString& configID, int number, int chunks, const QByteArray& wav) {
    const MeetingRecord meeting = m_database->createMeeting(
        {.title = "积压", .providerConfigID = configID, .projectID = "project-uncategorized"},
        start.addSecs(36'000LL * number));
    const RecordingRecord recording =
        m_database->createRecording(meeting.id, Track::mic, "t.caf", speech16kMonoFormat, start);
    QDir(m_dir.path()).mkpath("meetings/" + meeting.id);
    m_database->write([&](Transaction& tx) {
      Statement chunk = tx.prepare(
          "INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, recordingID, "
          "track, \"index\", startMs, endMs, relativePath, status) VALUES (?, ?, ?, 'BENCH', ?, "
          "?, 'mic', ?, ?, ?, ?, 'pending')");
      for (int i = 0; i < chunks; ++i) {
        const QString path = QStringLiteral("meetings/%1/mic-%2.wav").arg(meeting.id).arg(i);
        QFile file(QDir(m_dir.path()).filePath(path));
        if (file.open(QIODevice::WriteOnly))
          file.write(wav);
        chunk.bindAll(newRecordID(), start, start, meeting.id, recording.id, i, 30'000LL * i,
                      30'000LL * (i + 1), path);
        chunk.run();
        chunk.reset();
      }
    });
    m_database->markMeetingFinishing(meeting.id, start.addSecs(30LL * chunks));
  }

  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  test::TestHttpServer m_server;
  ActorPtr<TranscriptionQueue> m_queue;
};

} // namespace

// The wall time from the wake-up until `range(0)` pending chunks are transcribed and
// stored; "chunksPerSecond" is the drain rate.
static void BM_DrainBacklogOverHttp(benchmark::State& state) {
  const int chunks = static_cast<int>(state.range(0));
  double seconds = 0;
  int mostInFlight = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Backlog backlog(chunks);
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    QCoro::waitFor(backlog.queue().kick());
    const double drained = bench::secondsSince(started);
    state.SetIterationTime(drained);
    seconds += drained;
    state.PauseTiming();
    if (backlog.pending() != 0)
      state.SkipWithError("chunks were left pending");
    mostInFlight = std::max(mostInFlight, backlog.mostInFlight());
    state.ResumeTiming();
  }
  state.counters["chunksPerSecond"] =
      static_cast<double>(chunks) * static_cast<double>(state.iterations()) / seconds;
  state.counters["mostInFlight"] = mostInFlight;
}
BENCHMARK(BM_DrainBacklogOverHttp)->Arg(3'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
