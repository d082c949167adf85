/*
 * Builds one SQLite library in a temporary folder on first use and lets three benchmarks read it:
 * plain column reads, a direct fetch, and a reread through a stream after a commit. The data is
 * generated by arithmetic on row numbers, so a run meets the same rows each time. The benchmarks
 * share one static fixture, and the stream benchmark's commits change a status without adding or
 * removing rows, so the amount read stays equal.
 */
#include "BenchSupport.h"

#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

// What a project's library stream costs after each commit: the library of 500 people,
// 5,000 todos, 2,000 cards, 300 hotwords and 100 rules, re-read and decoded into records,
// against the same six SELECTs with their columns read as plain values.

namespace {

using namespace tov;

constexpr int peopleCount = 500;
constexpr int todoCount = 5'000;
constexpr int cardCount = 2'000;
constexpr int hotwordCount = 300;
constexpr int ruleCount = 100;

const QString projectID = QStringLiteral("P1");

// The statements the library read runs, each column read without decoding.
std::vector<QString> bareSelects(Transaction& tx) {
  // Each statement has exactly one placeholder, which lets the loop below bind projectID to all
  // six in the same way.
  static const char* const statements[] = {
      "SELECT * FROM person WHERE projectID = ? AND deletedAt IS NULL ORDER BY name, id",
      "SELECT personID, COUNT(*) AS n FROM personMention WHERE personID IN "
      "(SELECT id FROM person WHERE projectID = ?)\nGROUP BY personID",
      "SELECT * FROM todo WHERE projectID = ? AND deletedAt IS NULL ORDER BY createdAt DESC, id",
      "SELECT * FROM learningCard WHERE projectID = ? AND deletedAt IS NULL "
      "ORDER BY createdAt DESC, id",
      "SELECT * FROM hotword WHERE deletedAt IS NULL AND (projectID = ? OR isGlobal = 1) "
      "ORDER BY isGlobal, category, term",
      "SELECT * FROM correctionRule WHERE deletedAt IS NULL AND (projectID = ? OR isGlobal = 1) "
      "ORDER BY isGlobal, createdAt, id",
  };
  std::vector<QString> values;
  values.reserve(150'000);
  for (const char* sql : statements) {
    Statement rows = tx.query(QString::fromLatin1(sql), projectID);
    // SELECT * takes its width from the schema, so a column added to a table also enters the
    // baseline.
    const int columns = rows.columnCount();
    while (rows.step())
      for (int column = 0; column < columns; ++column)
        values.push_back(rows.text(column));
  }
  return values;
}

class Library {
public:
  Library() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    // One line, so that pieces of it can stand inside JSON strings as they are.
    const QString text = bench::meetingText(4'000).replace(u'\n', u' ');
    // The start wraps at 3,000, which leaves room for the longest piece of 200 characters within
    // the 4,000 asked for. Row 100 starts at 3,700 % 3,000 = 700. Texts repeat after 3,000 rows,
    // so ids are built from the row number instead.
    const auto piece = [&](int n, int length) { return text.mid((n * 37) % 3'000, length); };
    // Counts n as seconds after midnight: 4,999 becomes 01:23:19.000. Zero padding makes text
    // order equal time order, which the ORDER BY createdAt clauses rely on.
    const auto at = [](int n) {
      return QStringLiteral("2025-03-07 %1:%2:%3.000")
          .arg(n / 3600 % 24, 2, 10, QLatin1Char('0'))
          .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
          .arg(n % 60, 2, 10, QLatin1Char('0'));
    };
    m_database->write([&](Transaction& tx) {
      tx.execute("INSERT INTO project (id, createdAt, updatedAt, deviceID, name, note, isSystem) "
                 "VALUES (?, ?, ?, 'BENCH', '大项目', '', 0)",
                 projectID, at(0), at(0));
      // The 200 here is the modulus used for meeting ids further down; lowering it alone would
      // leave rows naming meetings that do not exist.
      for (int m = 0; m < 200; ++m)
        tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                   "captureMode, status, providerConfigID, projectID) VALUES (?, ?, ?, 'BENCH', "
                   "'会', ?, 'micOnly', 'completed', 'CFG', ?)",
                   QStringLiteral("M%1").arg(m), at(m), at(m), at(m), projectID);
      // Prepared once and reused for all rows; SQLite needs the reset after a run before new
      // values can be bound.
      Statement person = tx.prepare(
          "INSERT INTO person (id, createdAt, updatedAt, deviceID, projectID, name, aliases, role, "
          "organization, note) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, '工程师', '总部', ?)");
      Statement mention = tx.prepare(
          "INSERT INTO personMention (id, createdAt, updatedAt, deviceID, personID, meetingID, "
          "origin) VALUES (?, ?, ?, 'BENCH', ?, ?, 'review')");
      for (int n = 0; n < peopleCount; ++n) {
        const QString id = QStringLiteral("PERSON-%1").arg(n, 5, 10, QLatin1Char('0'));
        person.bindAll(id, at(n), at(n), projectID, piece(n, 3),
                       QStringLiteral(R"(["%1","%2"])").arg(piece(n + 1, 2), piece(n + 2, 4)),
                       piece(n, 40));
        person.run();
        person.reset();
        // Steps of 50 give a person four different meetings: person 180 gets M180, M30, M80 and
        // M130. The grouped mention count is therefore 4 for each person.
        for (int k = 0; k < 4; ++k) {
          mention.bindAll(QStringLiteral("MENTION-%1-%2").arg(n).arg(k), at(n), at(n), id,
                          QStringLiteral("M%1").arg((n + k * 50) % 200));
          mention.run();
          mention.reset();
        }
      }
      Statement todo = tx.prepare(
          "INSERT INTO todo (id, createdAt, updatedAt, deviceID, projectID, task, ownerText, "
          "ownerPersonID, dueText, status, subtasks, note, sourceMeetingID, sourceTimeText) VALUES "
          "(?, ?, ?, 'BENCH', ?, ?, ?, ?, '下周五', ?, ?, ?, ?, '12:30')");
      for (int n = 0; n < todoCount; ++n) {
        todo.bindAll(QStringLiteral("TODO-%1").arg(n), at(n), at(n), projectID, piece(n, 30),
                     piece(n, 3),
                     QStringLiteral("PERSON-%1").arg(n % peopleCount, 5, 10, QLatin1Char('0')),
                     n % 3 == 0 ? QStringLiteral("done") : QStringLiteral("open"),
                     QStringLiteral(R"([{"done":false,"text":"%1"},{"done":true,"text":"%2"}])")
                         .arg(piece(n, 12), piece(n + 3, 12)),
                     piece(n, 60), QStringLiteral("M%1").arg(n % 200));
        todo.run();
        todo.reset();
      }
      Statement card = tx.prepare(
          "INSERT INTO learningCard (id, createdAt, updatedAt, deviceID, projectID, type, title, "
          "summary, holder, reusableLine, tags, sourceMeetingID, sourceTimeText) VALUES "
          "(?, ?, ?, 'BENCH', ?, '概念', ?, ?, ?, ?, ?, ?, '01:02')");
      for (int n = 0; n < cardCount; ++n) {
        card.bindAll(QStringLiteral("CARD-%1").arg(n), at(n), at(n), projectID, piece(n, 20),
                     piece(n, 200), piece(n, 3), piece(n, 40),
                     QStringLiteral(R"(["%1","%2"])").arg(piece(n, 4), piece(n + 9, 4)),
                     QStringLiteral("M%1").arg(n % 200));
        card.run();
        card.reset();
      }
      Statement hotword = tx.prepare(
          "INSERT INTO hotword (id, createdAt, updatedAt, deviceID, projectID, isGlobal, category, "
          "term) VALUES (?, ?, ?, 'BENCH', ?, ?, 'terms', ?)");
      for (int n = 0; n < hotwordCount; ++n) {
        // 60 of the 300 hotwords are global and carry no project, so the query finds them through
        // isGlobal = 1 and the other 240 through projectID.
        const bool global = n % 5 == 0;
        hotword.bindAll(QStringLiteral("HOTWORD-%1").arg(n), at(n), at(n),
                        global ? std::optional<QString>() : std::optional(projectID), global,
                        piece(n, 6));
        hotword.run();
        hotword.reset();
      }
      Statement rule = tx.prepare(
          "INSERT INTO correctionRule (id, createdAt, updatedAt, deviceID, projectID, isGlobal, "
          "fromText, toText, enabled) VALUES (?, ?, ?, 'BENCH', ?, 0, ?, ?, 1)");
      for (int n = 0; n < ruleCount; ++n) {
        rule.bindAll(QStringLiteral("RULE-%1").arg(n), at(n), at(n), projectID, piece(n, 5),
                     piece(n + 1, 5));
        rule.run();
        rule.reset();
      }
    });
  }
  [[nodiscard]] AppDatabase& database() { return *m_database; }

  // A commit to a library table, as ticking a todo off is.
  void touch(int n) {
    m_database->write([&](Transaction& tx) {
      tx.execute("UPDATE todo SET status = ? WHERE id = 'TODO-1'",
                 n % 2 == 0 ? QStringLiteral("done") : QStringLiteral("open"));
    });
  }

private:
  // Declared before the database so that it is destroyed after it: this object lets go of the
  // database before the folder is deleted.
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
};

// The first caller pays for filling the tables. Benchmarks call this ahead of their timing loops
// to keep that cost out of the results.
Library& library() {
  static Library instance;
  return instance;
}

} // namespace

static void BM_BareLibrarySelects(benchmark::State& state) {
  AppDatabase& database = library().database();
  for (auto _ : state)
    benchmark::DoNotOptimize(database.read(bareSelects));
}
BENCHMARK(BM_BareLibrarySelects)->Unit(benchmark::kMillisecond);

static void BM_FetchProjectLibrary(benchmark::State& state) {
  AppDatabase& database = library().database();
  for (auto _ : state)
    benchmark::DoNotOptimize(database.fetchProjectLibrary(projectID));
}
BENCHMARK(BM_FetchProjectLibrary)->Unit(benchmark::kMillisecond);

// Time from the commit's return to the fresh library in the consumer's hands; the counter
// "ratioToBareSelects" divides it by the bare SELECTs measured in the same iterations.
static void BM_ObserveProjectLibraryReread(benchmark::State& state) {
  Library& fixture = library();
  // Opened once, ahead of the iterations, so that opening the stream is not part of the measured
  // rereads.
  auto stream = fixture.database().observeProjectLibrary(projectID);
  bench::measureReread(
      state, stream, [&](int n) { fixture.touch(n); },
      [&] { return fixture.database().read(bareSelects); }, "ratioToBareSelects");
}
// Manual time is needed because the loop also runs the bare SELECTs, which must not count towards
// the reread.
BENCHMARK(BM_ObserveProjectLibraryReread)->UseManualTime()->Unit(benchmark::kMillisecond);
