#include "BenchSupport.h"

#include "TovCore/Notes/BriefingJobState.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Values/MeetingNotes.h"
#include "TovStore/Records/NoteVersionRecord.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

// What the notes runner's save after every step costs as a job grows, and how the badge
// stream of all meetings keeps up after a commit as the number of meetings grows.

namespace {

using namespace tov;

QDateTime instant(qint64 plusMs) {
  return QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC).addMSecs(plusMs);
}

// A running job of `partCount` parts of about 1,500 characters each.
BriefingJobState runningJob(const QString& id, int partCount) {
  QList<BriefingPartState> parts;
  for (int index = 0; index < partCount; ++index) {
    BriefingPartState part(index, index * 40, index * 40 + 39, index * 600000,
                           index * 600000 + 599999, QStringLiteral("0123456789abcdef"), 6000);
    part.status = BriefingPartStatus::complete;
    part.text = bench::meetingText(1500);
    part.summary = bench::meetingText(200);
    parts << part;
  }
  BriefingJobState job(id, 1, BriefingOptions{.modelName = QStringLiteral("model")},
                       ResolvedOutputLanguage::zhHans, QStringLiteral("fedcba9876543210"),
                       6000 * partCount, 600000 * partCount, 0, std::move(parts),
                       ConsolidationStatus::pending, bench::meetingText(400));
  job.status = BriefingJobStatus::running;
  return job;
}

class Library {
public:
  // `meetingCount` meetings, each with three jobs and two note versions.
  explicit Library(int meetingCount) {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    for (int m = 0; m < meetingCount; ++m) {
      const QString meetingID = QStringLiteral("M%1").arg(m);
      m_database->write([&](Transaction& tx) {
        tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                   "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', '会议', ?, "
                   "'micOnly', 'completed', 'CFG')",
                   meetingID, instant(0), instant(0), instant(m));
      });
      for (int j = 0; j < 3; ++j) {
        BriefingJobState job = runningJob(QStringLiteral("%1-J%2").arg(meetingID).arg(j), 2);
        job.status = j == 2 && m % 3 == 0 ? BriefingJobStatus::running : BriefingJobStatus::failed;
        m_database->saveBriefingJob(meetingID, job, "CFG", BriefingTrigger::automatic, instant(j));
      }
      for (int v = 0; v < 2; ++v)
        m_database->saveNoteVersion({.meetingID = meetingID,
                                     .source = NoteSource::automatic,
                                     .jobID = std::nullopt,
                                     .basedOnVersionID = std::nullopt,
                                     .form = NoteForm::synthesis,
                                     .detailLevel = DetailLevel::balanced,
                                     .modelName = QStringLiteral("model"),
                                     .body = bench::meetingText(3000),
                                     .promptTemplateName = std::nullopt},
                                    instant(10 + v));
    }
  }
  [[nodiscard]] AppDatabase& database() { return *m_database; }

private:
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
};

Library& library(int meetingCount) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& entry = libraries[meetingCount];
  if (!entry)
    entry = std::make_unique<Library>(meetingCount);
  return *entry;
}

} // namespace

// One save of a running job: its row, the deletion of its parts and one insert per part.
static void BM_SaveBriefingJob(benchmark::State& state) {
  AppDatabase& database = library(1).database();
  const BriefingJobState job = runningJob(QStringLiteral("SAVED"), static_cast<int>(state.range(0)));
  qint64 n = 0;
  for (auto _ : state)
    database.saveBriefingJob("M0", job, "CFG", BriefingTrigger::manual, instant(++n));
  state.counters["parts"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveBriefingJob)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The two statements of the badge map, their columns read as plain values.
std::vector<QString> bareBadgeStatements(Transaction& tx) {
  std::vector<QString> values;
  Statement versions =
      tx.query("SELECT DISTINCT meetingID FROM noteVersion WHERE deletedAt IS NULL");
  while (versions.step())
    values.push_back(versions.text(0));
  Statement jobs = tx.query("SELECT meetingID, status FROM (\n"
                            "    SELECT meetingID, status, ROW_NUMBER() OVER (\n"
                            "        PARTITION BY meetingID ORDER BY createdAt DESC, id DESC) AS rn\n"
                            "    FROM briefingJob WHERE deletedAt IS NULL)\n"
                            "WHERE rn = 1");
  while (jobs.step()) {
    values.push_back(jobs.text(0));
    values.push_back(jobs.text(1));
  }
  return values;
}

// From the return of a job save to the fresh badge map of every meeting in the consumer's
// hands; "ratioToBareStatements" divides it by the map's two statements run bare.
static void BM_NoteBadgesAfterASave(benchmark::State& state) {
  AppDatabase& database = library(static_cast<int>(state.range(0))).database();
  auto badges = database.observeNoteBadges();
  BriefingJobState job = runningJob(QStringLiteral("M0-J2"), 2);
  const auto save = [&](int n) {
    job.status = n % 2 == 0 ? BriefingJobStatus::failed : BriefingJobStatus::running;
    database.saveBriefingJob("M0", job, "CFG", BriefingTrigger::automatic, instant(n));
  };
  bench::measureReread(state, badges, save, [&] { return database.read(bareBadgeStatements); },
                       "ratioToBareStatements");
  state.counters["meetings"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_NoteBadgesAfterASave)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
