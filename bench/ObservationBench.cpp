/*
 * Times the re-read of one large result set in two ways: as a plain database read, and as the
 * value an observation delivers after a commit. Both benchmarks share one lazily built fixture, a
 * meeting in a temporary database, and both load it through the same fetch function, so the SQL
 * and the row decoding are identical. The observation benchmark alternates small commits with
 * waiting for the stream, and hands a plain read to the shared helper as the baseline.
 */
#include "BenchSupport.h"

#include "TovStore/Database/AppDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>


// What an observation costs over a plain read: a six-hour meeting of 21,600 transcript
// segments, re-read by its observation after a commit, against a bare SELECT of those rows.

namespace {

using namespace tov;

// At one second per segment this makes six hours: 6 * 3,600 = 21,600.
constexpr int segmentCount = 21'600;

struct SegmentRow {
  QString id;
  QString track;
  std::optional<QString> speakerLabel;
  qint64 startMs;
  qint64 endMs;
  QString text;
};

std::vector<SegmentRow> fetchSegments(Transaction& tx) {
  std::vector<SegmentRow> rows;
  rows.reserve(segmentCount);
  Statement statement = tx.query("SELECT id, track, speakerLabel, startMs, endMs, text FROM segment "
                                 "WHERE meetingID = ? AND deletedAt IS NULL ORDER BY startMs",
                                 "M1");
  while (statement.step())
    rows.push_back({statement.text(0), statement.text(1), statement.optionalText(2),
                    statement.int64(3), statement.int64(4), statement.text(5)});
  return rows;
}

class Meeting {
public:
  Meeting() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    const QString text = bench::meetingText(60 * 40);
    m_database->write([&](Transaction& tx) {
      const QString at = "2025-03-07 09:00:00.000";
      tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                 "captureMode, status, providerConfigID) VALUES ('M1', ?, ?, 'BENCH', '长会', ?, "
                 "'micAndSystem', 'completed', 'CFG')",
                 at, at, at);
      tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
                 "relativePath, sampleRate, channelCount) VALUES ('R1', ?, ?, 'BENCH', 'M1', 'mic', "
                 "'mic.caf', 48000.0, 1)",
                 at, at);
      tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, recordingID, "
                 "track, \"index\", startMs, endMs, relativePath, status) VALUES ('C1', ?, ?, "
                 "'BENCH', 'M1', 'R1', 'mic', 0, 0, 30000, 'c.wav', 'done')",
                 at, at);
      // Prepared once and rebound for each row, inside the same write as the parent rows, so the
      // whole meeting arrives in a single commit.
      Statement insert = tx.prepare(
          "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
          "speakerLabel, startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', 'M1', 'C1', "
          "'mic', '我', ?, ?, ?, ?)");
      for (int n = 0; n < segmentCount; ++n) {
        // The modulus leaves 40 characters after every offset, so the text must be longer than 40.
        // With 2,400 characters it is 2,360, and n = 64 wraps from 2,368 to 8.
        const QString segmentText = text.mid((n * 37) % (text.size() - 40), 40);
        insert.bindAll(QStringLiteral("S%1").arg(n), at, at, qint64(n) * 1000,
                       qint64(n) * 1000 + 1000, segmentText, segmentText);
        insert.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
      }
    });
  }
  [[nodiscard]] AppDatabase& database() { return *m_database; }

  // A commit that touches the observed table.
  void touch(int n) {
    m_database->write([&](Transaction& tx) {
      // The fetch does not select updatedAt, so the rows it returns stay equal across touches. The
      // seconds wrap at 60: n = 61 writes "10:00:01.000".
      tx.execute("UPDATE segment SET updatedAt = ? WHERE id = 'S0'",
                 QStringLiteral("2025-03-07 10:00:%1.000").arg(n % 60, 2, 10, QLatin1Char('0')));
    });
  }

private:
  // Declared before the database so that it is destroyed after it, and the directory outlives this
  // handle.
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
};

Meeting& meeting() {
  static Meeting instance;
  return instance;
}

} // namespace

static void BM_BareSelect21600Segments(benchmark::State& state) {
  // The first call builds the fixture, here outside the timed loop.
  AppDatabase& database = meeting().database();
  for (auto _ : state)
    benchmark::DoNotOptimize(database.read(fetchSegments));
}
BENCHMARK(BM_BareSelect21600Segments)->Unit(benchmark::kMillisecond);

// Time from the commit's return to the fresh value in the consumer's hands; the counter
// "ratioToBareSelect" divides it by a bare SELECT measured in the same iterations.
static void BM_ObservationReread21600Segments(benchmark::State& state) {
  Meeting& fixture = meeting();
  auto stream = fixture.database().observe(fetchSegments);
  bench::measureReread(
      state, stream, [&](int n) { fixture.touch(n); },
      [&] { return fixture.database().read(fetchSegments); }, "ratioToBareSelect");
}
BENCHMARK(BM_ObservationReread21600Segments)->UseManualTime()->Unit(benchmark::kMillisecond);
