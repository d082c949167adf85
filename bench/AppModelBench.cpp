#include "BenchSupport.h"

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "TovCore/Support/StoredDate.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingDraft.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include <benchmark/benchmark.h>

// The application model's start and its following of the store:
// - start-up to a ready model (the composition root, the model, its start, and the first
//   values of its store streams) over a database of 5,000 meetings against an empty one;
// - the resident memory the model gains while it follows a 3-hour two-track meeting being
//   recorded and transcribed: 720 commits, each a chunk row, a segment and the meeting's
//   change time.

namespace {

using namespace tov;

// A home of its own: data folder and settings, as the application finds them.
class BenchHome {
public:
  BenchHome() { enter(); }
  // Makes this the home the application finds (the last one made is, until then).
  void enter() const {
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
    QCoreApplication::setOrganizationName("Colloquay");
    QCoreApplication::setApplicationName("Colloquay");
  }
  [[nodiscard]] QString databasePath() const {
    return m_dir.path() + "/data/Colloquay/colloquay.sqlite";
  }

private:
  QTemporaryDir m_dir;
};

// `count` completed meetings, one day apart, each with a current note.
void storeMeetings(const QString& path, int count) {
  const std::shared_ptr<AppDatabase> database = AppDatabase::open(path, "BENCH");
  database->write([&](Transaction& tx) {
    Statement meeting = tx.prepare(
        "INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, captureMode, "
        "status, providerConfigID) VALUES (?, ?, ?, 'BENCH', ?, ?, 'micOnly', 'completed', 'CFG')");
    Statement note = tx.prepare(
        "INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, meetingID, source, form, "
        "detailLevel, modelName, body, isCurrent) VALUES (?, ?, ?, 'BENCH', ?, 'auto', "
        "'synthesis', 'balanced', 'm', ?, 1)");
    const QDateTime first(QDate(2015, 1, 1), QTime(9, 0), Qt::UTC);
    for (int m = 0; m < count; ++m) {
      const QString id = QStringLiteral("M%1").arg(m, 5, 10, QLatin1Char('0'));
      const QString time = storedDateText(first.addDays(m));
      meeting.bindAll(id, time, time, QStringLiteral("周会 %1").arg(m), time);
      meeting.run();
      meeting.reset();
      note.bindAll(id + "-N", time, time, id, QStringLiteral("## 决定\n预算下周定稿。"));
      note.run();
      note.reset();
    }
  });
}

void runEventsUntil(const std::function<bool()>& ready) {
  while (!ready()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(100);
  }
}

// Seconds from nothing to a model whose meetings, note badges (every seeded meeting has a
// note), projects and library counts arrived. The store reads those streams side by side,
// so each is waited for on its own.
double startOnce(qsizetype meetingCount) {
  QElapsedTimer timer;
  timer.start();
  double seconds = 0;
  std::weak_ptr<AppDatabase> released;
  {
    AppEnvironment environment = AppEnvironment::make();
    AppModel model(environment);
    model.startBackgroundWork();
    runEventsUntil([&] {
      return model.meetings().size() == meetingCount &&
             model.noteBadges().size() == meetingCount && !model.projects().isEmpty() &&
             !model.libraryCounts().isEmpty();
    });
    seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9; // the teardown is not counted
    benchmark::DoNotOptimize(model.meetings().size());
    released = environment.engine->database();
  }
  // The clean-up run the model started may hold the store a little longer: the next start
  // must not pay for closing this one's.
  runEventsUntil([&] { return released.expired(); });
  return seconds;
}

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void BM_StartToReadyModel(benchmark::State& state) {
  bench::ensureCoreApplication();
  const int count = static_cast<int>(state.range(0));
  // With meetings, each start is paired with a start over an empty database right before
  // it, in the same process, for the ratio: both see the same state of the machine.
  std::optional<BenchHome> empty;
  if (count > 0) {
    empty.emplace();
    storeMeetings(empty->databasePath(), 0);
  }
  BenchHome home;
  storeMeetings(home.databasePath(), count);
  std::vector<double> samples;
  std::vector<double> baseline;
  for (auto _ : state) {
    if (empty) {
      state.PauseTiming();
      empty->enter();
      baseline.push_back(startOnce(0));
      home.enter();
      state.ResumeTiming();
    }
    const double seconds = startOnce(count);
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["median_ms"] = median(samples) * 1e3;
  if (empty) {
    state.counters["empty_median_ms"] = median(baseline) * 1e3;
    state.counters["ratio_to_empty"] = median(samples) / median(baseline);
    state.SetLabel(QStringLiteral("start to ready: empty %1 ms, %2 meetings %3 ms, ratio %4 "
                                  "(goal <= 1.5)")
                       .arg(median(baseline) * 1e3, 0, 'f', 2)
                       .arg(count)
                       .arg(median(samples) * 1e3, 0, 'f', 2)
                       .arg(median(samples) / median(baseline), 0, 'f', 2)
                       .toStdString());
  }
}
BENCHMARK(BM_StartToReadyModel)->Arg(0)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// Resident memory of the process, in megabytes.
double residentMegabytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

void BM_FollowThreeHourMeeting(benchmark::State& state) {
  bench::ensureCoreApplication();
  constexpr int commits = 720; // 3 hours of 30-second chunks on two tracks
  for (auto _ : state) {
    state.PauseTiming();
    BenchHome home;
    storeMeetings(home.databasePath(), 200);
    AppEnvironment environment = AppEnvironment::make();
    AppModel model(environment);
    model.startBackgroundWork();
    runEventsUntil([&] { return model.meetings().size() == 200; });
    AppDatabase& database = *environment.engine->database();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const QString meetingID = database.createMeeting({.title = "三小时评审",
                                                      .captureMode = CaptureMode::micAndSystem,
                                                      .providerConfigID = "CFG",
                                                      .projectID = "project-uncategorized"},
                                                     start)
                                  .id;
    runEventsUntil([&] { return model.meetings().size() == 201; });
    // Settle what the start allocated before measuring.
    for (int i = 0; i < 50; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double before = residentMegabytes();
    state.ResumeTiming();

    const QString text = bench::meetingText(120);
    for (int c = 0; c < commits; ++c) {
      const QDateTime at = start.addSecs(15 * (c + 1));
      database.write([&](Transaction& tx) {
        const QString time = storedDateText(at);
        const QString chunk = QStringLiteral("%1-C%2").arg(meetingID).arg(c);
        const QString track = c % 2 ? QStringLiteral("system") : QStringLiteral("mic");
        if (c < 2)
          tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
                     "relativePath, sampleRate, channelCount) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, "
                     "48000.0, 1)",
                     meetingID + "-R" + track, time, time, meetingID, track, track + ".caf");
        tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
                   "recordingID, track, \"index\", startMs, endMs, relativePath, status) VALUES "
                   "(?, ?, ?, 'BENCH', ?, ?, ?, ?, ?, ?, ?, 'done')",
                   chunk, time, time, meetingID, meetingID + "-R" + track, track, c / 2,
                   qint64(c / 2) * 30000, qint64(c / 2 + 1) * 30000, chunk + ".wav");
        tx.execute("INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, "
                   "track, startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, ?, ?, "
                   "?, ?)",
                   chunk + "-S", time, time, meetingID, chunk, track, qint64(c / 2) * 30000,
                   qint64(c / 2 + 1) * 30000, text, text);
        tx.execute("UPDATE meeting SET updatedAt = ? WHERE id = ?", time, meetingID);
      });
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const QString last = storedDateText(start.addSecs(15 * commits));
    runEventsUntil([&] { return storedDateText(model.meetings().front().updatedAt) == last; });

    state.PauseTiming();
    for (int i = 0; i < 50; ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.counters["rss_growth_MB"] = residentMegabytes() - before;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FollowThreeHourMeeting)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
