#include "BenchSupport.h"

#include "ColloquayMac/Model/ExportManifest.h"
#include "ColloquayMac/Model/ExportService.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/TodoRecord.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <random>

namespace {

const QString someInstant = QStringLiteral("2025-03-07 09:05:03.250");

QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A database file with one project of `meetings` meetings, each with a recording, a note
// and `segments` transcript segments, and a library of 50 people, todos and cards.
struct ExportProject {
  QTemporaryDir dir;
  std::shared_ptr<tov::AppDatabase> database;
  QString projectID;
  QStringList meetingIDs;

  ExportProject(int meetings, int segments) {
    database = tov::AppDatabase::open(dir.path() + QStringLiteral("/data/colloquay.sqlite"),
                                      QStringLiteral("DEVICE-BENCH"));
    projectID = database->createProject(QStringLiteral("产品"), QString(),
                                        QDateTime::currentDateTimeUtc()).id;
    const QString words = tov::bench::meetingText(4000);
    database->write([&](tov::Transaction& tx) {
      for (int m = 0; m < meetings; ++m) {
        const QString meetingID = newID();
        meetingIDs.append(meetingID);
        tx.execute(QStringLiteral("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, "
                                  "startedAt, endedAt, captureMode, status, providerConfigID, projectID) "
                                  "VALUES (?, ?, ?, 'D', ?, ?, ?, 'micOnly', 'completed', 'C', ?)"),
                   meetingID, someInstant, someInstant, QStringLiteral("周会 %1").arg(m % 7),
                   someInstant, someInstant, projectID);
        const QString recordingID = newID();
        tx.execute(QStringLiteral("INSERT INTO recording (id, createdAt, updatedAt, deviceID, "
                                  "meetingID, track, relativePath, sampleRate, channelCount) VALUES "
                                  "(?, ?, ?, 'D', ?, 'mic', 'mic.caf', 48000.0, 1)"),
                   recordingID, someInstant, someInstant, meetingID);
        const QString chunkID = newID();
        tx.execute(QStringLiteral("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, "
                                  "meetingID, recordingID, track, \"index\", startMs, endMs, "
                                  "relativePath, status) VALUES (?, ?, ?, 'D', ?, ?, 'mic', 0, 0, "
                                  "30000, 'c.wav', 'done')"),
                   chunkID, someInstant, someInstant, meetingID, recordingID);
        tx.execute(QStringLiteral("INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, "
                                  "meetingID, source, form, detailLevel, modelName, body, isCurrent) "
                                  "VALUES (?, ?, ?, 'D', ?, 'auto', 'synthesis', 'balanced', 'm', ?, 1)"),
                   newID(), someInstant, someInstant, meetingID, words.left(2000));
        for (int s = 0; s < segments; ++s)
          tx.execute(QStringLiteral("INSERT INTO segment (id, createdAt, updatedAt, deviceID, "
                                    "meetingID, chunkID, track, startMs, endMs, text, rawText) "
                                    "VALUES (?, ?, ?, 'D', ?, ?, 'mic', ?, ?, ?, ?)"),
                     newID(), someInstant, someInstant, meetingID, chunkID, s * 2700,
                     s * 2700 + 2000, words.mid((s * 37) % 3900, 60), QString());
      }
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 50; ++i) {
      database->createPerson(projectID, QStringLiteral("人 %1").arg(i), {}, {}, {}, {}, now);
      database->createTodo(projectID, QStringLiteral("待办 %1").arg(i), {}, {}, {}, {},
                           std::nullopt, {}, now);
      database->createLearningCard(projectID, tov::LearningCardType::conceptCard,
                                   QStringLiteral("卡 %1").arg(i), QStringLiteral("摘要"), {}, {},
                                   {}, std::nullopt, {}, now);
    }
  }
};

// The count the export sheet shows for a whole 1,000-meeting project with its library;
// with audio on it reads each meeting's audio too.
void BM_CountFilesOfThousandMeetings(benchmark::State& state) {
  static ExportProject project(1000, 0);
  const tov::ExportSourceLoader loader(project.database);
  const bool audio = state.range(0) != 0;
  const tov::ExportRequest request{project.projectID, project.meetingIDs, true,
                                   {true, true, true, audio}};
  for (auto _ : state)
    benchmark::DoNotOptimize(loader.countFiles(request));
}
BENCHMARK(BM_CountFilesOfThousandMeetings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole export of 200 meetings of 2,000 segments each: load, plan, write, hash, sweep and
// manifest, into a folder that already holds the previous run's files.
void BM_ExportTwoHundredMeetings(benchmark::State& state) {
  static ExportProject project(200, 2000);
  const tov::ExportService service(project.database, std::nullopt);
  QTemporaryDir folder;
  const tov::ExportRequest request{project.projectID, project.meetingIDs, true,
                                   tov::ExportContent::standard()};
  for (auto _ : state) {
    const tov::ExportOutcome outcome =
        tov::ExportService::exportFiles(service.planRequests({request}), folder.path());
    if (!outcome.failures.isEmpty())
      state.SkipWithError("a file failed");
  }
}
BENCHMARK(BM_ExportTwoHundredMeetings)->Unit(benchmark::kMillisecond)->Iterations(3);

QByteArray diskBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A probe as much as a timing (needs root: it mounts a tmpfs). 100 exports of thirty files,
// from 200 bytes to 30 KB, into a disk filled before each run up to a different amount of
// room. After each run every file listed as written must be on the disk with its planned
// bytes, every failed file must still hold what it held, and the manifest must record
// exactly what is on the disk (or, when its own write failed, be unchanged). `untrue` counts
// the breaches; any fails the run. `written`, `failed` and `manifestFailed` show how much
// of each happened.
void BM_ExportIntoANearlyFullDisk(benchmark::State& state) {
  QTemporaryDir folder;
  const QString root = folder.path() + QStringLiteral("/export");
  tov::test::SmallDisk disk;
  if (!disk.mount(root, "size=1m")) {
    state.SkipWithError("mounting a file system needs root");
    return;
  }
  const QString manifestPath = root + QStringLiteral("/项目/.colloquay-export.json");
  const int sizes[] = {200, 3000, 9000, 15000, 30000};
  std::mt19937 random(20250307);
  QHash<QString, QByteArray> held;  // what each file must hold: its last listed bytes
  std::int64_t untrue = 0;
  std::int64_t written = 0;
  std::int64_t failed = 0;
  std::int64_t manifestFailures = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    QList<tov::ExportFile> files;
    for (int i = 0; i < 30; ++i) {
      const int size = sizes[random() % std::size(sizes)];
      files.append({.path = QStringLiteral("项目/会议/会 %1.md").arg(i),
                    .content = QStringLiteral("%1 ").arg(run).repeated(size / 4 + 1).left(size),
                    .key = QStringLiteral("meeting:%1").arg(i),
                    .audioMeetingID = std::nullopt});
    }
    QFile::remove(root + QStringLiteral("/filler"));
    if (run > 1 && !tov::test::SmallDisk::fill(root, static_cast<int>(random() % 12))) {
      state.SkipWithError("the disk could not be filled");
      return;
    }
    const QByteArray manifestBefore = diskBytes(manifestPath);
    tov::ExportManifest expected = tov::ExportManifest::read(manifestPath);
    state.ResumeTiming();
    const tov::ExportOutcome outcome = tov::ExportService::exportFiles(files, root);
    state.PauseTiming();

    for (const tov::ExportFile& file : files) {
      const QString path = root + QLatin1Char('/') + file.path;
      if (outcome.written.contains(file.path)) {
        ++written;
        held.insert(file.path, file.content.toUtf8());
        expected.files.insert(file.key, {file.path, tov::ExportService::sha256Hex(held[file.path])});
      } else {
        ++failed;
      }
      if (diskBytes(path) != held.value(file.path) || QFile::exists(path) != held.contains(file.path))
        ++untrue;
    }
    const bool manifestFailed = std::any_of(
        outcome.failures.begin(), outcome.failures.end(), [](const tov::ExportFailure& failure) {
          return failure.path.endsWith(tov::ExportManifest::fileName());
        });
    manifestFailures += manifestFailed ? 1 : 0;
    if (manifestFailed || outcome.written.isEmpty()) {
      if (diskBytes(manifestPath) != manifestBefore)
        ++untrue;
    } else if (tov::ExportManifest::read(manifestPath).files != expected.files) {
      ++untrue;
    }
    state.ResumeTiming();
  }
  state.counters["untrue"] = static_cast<double>(untrue);
  state.counters["written"] = static_cast<double>(written);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["manifestFailed"] = static_cast<double>(manifestFailures);
  if (untrue != 0)
    state.SkipWithError("a file was listed as written that is not on the disk as listed");
}
BENCHMARK(BM_ExportIntoANearlyFullDisk)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
