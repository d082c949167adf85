// A recording through the recording session against a store that stalls: 60 s from the
// sound server's default input are recorded in 2-second chunks while a second connection
// holds the store's writer for 1 s every 5 s. Chunk rows are written off the capture thread,
// so the capture's thread should never wait for the store. Counters:
//  - framesCaptured: frames the capture handed to the session while the recording ran;
//  - framesInChunkFiles: frames in the chunk WAV files of the recording's rows;
//  - framesRecorded: the recording's length at the input rate (the session's own count);
//  - chunkFiles, chunkRows: chunk files on disk and rows stored for them (equal: none lost);
//  - worstCaptureStallMs: the longest single hand-off of a buffer on the capture's thread;
//  - wallSeconds: the recording's length by the clock.
// Needs the sound server: scripts/with-services taskset -c 1 build/bench/RecordingSessionStallBench

#include "BenchSupport.h"
#include "StoreStallSupport.h"

#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Sql/Transaction.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/TovEngine/BufferWrappingCapture.h"
#include "tests/TovEngine/RecordingTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroCore>
#include <QCoro/QCoroTask>

#include <atomic>
#include <optional>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto runLength = 60s;

// The hand-off of each buffer on the capture's thread, timed and counted while `counting`.
struct CaptureTimings {
  // Written on the capture's thread only, read after the stop.
  std::int64_t frames = 0;
  std::chrono::steady_clock::duration worst{};
};

void BM_RecordingUnderStoreStalls(benchmark::State& state) {
  ensureCoreApplication();
  if (!soundServerAnswers()) {
    state.SkipWithError("needs the sound server: run under scripts/with-services");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString databasePath = dir.filePath(QStringLiteral("colloquay.sqlite"));
    const QString root = dir.filePath(QStringLiteral("root"));
    const auto database = AppDatabase::open(databasePath, QStringLiteral("BENCH-WRITER"));
    const auto holder = AppDatabase::open(databasePath, QStringLiteral("BENCH-HOLDER"));

    std::atomic<bool> counting{false};
    CaptureTimings timings;
    RecordingSession::Dependencies dependencies;
    dependencies.database = database;
    dependencies.rootDirectory = root;
    dependencies.makeCapture = [&](CaptureMode mode) {
      return std::make_shared<test::BufferWrappingCapture>(
          AudioCaptureFactory::make(mode),
          [&](Track track, PcmBuffer buffer, const AudioCapture::BufferHandler& onward) {
            const std::int64_t frames = buffer.frameLength();
            const bool counts = counting.load();
            const auto began = std::chrono::steady_clock::now();
            onward(track, std::move(buffer));
            const auto took = std::chrono::steady_clock::now() - began;
            if (counts) {
              timings.frames += frames;
              timings.worst = std::max(timings.worst, took);
            }
          });
    };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    RecordingSession session(std::move(dependencies));
    // Set in the same turn of the main thread that attaches the recording.
    QObject::connect(&session, &RecordingSession::phaseChanged, &session, [&] {
      counting = session.phase().kind == RecordingPhase::Kind::recording;
    });

    QCoro::waitFor(session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"),
                                          test::chunksOf(2), false, QString(), false));
    if (session.phase().kind != RecordingPhase::Kind::recording) {
      state.SkipWithError(session.phase().message.toStdString().c_str());
      return;
    }
    const QString meetingID = session.phase().meetingID;
    QElapsedTimer wall;
    wall.start();

    std::optional<WriterHolder> holding(std::in_place, holder, [](Transaction& transaction) {
      transaction.execute(QStringLiteral("UPDATE meeting SET title = title"));
    });

    QEventLoop loop;
    QTimer::singleShot(runLength, &loop, &QEventLoop::quit);
    loop.exec();
    const auto summary = QCoro::waitFor(session.stopRecording());
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
    holding.reset();
    state.SetIterationTime(wallSeconds);

    const MeetingSnapshot stored = *database->fetchMeetingSnapshot(meetingID);
    std::int64_t framesInChunks = 0;
    for (const AudioChunkRecord& chunk : stored.chunks)
      framesInChunks += test::wavFrames(QDir(root).filePath(chunk.relativePath));
    int chunkFiles = 0;
    QDirIterator files(root, {QStringLiteral("*.wav")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      files.next();
      ++chunkFiles;
    }
    state.counters["framesCaptured"] = static_cast<double>(timings.frames);
    state.counters["framesInChunkFiles"] = static_cast<double>(framesInChunks);
    state.counters["framesRecorded"] =
        static_cast<double>(session.completedRecordedMs()) * 16.0;
    state.counters["chunkFiles"] = chunkFiles;
    state.counters["chunkRows"] = static_cast<double>(stored.chunks.size());
    state.counters["summaryErrors"] = summary ? static_cast<double>(summary->errors.size()) : -1;
    state.counters["worstCaptureStallMs"] =
        std::chrono::duration<double, std::milli>(timings.worst).count();
    state.counters["wallSeconds"] = wallSeconds;
  }
}

BENCHMARK(BM_RecordingUnderStoreStalls)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
} // namespace tov::bench
