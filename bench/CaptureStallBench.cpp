// The microphone capture against a store that stalls: 60 s from the sound server's default
// input go through the capture's hand-off into a track recorder (2-second chunks), and
// every finished chunk is registered in the database through its writer, while a second
// connection holds that writer for 1 s every 5 s. The stall reaches the capture's queue
// through the buffer handler; the hand-off has to absorb it. Counters:
//  - framesWritten: frames the recorder accepted (its own summary agrees);
//  - lostFrames: frames the hand-off had to drop (and the capture filled with silence);
//  - framesCaptured: frames the server delivered that reached the recorder
//    (framesWritten - lostFrames); equal to framesWritten when nothing was lost;
//  - worstAppendStallMs: the longest single append (chunk registration included);
//  - writtenSeconds, wallSeconds: the recorded length against the clock.
// Needs the sound server: scripts/with-services taskset -c 1 build/bench/CaptureStallBench

#include "BenchSupport.h"
#include "StoreStallSupport.h"

#include "TovAudio/Capture/MicCapture.h"
#include "TovAudio/TrackRecorder.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Sql/Transaction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroCore>

#include <atomic>
#include <mutex>
#include <optional>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto runLength = 60s;

void registerChunk(const AppDatabase& database, const QString& path) {
  database.write([&](Transaction& transaction) {
    transaction.execute(
        QStringLiteral("INSERT OR REPLACE INTO appSetting (key, value, updatedAt) VALUES (?1, ?2, ?3)"),
        path, path, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
  });
}

void BM_CaptureUnderStoreStalls(benchmark::State& state) {
  ensureCoreApplication();
  if (!soundServerAnswers()) {
    state.SkipWithError("needs the sound server: run under scripts/with-services");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString databasePath = dir.filePath(QStringLiteral("colloquay.sqlite"));
    const auto database = AppDatabase::open(databasePath, QStringLiteral("BENCH-WRITER"));
    const auto holder = AppDatabase::open(databasePath, QStringLiteral("BENCH-HOLDER"));

    std::optional<WriterHolder> holding(std::in_place, holder, [](Transaction& transaction) {
      transaction.execute(QStringLiteral(
          "INSERT OR REPLACE INTO appSetting (key, value, updatedAt) "
          "VALUES ('holder', 'held', '2026-01-01 00:00:00.000')"));
    });

    std::unique_ptr<TrackRecorder> recorder;
    std::int64_t framesWritten = 0;
    std::chrono::steady_clock::duration worstStall{};
    auto capture = MicCapture::make();
    QElapsedTimer wall;
    wall.start();
    QCoro::waitFor(capture->start([&](Track track, PcmBuffer buffer) {
      // The capture's queue: one call at a time.
      if (!recorder)
        recorder = std::make_unique<TrackRecorder>(
            TrackRecorderOptions{.track = track,
                                 .root = dir.path(),
                                 .meetingFolder = QStringLiteral("meetings/BENCH"),
                                 .inputFormat = buffer.format(),
                                 .chunkDuration = 2s},
            [](const Error&) {},
            [&](const ChunkFile& chunk) { registerChunk(*database, chunk.relativePath); });
      const auto began = std::chrono::steady_clock::now();
      recorder->append(buffer);
      worstStall = std::max(worstStall, std::chrono::steady_clock::now() - began);
      framesWritten += buffer.frameLength();
    }));
    QCoro::waitFor(capture->beginRecording());
    QEventLoop loop;
    QTimer::singleShot(runLength, &loop, &QEventLoop::quit);
    loop.exec();
    const CaptureSummary summary = QCoro::waitFor(capture->stop());
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
    holding.reset();
    const TrackSummary track = recorder ? recorder->finish() : TrackSummary{};
    state.SetIterationTime(wallSeconds);

    std::int64_t lostMilliseconds = 0;
    for (const QString& text : summary.errors) {
      const auto match = QRegularExpression(QStringLiteral("约 (\\d+) 毫秒")).match(text);
      if (match.hasMatch())
        lostMilliseconds += match.captured(1).toLongLong();
    }
    const double rate = recorder ? 16000.0 : 0.0;
    const auto lostFrames = static_cast<double>(lostMilliseconds) * rate / 1000.0;
    state.counters["framesWritten"] = static_cast<double>(framesWritten);
    state.counters["lostFrames"] = lostFrames;
    state.counters["framesCaptured"] = static_cast<double>(framesWritten) - lostFrames;
    state.counters["worstAppendStallMs"] =
        std::chrono::duration<double, std::milli>(worstStall).count();
    state.counters["writtenSeconds"] = static_cast<double>(track.durationMs) / 1000.0;
    state.counters["wallSeconds"] = wallSeconds;
  }
}

BENCHMARK(BM_CaptureUnderStoreStalls)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
} // namespace tov::bench
