// Recordings started the way the new-recording form starts them: the session monitors the
// microphone's level first, then the recording takes that capture over. 20 recordings from
// each of two microphones:
//  - pipe: the test script's pipe source, which delivers at once whatever its feeder
//    produced while nobody recorded (10 s before the first run, 1 s before the others);
//  - clocked: a source clocked in real time like a sound card, the monitor of a null sink
//    into which paplay plays recorded speech, remapped into an input.
// Each run monitors for 0.5 s, records until its first chunk (2 s chunks) is registered and
// a little more, and stops. Counters:
//  - lostFrames: microphone frames the stopped recordings report lost (0 on an idle machine);
//  - recordingsWithProblems: recordings whose stop reports any problem;
//  - firstChunkMsMean, firstChunkMsMax: from the start of the recording to the row of its
//    first chunk.
// Needs the sound server: scripts/with-services build/bench/RecordingStartBench

#include "BenchSupport.h"
#include "StoreStallSupport.h"

#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/TovEngine/RecordingTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <optional>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

const QString clockedSink = QStringLiteral("bench_start_speakers");
const QString clockedSource = QStringLiteral("bench_start_mic");

QString pactl(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  process.waitForFinished(10'000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void waitEvents(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec();
}

// While it lives, the default input is a remapped null-sink monitor that paplay feeds with
// the recorded speech in real time; afterwards the script's microphone is the default again.
class ClockedMicrophone {
public:
  ClockedMicrophone() : m_previous(pactl({QStringLiteral("get-default-source")})) {
    m_modules << pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=") + clockedSink,
                        QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
    m_modules << pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                        QStringLiteral("master=") + clockedSink + QStringLiteral(".monitor"),
                        QStringLiteral("source_name=") + clockedSource});
    pactl({QStringLiteral("set-default-source"), clockedSource});
    // A loop of paplay runs: each one plays the speech once, in real time.
    m_player.setProgram(QStringLiteral("sh"));
    m_player.setArguments(
        {QStringLiteral("-c"),
         QStringLiteral("while paplay --raw --format=s16le --rate=16000 --channels=1 "
                        "--device=%1 /usr/share/pocketsphinx/test/data/goforward.raw; do :; done")
             .arg(clockedSink)});
    m_player.start();
    m_player.waitForStarted();
  }
  ~ClockedMicrophone() {
    m_player.kill();
    m_player.waitForFinished(5'000);
    pactl({QStringLiteral("set-default-source"), m_previous});
    // Unloading the sink ends the paplay that still plays into it.
    for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
      pactl({QStringLiteral("unload-module"), *it});
  }
  ClockedMicrophone(const ClockedMicrophone&) = delete;
  ClockedMicrophone& operator=(const ClockedMicrophone&) = delete;

private:
  QString m_previous;
  QStringList m_modules;
  QProcess m_player;
};

// Milliseconds of lost audio the summary reports.
std::int64_t lostMilliseconds(const CaptureSummary& summary) {
  static const QRegularExpression amount(QStringLiteral("约 (\\d+) 毫秒"));
  std::int64_t total = 0;
  for (const QString& text : summary.errors)
    if (const auto match = amount.match(text); match.hasMatch())
      total += match.captured(1).toLongLong();
  return total;
}

void BM_RecordingStartedFromTheForm(benchmark::State& state) {
  ensureCoreApplication();
  if (!soundServerAnswers()) {
    state.SkipWithError("needs the sound server: run under scripts/with-services");
    return;
  }
  const bool clocked = state.range(0) == 1;
  std::optional<ClockedMicrophone> clockedMicrophone;
  if (clocked)
    clockedMicrophone.emplace();

  QTemporaryDir dir;
  const auto database = AppDatabase::open(dir.filePath(QStringLiteral("colloquay.sqlite")),
                                          QStringLiteral("BENCH"));
  std::atomic<std::int64_t> firstChunkAt{0};  // steady clock, ns; 0 until a chunk row
  RecordingSession::Dependencies dependencies;
  dependencies.database = database;
  dependencies.rootDirectory = dir.filePath(QStringLiteral("root"));
  dependencies.makeCapture = [](CaptureMode mode) { return AudioCaptureFactory::make(mode); };
  dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
  dependencies.onChunkRegistered = [&] {
    std::int64_t none = 0;
    firstChunkAt.compare_exchange_strong(
        none, std::chrono::steady_clock::now().time_since_epoch().count());
  };
  RecordingSession session(std::move(dependencies));

  std::int64_t lostMs = 0;
  int withProblems = 0;
  double firstChunkTotal = 0;
  double firstChunkWorst = 0;
  int runs = 0;
  // What the pipe source's feeder piles up while nobody records comes at the next start.
  waitEvents(10s);
  for (auto _ : state) {
    QCoro::waitFor(session.startMonitoring(CaptureMode::micOnly));
    if (session.phase().kind != RecordingPhase::Kind::monitoring) {
      state.SkipWithError(session.phase().message.toStdString().c_str());
      return;
    }
    waitEvents(500ms);
    firstChunkAt = 0;
    const auto started = std::chrono::steady_clock::now();
    QCoro::waitFor(session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"),
                                          test::chunksOf(2), false, QString(), false));
    if (session.phase().kind != RecordingPhase::Kind::recording) {
      state.SkipWithError(session.phase().message.toStdString().c_str());
      return;
    }
    QElapsedTimer wall;
    wall.start();
    while (firstChunkAt.load() == 0 && wall.elapsed() < 10'000)
      waitEvents(20ms);
    waitEvents(300ms);
    const auto summary = QCoro::waitFor(session.stopRecording());
    state.SetIterationTime(static_cast<double>(wall.elapsed()) / 1000.0);

    const double firstChunkMs =
        firstChunkAt.load() == 0
            ? -1.0
            : std::chrono::duration<double, std::milli>(
                  std::chrono::steady_clock::time_point(
                      std::chrono::steady_clock::duration(firstChunkAt.load())) -
                  started)
                  .count();
    firstChunkTotal += firstChunkMs;
    firstChunkWorst = std::max(firstChunkWorst, firstChunkMs);
    ++runs;
    if (summary) {
      lostMs += lostMilliseconds(*summary);
      if (RecordingSession::recordingProblemText(*summary))
        ++withProblems;
    }
    waitEvents(1s);
  }
  state.SetLabel(clocked ? "clocked source" : "pipe source");
  state.counters["lostFrames"] = static_cast<double>(lostMs) * 16.0;
  state.counters["recordingsWithProblems"] = withProblems;
  state.counters["firstChunkMsMean"] = runs > 0 ? firstChunkTotal / runs : 0.0;
  state.counters["firstChunkMsMax"] = firstChunkWorst;
}

BENCHMARK(BM_RecordingStartedFromTheForm)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
} // namespace tov::bench
