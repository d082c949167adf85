// The start on a healthy store of 2,000 meetings, as scripts/run starts the program (its
// claim of the one running copy and the checks of the data folder and the store included):
// from the launch until the window lists the meetings (QuitRelaunchDriver, loaded into it,
// says "ready"), then its quit, which is not timed. When COLLOQUAY_REFERENCE_APP names
// another build of the program (main's, say), launches of this build and of that one take
// turns on the same home, so that both meet the same load of the machine; the counters give
// each one's median time to "ready", wall-clock and processor (the process's user and
// system time then), and this build's over the reference's. In this process: the checks of
// the data folder and the store alone, against the whole of the environment's building that
// makes them.
//   QT_QPA_PLATFORM=offscreen scripts/with-services build/bench/StartupBench
// and, against a build of main in another checkout:
//   COLLOQUAY_REFERENCE_APP=../main/build/ColloquayMac/colloquay QT_QPA_PLATFORM=offscreen
//   scripts/with-services build/bench/StartupBench

#include "StoredMeetingBenchSupport.h"

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/StartupCheck.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using namespace tov;
using namespace std::chrono_literals;

constexpr int meetingCount = 2000;

// The home every launch and this process use: the meetings, and a stored consent, so that
// the window opens on them rather than on the onboarding. Made once.
const QTemporaryDir& seededHome() {
  static const QTemporaryDir* home = [] {
    auto* dir = new QTemporaryDir;
    qputenv("HOME", dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir->path() + "/config").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path() + "/config");
    QCoreApplication::setOrganizationName("Colloquay");
    QCoreApplication::setApplicationName("Colloquay");
    QSettings defaults;
    ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
    defaults.sync();
    const std::shared_ptr<AppDatabase> database = AppDatabase::open(
        dir->path() + "/data/Colloquay/colloquay.sqlite", QStringLiteral("BENCH"));
    (void)bench::storeMeetings(*database, meetingCount,
                               {.segments = 30, .noteCharacters = 1'500, .outlineNodes = 5}, 3600);
    return dir;
  }();
  return *home;
}

// The user and system time of process `pid` so far.
std::chrono::milliseconds processorTime(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return {};
  // The fields after the command's name, which ends with the last ')'.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return {};
  const long long ticks = fields[11].toLongLong() + fields[12].toLongLong();
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

struct Launch {
  std::chrono::milliseconds wall{};
  std::chrono::milliseconds processor{};
};

// One launch of `binary` until its window lists the meetings, then its quit; none when it
// did not get there or did not end well.
std::optional<Launch> launchUntilReady(const QString& binary) {
  QProcess app;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(COLLOQUAY_BENCH_DRIVER));
  environment.insert(QStringLiteral("COLLOQUAY_BENCH_DRIVER"), QStringLiteral("ready"));
  app.setProcessEnvironment(environment);
  app.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  app.start(binary, {});
  QByteArray said;
  const QDeadlineTimer deadline(120s);
  while (!said.contains("ready\n") && app.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    (void)app.waitForReadyRead(5);
    said += app.readAllStandardOutput();
  }
  std::optional<Launch> launch;
  if (said.contains("ready\n"))
    launch = Launch{.wall = std::chrono::milliseconds(clock.elapsed()),
                    .processor = processorTime(app.processId())};
  app.terminate();
  if (!app.waitForFinished(60'000)) {
    app.kill();
    app.waitForFinished();
    return std::nullopt;
  }
  if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0)
    return std::nullopt;
  return launch;
}

double medianMs(std::vector<std::chrono::milliseconds> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return static_cast<double>(values[values.size() / 2].count());
}

void BM_StartOn2000Meetings(benchmark::State& state) {
  bench::ensureCoreApplication();
  (void)seededHome();
  const QString reference = qEnvironmentVariable("COLLOQUAY_REFERENCE_APP");
  std::vector<std::chrono::milliseconds> wall, processor, referenceWall, referenceProcessor;
  // A first start of each, untimed: the files come into the page cache.
  (void)launchUntilReady(QStringLiteral(COLLOQUAY_APP_BINARY));
  if (!reference.isEmpty())
    (void)launchUntilReady(reference);
  for (auto _ : state) {
    const std::optional<Launch> launch = launchUntilReady(QStringLiteral(COLLOQUAY_APP_BINARY));
    if (!launch) {
      state.SkipWithError("this build did not start, or did not end well");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(launch->wall).count());
    wall.push_back(launch->wall);
    processor.push_back(launch->processor);
    if (reference.isEmpty())
      continue;
    const std::optional<Launch> other = launchUntilReady(reference);
    if (!other) {
      state.SkipWithError("the reference build did not start, or did not end well");
      return;
    }
    referenceWall.push_back(other->wall);
    referenceProcessor.push_back(other->processor);
  }
  state.counters["wallMs"] = medianMs(wall);
  state.counters["processorMs"] = medianMs(processor);
  if (!reference.isEmpty()) {
    state.counters["referenceWallMs"] = medianMs(referenceWall);
    state.counters["referenceProcessorMs"] = medianMs(referenceProcessor);
    state.counters["wallRatio"] = medianMs(wall) / medianMs(referenceWall);
    state.counters["processorRatio"] = medianMs(processor) / medianMs(referenceProcessor);
  }
}
BENCHMARK(BM_StartOn2000Meetings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The checks alone: the data folder made (it is there) and the store looked at, its locks
// tried, on the 2,000 meetings' store.
void BM_ChecksOfTheFolderAndTheStore(benchmark::State& state) {
  bench::ensureCoreApplication();
  (void)seededHome();
  const QString folder = StartupCheck::dataFolder();
  const QString store = AppEnvironment::storePath(folder);
  for (auto _ : state) {
    StartupCheck::makeDataFolder(folder);
    StartupCheck::checkStore(store, folder);
  }
}
BENCHMARK(BM_ChecksOfTheFolderAndTheStore)->Unit(benchmark::kMicrosecond);

// The whole building of the environment that makes them, on the same store (its engine let
// go before the next).
void BM_EnvironmentOn2000Meetings(benchmark::State& state) {
  bench::ensureCoreApplication();
  (void)seededHome();
  for (auto _ : state) {
    AppEnvironment environment = AppEnvironment::make();
    benchmark::DoNotOptimize(environment.engine.get());
    state.PauseTiming();
    const AppEnvironment::EngineWatch engine = AppEnvironment::watch(environment.engine);
    environment = {};
    (void)AppEnvironment::awaitEngineEnd(engine, 10s);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnvironmentOn2000Meetings)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
