/*
 * Measures the store's search against the plain SQL beneath it, on one generated database that
 * every benchmark here shares. The first call to library() fills a temporary file, and after that
 * the benchmarks only read it. Each benchmark hands its text to searchAgainstBareSQL, which in
 * every iteration times the full search and then bareSearch on the same file. Only the search's
 * time is reported to the framework, so the registrations need UseManualTime; the bare time shows
 * up through the ratio counter.
 */
#include "BenchSupport.h"

#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Database/SearchIndex.h"
#include "TovStore/Values/SearchResults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

// What the search costs over the SQL it runs: 1,000 meetings of 100 transcript segments
// each (100,000 segments) with a current note of about 2,000 characters each, and 300
// todos, cards and people, searched for two-character texts (matched by scanning the
// full-text tables) and three-character ones (matched through the trigram index), found
// often ("张三", "张三负") or rarely ("小明", "王小明"). The
// bare SQL is the same seven statements on the same file, each stepped to its end with
// every column read as text, without merging, sorting, dates or snippets.

namespace {

using namespace tov;
using Clock = std::chrono::steady_clock;

constexpr int meetingCount = 1'000;
// Equal to the modulus that plants "王小明" below, which puts that name exactly once in every
// meeting.
constexpr int segmentsPerMeeting = 100;
// Applied to each of the three tables, so 900 library rows in all.
constexpr int libraryCount = 300;

class Library {
public:
  Library() {
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    const QString text = bench::meetingText(4'000);
    const QString at = "2025-03-07 09:00:00.000";
    // A single transaction takes all the inserts, so the 100,000 segments do not each pay for a
    // commit. Only base tables are named here; the full-text tables the search reads are left to
    // the database to fill.
    m_database->write([&](Transaction& tx) {
      Statement meeting = tx.prepare(
          "INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
          "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', ?, ?, 'micOnly', "
          "'completed', 'CFG')");
      Statement recording = tx.prepare(
          "INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
          "relativePath, sampleRate, channelCount) VALUES (?, ?, ?, 'BENCH', ?, 'mic', 'mic.caf', "
          "48000.0, 1)");
      Statement chunk = tx.prepare(
          "INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, recordingID, "
          "track, \"index\", startMs, endMs, relativePath, status) VALUES (?, ?, ?, 'BENCH', ?, ?, "
          "'mic', 0, 0, 30000, 'c.wav', 'done')");
      Statement segment = tx.prepare(
          "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
          "startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, ?, 'mic', ?, ?, ?, ?)");
      Statement note = tx.prepare(
          "INSERT INTO noteVersion (id, createdAt, updatedAt, deviceID, meetingID, source, form, "
          "detailLevel, modelName, body, isCurrent) VALUES (?, ?, ?, 'BENCH', ?, 'generated', "
          "'synthesis', 'balanced', 'm', ?, 1)");
      // The reset makes the prepared statement ready for the next bindAll; SQLite refuses new
      // bindings on a statement that has been stepped and not reset.
      const auto run = [](Statement& statement) {
        statement.run();
        statement.reset();
      };
      // Parents go in before the rows that carry their ids: meeting, recording, chunk, then
      // segments and note.
      for (int m = 0; m < meetingCount; ++m) {
        const QString meetingID = QStringLiteral("M%1").arg(m);
        // Days stop at 28 so that every month gives a valid date: meeting 30 starts on 2025-02-03.
        // The dates repeat after 12 * 28 = 336 meetings, so a start time does not identify a
        // meeting.
        const QString started = QStringLiteral("2025-%1-%2 09:00:00.000")
                                    .arg(1 + m / 28 % 12, 2, 10, QLatin1Char('0'))
                                    .arg(1 + m % 28, 2, 10, QLatin1Char('0'));
        meeting.bindAll(meetingID, at, at, QStringLiteral("例会 %1").arg(m), started);
        run(meeting);
        recording.bindAll(meetingID + "-R", at, at, meetingID);
        run(recording);
        chunk.bindAll(meetingID + "-C", at, at, meetingID, meetingID + "-R");
        run(chunk);
        for (int s = 0; s < segmentsPerMeeting; ++s) {
          // Numbers the segments across all meetings, which keeps their ids unique: m = 2, s = 7
          // gives S207. The number also moves the text window by 37 characters per segment, and
          // the modulus leaves room for a full 40 characters at the end.
          const int n = m * segmentsPerMeeting + s;
          // "张三负" occurs in about a third of the segments, "王小明" in one of a hundred.
          QString piece = text.mid((n * 37) % (text.size() - 40), 40);
          // True for s = 7 in each meeting. Three characters replace three, so the piece stays 40
          // long.
          if (n % 100 == 7)
            piece.replace(20, 3, QStringLiteral("王小明"));
          segment.bindAll(QStringLiteral("S%1").arg(n), at, at, meetingID, meetingID + "-C",
                          qint64(s) * 3000, qint64(s) * 3000 + 3000, piece, piece);
          run(segment);
        }
        // The start stays below 2,000, so a source text of 4,000 characters always yields a
        // full-length note; meeting 40 starts at 2,120 % 2,000 = 120.
        const QString body = text.mid((m * 53) % 2'000, 2'000);
        note.bindAll(meetingID + "-N", at, at, meetingID, body);
        run(note);
      }
      for (int n = 0; n < libraryCount; ++n) {
        const QString piece = text.mid((n * 41) % (text.size() - 30), 30);
        // The project named here is not inserted above, so it has to come with the opened
        // database: the searches join project and would drop rows without one.
        tx.execute("INSERT INTO todo (id, createdAt, updatedAt, deviceID, projectID, task, ownerText, "
                   "dueText, status, subtasks, note, sourceTimeText) VALUES (?, ?, ?, 'BENCH', "
                   "'project-uncategorized', ?, '张三', '', 'open', '[]', '', '')",
                   QStringLiteral("T%1").arg(n), at, at, piece);
        tx.execute("INSERT INTO learningCard (id, createdAt, updatedAt, deviceID, projectID, type, "
                   "title, summary, holder, reusableLine, tags, sourceTimeText) VALUES (?, ?, ?, "
                   "'BENCH', 'project-uncategorized', '概念', ?, ?, '', '', '[]', '')",
                   QStringLiteral("C%1").arg(n), at, at, piece.left(10), piece);
        tx.execute("INSERT INTO person (id, createdAt, updatedAt, deviceID, projectID, name, aliases, "
                   "role, organization, note) VALUES (?, ?, ?, 'BENCH', 'project-uncategorized', ?, "
                   "'[]', ?, '', '')",
                   QStringLiteral("P%1").arg(n), at, at, piece.left(3), piece);
      }
    });
  }

  [[nodiscard]] AppDatabase& database() { return *m_database; }

private:
  // Declared before the database so that it is destroyed after it, and the directory is not
  // removed while this object still holds the database.
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
};

// Built once, on first use. Callers fetch it before their timing loop, which keeps the filling out
// of the measurements.
Library& library() {
  static Library instance;
  return instance;
}

// The seven statements the search runs, written out, stepped to their ends.
qint64 bareSearch(Transaction& tx, const SearchQuery& query) {
  // One clause serves all seven statements, so each must alias its full-text table as f and bind
  // the pattern as its first parameter.
  const QString match = searchMatchClause(u"f", query.text, query.escaped);
  // GROUP BY folds all the matches in a meeting into one row. Where MIN is used, SQLite takes
  // f.body from the row holding the minimum, so the body belongs to the earliest match.
  const QString meetingStatements[] = {
      "SELECT m.id AS meetingID, m.title, m.projectID, p.name AS projectName, m.startedAt, f.body, "
      "0 AS startMs FROM ftsMeeting f JOIN meeting m ON m.rowid = f.rowid JOIN project p ON "
      "p.id = m.projectID WHERE " + match + " AND m.deletedAt IS NULL AND p.deletedAt IS NULL "
      "GROUP BY m.id",
      "SELECT m.id AS meetingID, m.title, m.projectID, p.name AS projectName, m.startedAt, f.body, "
      "0 AS startMs FROM ftsNote f JOIN noteVersion src ON src.rowid = f.rowid JOIN meeting m ON "
      "m.id = src.meetingID JOIN project p ON p.id = m.projectID WHERE " + match +
          " AND m.deletedAt IS NULL AND p.deletedAt IS NULL AND src.deletedAt IS NULL GROUP BY m.id",
      "SELECT m.id AS meetingID, m.title, m.projectID, p.name AS projectName, m.startedAt, f.body, "
      "MIN(src.ordinal) AS startMs FROM ftsOutline f JOIN outlineNode src ON src.rowid = f.rowid "
      "JOIN meeting m ON m.id = src.meetingID JOIN project p ON p.id = m.projectID WHERE " + match +
          " AND m.deletedAt IS NULL AND p.deletedAt IS NULL AND src.deletedAt IS NULL GROUP BY m.id",
      "SELECT m.id AS meetingID, m.title, m.projectID, p.name AS projectName, m.startedAt, f.body, "
      "MIN(src.startMs) AS startMs FROM ftsSegment f JOIN segment src ON src.rowid = f.rowid "
      "JOIN meeting m ON m.id = src.meetingID JOIN project p ON p.id = m.projectID WHERE " + match +
          " AND m.deletedAt IS NULL AND p.deletedAt IS NULL AND src.deletedAt IS NULL GROUP BY m.id",
  };
  // All generated rows share one updatedAt, so the id decides which survive the limit, compared as
  // text: T10 comes before T2.
  const QString libraryStatements[] = {
      "SELECT src.id, src.projectID, p.name AS projectName, src.task AS title, src.ownerText AS "
      "subtitle, src.updatedAt, f.body FROM ftsTodo f JOIN todo src ON src.rowid = f.rowid JOIN "
      "project p ON p.id = src.projectID WHERE " + match +
          " AND src.deletedAt IS NULL AND p.deletedAt IS NULL ORDER BY src.updatedAt DESC, src.id "
          "LIMIT ?",
      "SELECT src.id, src.projectID, p.name AS projectName, src.title AS title, src.type AS "
      "subtitle, src.updatedAt, f.body FROM ftsCard f JOIN learningCard src ON src.rowid = "
      "f.rowid JOIN project p ON p.id = src.projectID WHERE " + match +
          " AND src.deletedAt IS NULL AND p.deletedAt IS NULL ORDER BY src.updatedAt DESC, src.id "
          "LIMIT ?",
      "SELECT src.id, src.projectID, p.name AS projectName, src.name AS title, src.role AS "
      "subtitle, src.updatedAt, f.body FROM ftsPerson f JOIN person src ON src.rowid = f.rowid "
      "JOIN project p ON p.id = src.projectID WHERE " + match +
          " AND src.deletedAt IS NULL AND p.deletedAt IS NULL ORDER BY src.updatedAt DESC, src.id "
          "LIMIT ?",
  };
  qint64 rows = 0;
  // SQLite produces rows as it is stepped, so stopping early would leave out part of the cost.
  // DoNotOptimize keeps the column reads from being dropped.
  const auto drain = [&](Statement statement) {
    while (statement.step()) {
      for (int column = 0; column < statement.columnCount(); ++column)
        benchmark::DoNotOptimize(statement.text(column));
      ++rows;
    }
  };
  for (const QString& sql : meetingStatements)
    drain(tx.query(sql, query.pattern));
  // The second value fills LIMIT, so these three add at most 60 rows to the count.
  for (const QString& sql : libraryStatements)
    drain(tx.query(sql, query.pattern, 20));
  return rows;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Alternates the search and its bare SQL in each iteration; "ratioToBareSQL" divides the
// search's time by the bare statements' time.
void searchAgainstBareSQL(benchmark::State& state, const QString& text) {
  AppDatabase& database = library().database();
  // The text must be one that prepare accepts, as the result is dereferenced at once. This
  // preparation stays outside both timings.
  const SearchQuery query = *SearchQuery::prepare(text);
  double searchSeconds = 0;
  double bareSeconds = 0;
  qint64 meetingHits = 0;
  qint64 bareRows = 0;
  for (auto _ : state) {
    const auto searchStart = Clock::now();
    const SearchResults results = database.search(text, MeetingSearchScope::all);
    const double searched = secondsSince(searchStart);
    // Must be set in every iteration; the bare SQL that follows is thereby left out of the
    // reported time.
    state.SetIterationTime(searched);
    searchSeconds += searched;
    // Overwritten rather than summed: the data does not change, so each iteration finds the same.
    meetingHits = results.meetings.size();

    const auto bareStart = Clock::now();
    bareRows = database.read([&](Transaction& tx) { return bareSearch(tx, query); });
    bareSeconds += secondsSince(bareStart);
  }
  // A ratio of totals, not a mean of ratios: 0.6 s of searching over 0.4 s of bare SQL gives 1.5.
  // bareRows can exceed meetingHits, since it counts a meeting once for each statement that finds
  // it and includes library rows.
  state.counters["ratioToBareSQL"] = searchSeconds / bareSeconds;
  state.counters["meetingHits"] = static_cast<double>(meetingHits);
  state.counters["bareRows"] = static_cast<double>(bareRows);
}

} // namespace

static void BM_SearchTwoChineseCharacters(benchmark::State& state) {
  searchAgainstBareSQL(state, QStringLiteral("张三"));
}
BENCHMARK(BM_SearchTwoChineseCharacters)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_SearchThreeChineseCharacters(benchmark::State& state) {
  searchAgainstBareSQL(state, QStringLiteral("张三负"));
}
BENCHMARK(BM_SearchThreeChineseCharacters)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rare by segment, not by meeting: the planted name alone gives each of the 1,000 meetings a
// match, so the grouped result stays large while few segments match.
static void BM_SearchTwoRareChineseCharacters(benchmark::State& state) {
  searchAgainstBareSQL(state, QStringLiteral("小明"));
}
BENCHMARK(BM_SearchTwoRareChineseCharacters)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_SearchThreeRareChineseCharacters(benchmark::State& state) {
  searchAgainstBareSQL(state, QStringLiteral("王小明"));
}
BENCHMARK(BM_SearchThreeRareChineseCharacters)->UseManualTime()->Unit(benchmark::kMillisecond);
