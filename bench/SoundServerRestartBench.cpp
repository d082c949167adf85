// Two-track recordings through a sound server that is killed and started again: ten times
// a child process of this program records the microphone (the tests' microphone, fed with
// recorded speech in real time) and the computer's audio from a private PulseAudio daemon,
// which this process kills (SIGKILL) and restarts in the middle of the recording. The child
// stops once the microphone has come back for a second, or after 30 s, and prints its track
// lengths. Counters:
//  - restarts: recordings the server died under;
//  - crashes: children that did not end normally with their lengths (a crash, a hang);
//  - worstMicOffSeconds, worstSystemOffSeconds: the largest distance, over the runs, of a
//    track's length from the child's wall time between its start and its stop;
//  - micRecovered: runs whose microphone came back after the restart.
// Needs pulseaudio and pactl on the path, not the test services:
//     build/bench/SoundServerRestartBench

#include "BenchSupport.h"

#include "TovAudio/SystemAndMicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr int restartCount = 10;
const char* const childVariable = "COLLOQUAY_RESTART_BENCH_CHILD";

// The child's part: one recording; prints "ready" once both tracks run, then
// "lengths <mic s> <system s> <wall s> <recovered 0|1>" after the stop.
[[noreturn]] void recordThroughRestart() {
  auto capture = SystemAndMicCapture::make();
  test::TrackCollector collected;
  QElapsedTimer wall;
  wall.start();
  test::runToEnd(capture->start(collected.handler()));
  test::runToEnd(capture->beginRecording());
  (void)test::eventually([&] { return collected.seconds(Track::mic) >= 1.5; }, 10s);
  std::printf("ready\n");
  std::fflush(stdout);
  // The server's loss shows as the computer audio's warning; the microphone is back once
  // its speech follows the outage's silence, for a second at least.
  const auto lost = [&] {
    while (const std::optional<QString> warning = capture->warnings()->tryNext())
      if (warning->startsWith(QStringLiteral("无法继续录制电脑声音：")))
        return true;
    return false;
  };
  bool back = test::eventually(lost, 30s);
  const std::size_t atLoss = collected.samples(Track::mic).size();
  const auto recovered = [&] {
    const std::vector<float> samples = collected.samples(Track::mic);
    const std::vector<float> since(samples.begin() + static_cast<std::ptrdiff_t>(atLoss),
                                   samples.end());
    const auto runs = test::loudRuns(since, 16000.0);
    return !runs.empty() && static_cast<double>(since.size()) / 16000.0 - runs.front().first >= 1.0;
  };
  back = back && test::eventually(recovered, 30s);
  const CaptureSummary summary = test::runToEnd(capture->stop());
  const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  std::printf("lengths %.3f %.3f %.3f %d\n", collected.seconds(Track::mic),
              collected.seconds(Track::system), wallSeconds, back ? 1 : 0);
  for (const QString& text : summary.errors)
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void BM_RecordingThroughSoundServerRestarts(benchmark::State& state) {
  ensureCoreApplication();
  if (qEnvironmentVariableIsSet(childVariable))
    recordThroughRestart();
  for (auto _ : state) {
    test::PrivateSoundServer server;
    if (const QString problem = server.start(); !problem.isEmpty()) {
      state.SkipWithError(problem.toStdString().c_str());
      return;
    }
    std::optional<test::TestMicrophone> microphone(std::in_place);
    int crashes = 0;
    int recoveries = 0;
    double worstMic = 0;
    double worstSystem = 0;
    for (int run = 0; run < restartCount; ++run) {
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::SeparateChannels);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--benchmark_filter=BM_RecordingThroughSoundServerRestarts")});
      // Other lines of this program may come first on its output.
      QByteArray output;
      const bool ready = child.waitForStarted(10000) && test::eventually(
          [&] {
            output += child.readAllStandardOutput();
            return output.contains("ready\n") || child.state() == QProcess::NotRunning;
          },
          20s) && output.contains("ready\n");
      server.kill();
      QThread::msleep(1000);
      if (const QString problem = server.start(); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
      }
      microphone->load();
      const bool ended = child.waitForFinished(60000);
      output += child.readAllStandardOutput();
      const qsizetype at = output.indexOf("lengths ");
      const QList<QByteArray> fields =
          at < 0 ? QList<QByteArray>{} : output.mid(at).split('\n').first().trimmed().split(' ');
      std::fprintf(stderr, "run %d: %s\n%s", run + 1, fields.join(' ').constData(),
                   child.readAllStandardError().constData());
      if (!ready || !ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
          fields.size() != 5 || fields[0] != "lengths") {
        ++crashes;
        child.kill();
        child.waitForFinished(10000);
        continue;
      }
      const double mic = fields[1].toDouble();
      const double system = fields[2].toDouble();
      const double wall = fields[3].toDouble();
      recoveries += fields[4] == "1" ? 1 : 0;
      worstMic = std::max(worstMic, std::abs(wall - mic));
      worstSystem = std::max(worstSystem, std::abs(wall - system));
    }
    microphone.reset();
    state.counters["restarts"] = restartCount;
    state.counters["crashes"] = crashes;
    state.counters["micRecovered"] = recoveries;
    state.counters["worstMicOffSeconds"] = worstMic;
    state.counters["worstSystemOffSeconds"] = worstSystem;
  }
}

BENCHMARK(BM_RecordingThroughSoundServerRestarts)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace tov::bench
