// One 3-minute meeting through the engine as the application wires it: recorded English
// speech goes through the recording session into 30-second chunk files, the on-device engine
// (pocketsphinx) transcribes them two at a time, and the notes, outline, title and knowledge
// runners ask a loopback chat server that answers at once. An iteration ends when the meeting
// has its notes, title, outline and knowledge suggestions and its chunk files are gone.
// Two ways in (the argument):
//  - 0, fed: the session is handed the speech as fast as it takes it, so the time is the
//    engine's own;
//  - 1, live: the sound server's microphone plays it in real time, as in use (needs
//    scripts/with-services; the microphone speaks "go forward ten meters" in a loop).
// Time: the recording's start to the chain's end, by the wall clock. Counters:
// afterStopSeconds (the stop to the chain's end), transcribedAfterStopSeconds (the stop to
// the meeting's completion, when its last chunk is transcribed), segments, and peakRssMiB, the process's peak resident set so far
// (run one case per process to see each case's own):
//   scripts/with-services build/bench/MeetingChainBench --benchmark_filter=MeetingChain/0

#include "BenchSupport.h"
#include "StoreStallSupport.h"

#include "TovAudio/AudioCapture.h"
#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Values/MeetingSediment.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"
#include "support/PulseTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "tests/TovEngine/RecordingTestSupport.h"
#include "tests/TovEngine/ScriptedCapture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto meetingLength = 180s;
constexpr auto longestChain = 15min;

// `length` of the recorded speech, looped, in buffers of a tenth of a second.
void feedSpeech(RecordingSession& session, std::chrono::seconds length) {
  const std::vector<float>& speech = test::recordedSpeech();
  constexpr std::int64_t framesPerBuffer = 1600;
  const std::int64_t total = 16000 * length.count();
  std::size_t position = 0;
  for (std::int64_t fed = 0; fed < total; fed += framesPerBuffer) {
    PcmBuffer buffer(AudioFormat{16000, 1, SampleType::float32, Interleaving::interleaved},
                     framesPerBuffer);
    buffer.setFrameLength(framesPerBuffer);
    for (float& sample : buffer.samples<float>(0)) {
      sample = speech[position];
      position = (position + 1) % speech.size();
    }
    session.routeBuffer(Track::mic, std::move(buffer));
  }
}

// Runs the events of this thread until `done` holds; false when `limit` passed first.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.hasExpired(limit.count()))
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

void runFor(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec();
}

// Everything the chain leaves once it is through.
bool chainEnded(const AppDatabase& database, const QString& meetingID, const QString& root) {
  const std::optional<MeetingSnapshot> snapshot = database.fetchMeetingSnapshot(meetingID);
  if (!snapshot || snapshot->meeting.status != MeetingStatus::completed ||
      snapshot->meeting.titleSource != MeetingTitleSource::generated)
    return false;
  const std::optional<StoredOutline> outline = database.fetchStoredOutline(meetingID);
  if (!outline || outline->status != OutlineStatus::complete)
    return false;
  ChangeStream<MeetingSediment> sediment = database.observeMeetingSediment(meetingID);
  const std::optional<MeetingSediment> candidates = QCoro::waitFor(sediment.next());
  if (!candidates || candidates->candidates.isEmpty())
    return false;
  QDirIterator wavFiles(root, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
  return !wavFiles.hasNext();
}

double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_MeetingChain(benchmark::State& state) {
  ensureCoreApplication();
  const bool live = state.range(0) == 1;
  if (live && !soundServerAnswers()) {
    state.SkipWithError("needs the sound server: run under scripts/with-services");
    return;
  }
  const auto speechEngine = std::make_shared<SystemSpeechEngine>();
  if (speechEngine->modelStatusNow(QStringLiteral("en_US")) != LocalSpeechModelStatus::ready) {
    state.SkipWithError("pocketsphinx-en-us is not installed");
    return;
  }
  double afterStop = 0;
  double transcribedAfterStop = 0;
  qsizetype segments = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const auto database = AppDatabase::open(dir.filePath(QStringLiteral("colloquay.sqlite")),
                                            QStringLiteral("BENCH"));
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    test::TestHttpServer server;
    test::answerEveryRunner(server);
    const QString speechConfig = test::saveOnDeviceSpeech(*database, *credentials);
    (void)test::saveLoopbackModel(*database, *credentials, server.url(), QStringLiteral("sk-bench"));
    auto registry = std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), speechEngine,
                                                       QStringList{QStringLiteral("en-US")});

    const auto started = std::chrono::steady_clock::now();
    EngineEnvironment engine(database, root, registry, credentials, true);
    CancelToken stopQueue;
    QCoro::Task<void> queueLoop = engine.queue().runLoop(stopQueue);
    RecordingSession::Dependencies dependencies;
    dependencies.database = database;
    dependencies.rootDirectory = root;
    dependencies.makeCapture = [live](CaptureMode mode) -> std::shared_ptr<AudioCapture> {
      if (live)
        return AudioCaptureFactory::make(mode);
      // Delivers nothing itself: the benchmark hands the speech to the session.
      return std::make_shared<test::ScriptedCapture>(mode);
    };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    TranscriptionQueue* queue = &engine.queue();
    dependencies.onChunkRegistered = [queue] { queue->wake(); };
    auto session = std::make_unique<RecordingSession>(std::move(dependencies));

    const ProviderCapabilities capabilities =
        engine.resolver().resolveTranscriber(speechConfig)->capabilities();
    QCoro::waitFor(session->startRecording(CaptureMode::micOnly, speechConfig, capabilities, true,
                                           ProjectRecord::uncategorizedID(), false));
    if (session->phase().kind != RecordingPhase::Kind::recording) {
      state.SkipWithError(session->phase().message.toStdString().c_str());
      return;
    }
    const QString meetingID = session->phase().meetingID;
    if (live)
      runFor(meetingLength);
    else
      feedSpeech(*session, meetingLength);
    (void)QCoro::waitFor(session->stopRecording());
    const auto stopped = std::chrono::steady_clock::now();

    std::optional<std::chrono::steady_clock::time_point> completed;
    const bool ended = runUntil(
        [&] {
          if (!completed &&
              database->fetchMeeting(meetingID)->status == MeetingStatus::completed)
            completed = std::chrono::steady_clock::now();
          return chainEnded(*database, meetingID, root);
        },
        longestChain);
    const auto finished = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(finished - started).count());
    afterStop += std::chrono::duration<double>(finished - stopped).count();
    transcribedAfterStop += std::chrono::duration<double>(completed.value_or(finished) - stopped).count();
    segments = database->fetchMeetingSnapshot(meetingID)->segments.size();

    session.reset();
    stopQueue.cancel();
    QCoro::waitFor(std::move(queueLoop));
    if (!ended) {
      state.SkipWithError("the chain did not end within the limit");
      return;
    }
  }
  state.counters["afterStopSeconds"] = afterStop / static_cast<double>(state.iterations());
  state.counters["transcribedAfterStopSeconds"] =
      transcribedAfterStop / static_cast<double>(state.iterations());
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peakRssMiB"] = peakRssMiB();
}

} // namespace

BENCHMARK(BM_MeetingChain)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace tov::bench
