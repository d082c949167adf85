// Time from the meeting player's play() to its first audio on the speakers: the test sound
// server's null sink, whose monitor parec records with a 5 ms latency. The first recorded
// sample above the silence floor is dated back from the arrival of its bytes, so what is
// counted beyond the player is the recording's own delivery (a few ms).
// The meeting: two 10-minute float CAF tracks (a tone each), loaded into a fresh player for
// every run; the argument is where play starts, in ms (0, and after a seek into the
// middle). Counters: firstAudioMs, the mean time to the first sound after a fresh load,
// and worstMs, the slowest (the aim: at most 150 ms); afterPauseMs, the mean of a second
// play after a pause.
// Needs the sound server: scripts/with-services build/bench/MeetingPlayerStartBench

#include "BenchSupport.h"

#include "TovCore/Support/ProcessExit.h"
#include "TovEngine/MeetingPlayer.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cmath>
#include <optional>

namespace tov::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int rateHz = 48000;
constexpr int meetingSeconds = 600;
constexpr float silenceFloor = 0.01f;

QString toneTrack(const QString& name, int hz, int channels) {
  return floatTrack(name, QStringLiteral("sine=frequency=%1").arg(hz), meetingSeconds, channels);
}

// Records the speakers' monitor (with parec: Qt lists no monitor sources) and dates the
// first sound after arm().
class SpeakerMonitor {
public:
  SpeakerMonitor() {
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=colloquay_speakers.monitor"),
                      QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                      QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                      QStringLiteral("--latency-msec=5")});
    if (!m_recorder.waitForStarted() || !m_recorder.waitForReadyRead(5000))
      qFatal("parec does not record: run under scripts/with-services");
    QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput, [this] { read(); });
  }
  ~SpeakerMonitor() {
    m_recorder.kill();
    m_recorder.waitForFinished();
  }

  // Drops what came so far and waits for the next sound.
  void arm() {
    m_pending.clear();
    m_recorder.readAllStandardOutput();
    m_heardAt.reset();
  }
  [[nodiscard]] std::optional<Clock::time_point> heardAt() const { return m_heardAt; }

private:
  void read() {
    const Clock::time_point arrived = Clock::now();
    m_pending += m_recorder.readAllStandardOutput();
    const qsizetype whole = m_pending.size() / static_cast<qsizetype>(sizeof(float));
    const QByteArray bytes = m_pending.left(whole * static_cast<qsizetype>(sizeof(float)));
    m_pending.remove(0, bytes.size());
    if (m_heardAt)
      return;
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    for (qsizetype i = 0; i < whole; ++i) {
      if (std::fabs(samples[i]) > silenceFloor) {
        const double framesAfter = static_cast<double>(whole - i) / 2.0;
        m_heardAt = arrived - std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(framesAfter / rateHz));
        return;
      }
    }
  }

  QProcess m_recorder;
  QByteArray m_pending;  // a sample cut between two reads
  std::optional<Clock::time_point> m_heardAt;
};

void processEventsFor(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec();
}

// Lets the speakers fall silent, plays, and answers the time from play() to the first
// sound; none when nothing is heard within 2 s.
std::optional<double> playUntilHeard(MeetingPlayer& player, SpeakerMonitor& monitor) {
  processEventsFor(std::chrono::milliseconds(300));
  monitor.arm();
  const Clock::time_point played = Clock::now();
  player.play();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (monitor.heardAt() || Clock::now() - played > std::chrono::seconds(2))
      loop.quit();
  });
  poll.start(1);
  loop.exec();
  if (!monitor.heardAt())
    return std::nullopt;
  return std::chrono::duration<double, std::milli>(*monitor.heardAt() - played).count();
}

void BM_FirstAudioAfterPlay(benchmark::State& state) {
  ensureCoreApplication();
  const QStringList tracks{toneTrack(QStringLiteral("mic.caf"), 440, 1),
                           toneTrack(QStringLiteral("system.caf"), 1000, 2)};
  SpeakerMonitor monitor;
  double totalMs = 0;
  double worstMs = 0;
  double afterPauseMs = 0;
  for (auto _ : state) {
    // As a user opens a meeting and presses play: a freshly loaded player each time.
    MeetingPlayer player;
    QCoro::waitFor(player.load(tracks));
    if (!player.isReady()) {
      state.SkipWithError("the meeting's audio did not load");
      break;
    }
    player.seek(state.range(0));
    const std::optional<double> first = playUntilHeard(player, monitor);
    player.pause();
    // Then a pause and a second play, as a user goes on listening.
    const std::optional<double> second = playUntilHeard(player, monitor);
    player.pause();
    if (!first || !second) {
      state.SkipWithError("no sound within 2 s of play()");
      break;
    }
    state.SetIterationTime(*first / 1000.0);
    totalMs += *first;
    worstMs = std::max(worstMs, *first);
    afterPauseMs += *second;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["firstAudioMs"] = totalMs / runs;
  state.counters["worstMs"] = worstMs;
  state.counters["afterPauseMs"] = afterPauseMs / runs;
}

BENCHMARK(BM_FirstAudioAfterPlay)
    ->Arg(0)
    ->Arg(300000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tov::bench

// The player's output ends the process through ProcessExit, which skips static destructors:
// the tracks' folder is removed here.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tov::bench::scratchFolder().remove();
  return tov::ProcessExit::finish(0);
}
