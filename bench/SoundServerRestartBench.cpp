// Two-track recordings through a sound server that is killed and started again: ten times
// a child process of this program records the microphone (the tests' microphone, fed with
// recorded speech in real time, at 2 kHz, where the server gives the pipe source a latency
// of 1.024 s) and the computer's audio from a private PulseAudio daemon, which this process
// kills (SIGKILL) and restarts in the middle of the recording. The child stops once the
// microphone has come back (argument 0: after a second of its speech; argument 1: as soon
// as its new stream records, before that stream's audio may have come), or after 30 s, and
// prints its track lengths and the time from its start to its stop, each run on stderr.
// Counters:
//  - restarts: recordings the server died under;
//  - crashes: children that did not end normally with their lengths (a crash, a hang);
//  - worstMicOffSeconds, worstSystemOffSeconds: the largest distance, over the runs, of a
//    track's length from the child's wall time between its start and its stop;
//  - runsWithin200ms: runs where both tracks are within 0.2 s of that time;
//  - micRecovered: runs whose microphone came back after the restart.
// Needs pulseaudio and pactl on the path, not the test services:
//     build/bench/SoundServerRestartBench

#include "BenchSupport.h"

#include "TovAudio/Capture/SystemAndMicCapture.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace tov::bench {
namespace {

using namespace std::chrono_literals;

constexpr int restartCount = 10;
constexpr int microphoneRateHz = 2000;
const char* const childVariable = "COLLOQUAY_RESTART_BENCH_CHILD";
const QString microphoneSource = test::TestMicrophone::source;

// The child's part: one recording; prints "ready" once both tracks run, then
// "lengths <mic s> <system s> <wall s> <recovered 0|1>" after the stop, the wall time
// running from the start to the stop.
[[noreturn]] void recordThroughRestart(bool stopAtReturn) {
  auto capture = SystemAndMicCapture::make();
  test::TrackCollector collected;
  QElapsedTimer wall;
  wall.start();
  test::startRecording(*capture, collected.handler());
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
  const double rate = collected.format(Track::mic).sampleRateHz;
  const auto recovered = [&] {
    const std::vector<float> samples = collected.samples(Track::mic);
    const std::vector<float> since(samples.begin() + static_cast<std::ptrdiff_t>(atLoss),
                                   samples.end());
    const auto runs = test::loudRuns(since, rate);
    return !runs.empty() && static_cast<double>(since.size()) / rate - runs.front().first >= 1.0;
  };
  // The microphone is back once the server's source records again, for the capture alone.
  back = back && test::eventually(stopAtReturn ? std::function<bool()>([] { return test::sourceIsRecordedFrom(microphoneSource); })
                                               : std::function<bool()>(recovered),
                                  30s);
  const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
  const CaptureSummary summary = test::runToEnd(capture->stop());
  std::printf("lengths %.3f %.3f %.3f %d\n", collected.seconds(Track::mic),
              collected.seconds(Track::system), wallSeconds, back ? 1 : 0);
  for (const QString& text : summary.errors)
    std::fprintf(stderr, "summary: %s\n", text.toLocal8Bit().constData());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void BM_RecordingThroughSoundServerRestarts(benchmark::State& state) {
  const bool stopAtReturn = state.range(0) == 1;
  ensureCoreApplication();
  if (qEnvironmentVariableIsSet(childVariable))
    recordThroughRestart(stopAtReturn);
  for (auto _ : state) {
    test::PrivateSoundServer server;
    if (const QString problem = server.start(); !problem.isEmpty()) {
      state.SkipWithError(problem.toStdString().c_str());
      return;
    }
    std::optional<test::TestMicrophone> microphone(std::in_place, microphoneRateHz);
    std::fprintf(stderr, "%s: the microphone's source has a latency of %.3f s\n",
                 stopAtReturn ? "stop as soon as the microphone records again"
                              : "stop a second after the microphone's speech is back",
                 test::sourceLatencySeconds(microphoneSource));
    int crashes = 0;
    int recoveries = 0;
    int within = 0;
    double worstMic = 0;
    double worstSystem = 0;
    for (int run = 0; run < restartCount; ++run) {
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::SeparateChannels);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--benchmark_filter=BM_RecordingThroughSoundServerRestarts/%1/")
                       .arg(state.range(0))});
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
      // The child's summary texts; its log stays out of the report.
      QByteArray childErrors;
      for (const QByteArray& line : child.readAllStandardError().split('\n'))
        if (line.startsWith("summary: "))
          childErrors += "  " + line + '\n';
      if (!ready || !ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
          fields.size() != 5 || fields[0] != "lengths") {
        std::fprintf(stderr, "run %d: no lengths (%s)\n%s", run + 1, fields.join(' ').constData(),
                     childErrors.constData());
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
      within += std::abs(wall - mic) <= 0.2 && std::abs(wall - system) <= 0.2 ? 1 : 0;
      std::fprintf(stderr, "run %d: wall %.3f s, microphone %.3f s (%+.3f), computer audio %.3f s (%+.3f)%s\n%s",
                   run + 1, wall, mic, mic - wall, system, system - wall,
                   fields[4] == "1" ? "" : ", the microphone did not come back", childErrors.constData());
    }
    microphone.reset();
    state.counters["restarts"] = restartCount;
    state.counters["crashes"] = crashes;
    state.counters["micRecovered"] = recoveries;
    state.counters["runsWithin200ms"] = within;
    state.counters["worstMicOffSeconds"] = worstMic;
    state.counters["worstSystemOffSeconds"] = worstSystem;
  }
}

BENCHMARK(BM_RecordingThroughSoundServerRestarts)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace tov::bench
