#include "BenchSupport.h"

#include "TovCore/Support/Async.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechASRProvider.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr double chunkSeconds = 30.0;

QByteArray littleEndian(std::uint32_t value, int bytes) {
  return QByteArray(reinterpret_cast<const char*>(&value), bytes);
}

// A 30-second 16 kHz mono chunk of recorded English speech from pocketsphinx-testdata: the
// LibriVox clips one after another, repeated until the chunk is full.
QByteArray thirtySecondsOfSpeech() {
  const QDir clips(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox"));
  QByteArray speech;
  const qsizetype wanted = static_cast<qsizetype>(chunkSeconds * 16000) * 2;
  const QStringList names = clips.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
  while (!names.isEmpty() && speech.size() < wanted)
    for (const QString& name : names) {
      QFile file(clips.filePath(name));
      if (!file.open(QIODevice::ReadOnly))
        return {};
      const QByteArray wav = file.readAll();
      const qsizetype data = wav.indexOf("data");
      speech += wav.mid(data + 8);
    }
  speech.truncate(wanted);
  QByteArray wav = "RIFF" + littleEndian(36 + speech.size(), 4) + "WAVE";
  wav += "fmt " + littleEndian(16, 4) + littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(16000, 4) +
         littleEndian(32000, 4) + littleEndian(2, 2) + littleEndian(16, 2);
  wav += "data" + littleEndian(speech.size(), 4) + speech;
  return wav;
}

struct Fixture {
  // Skips the benchmark when the model or the recorded speech is missing.
  bool isReady(benchmark::State& state) const {
    if (wav.size() >= 100'000 &&
        engine->modelStatusNow(QStringLiteral("en_US")) == tov::LocalSpeechModelStatus::ready)
      return true;
    state.SkipWithError("pocketsphinx-en-us or pocketsphinx-testdata is not installed");
    return false;
  }

  QTemporaryDir runtime;
  QByteArray wav = thirtySecondsOfSpeech();
  std::shared_ptr<tov::SystemSpeechEngine> engine = std::make_shared<tov::SystemSpeechEngine>();
  tov::LocalSpeechASRProvider provider{QStringLiteral("en_US"), engine, runtime.path()};

  QCoro::Task<tov::TranscriptionResult> transcribe(tov::CancelToken cancel) {
    return provider.transcribe({wav, QStringLiteral("mic-0000.wav"), QStringLiteral("audio/wav"), std::chrono::duration<double>(chunkSeconds)}, {},
                               std::move(cancel));
  }
};

// Runs `work` once per iteration and reports its mean wall time per second of one chunk's
// audio as the counter "realTimeFactor".
template <class Work>
void measureRealTimeFactor(benchmark::State& state, Work work) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds += tov::bench::secondsSince(start);
  }
  state.counters["realTimeFactor"] = seconds / static_cast<double>(state.iterations()) / chunkSeconds;
}

} // namespace

// Wall time of transcribing one 30-second chunk on the device, decoder loading included,
// as the real-time factor (seconds of work per second of audio).
static void BM_OnDeviceSpeech30s(benchmark::State& state) {
  tov::bench::ensureCoreApplication();
  Fixture fixture;
  if (!fixture.isReady(state))
    return;
  measureRealTimeFactor(state, [&] {
    benchmark::DoNotOptimize(QCoro::waitFor(fixture.transcribe(tov::CancelToken())));
  });
}
BENCHMARK(BM_OnDeviceSpeech30s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Two chunks at once, as the transcription queue runs them: the factor is the wall time of
// the pair per second of one chunk's audio.
static void BM_OnDeviceSpeech30sTwoAtOnce(benchmark::State& state) {
  tov::bench::ensureCoreApplication();
  Fixture fixture;
  if (!fixture.isReady(state))
    return;
  measureRealTimeFactor(state, [&] {
    benchmark::DoNotOptimize(QCoro::waitFor(tov::whenAll(
        tov::CancelToken(), [&](tov::CancelToken token) { return fixture.transcribe(token); },
        [&](tov::CancelToken token) { return fixture.transcribe(token); })));
  });
}
BENCHMARK(BM_OnDeviceSpeech30sTwoAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
