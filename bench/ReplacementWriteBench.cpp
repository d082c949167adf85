#include "BenchSupport.h"
#include "StoredMeetingBenchSupport.h"

#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovCore/Knowledge/TextReplacer.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

// How long a rename across 200 meetings of 1,500 segments keeps other writers waiting:
// while it runs, another thread registers an audio chunk every 5 ms, as a recording does,
// and the waits of those registrations are reported. Read beside BM_BareTransaction, one
// write transaction that rewrites the same rows (and runs the same full-text triggers)
// with nothing around it: the floor for the rename's total time, and what holding the
// writer for all of it would cost the chunks. BM_OneWriteHold is the time one write
// transaction would hold the writer just to read and plan the same meetings.
//
// Run after scripts/build (RelWithDebInfo), on a machine otherwise idle, with nothing else
// (no services needed; about five minutes, about a gigabyte free in the temporary folder):
//     build/bench/ReplacementWriteBench
// One run prints everything to compare: the rename's time per iteration ("Time") and
// undoSeconds, the chunk registrations' waits during each (chunkWait… for the rename,
// undoChunkWait…: median, P99, longest, in ms), the bare transaction's times, and, on
// BM_BareTransaction, renameToBare / undoToBare (the rename's and undo's time over the bare
// transaction's, from the same run), and walLargestMB / undoWalLargestMB (the longest the
// write-ahead log grew during each, in MB). The waits are wall times: on a loaded machine
// they include the time a thread waits for a processor.

namespace {

using namespace tov;
using Clock = std::chrono::steady_clock;

constexpr int meetingCount = 200;
constexpr int segmentsPerMeeting = 1'500;
constexpr qsizetype segmentCharacters = 60;

// A rename of two people the text mentions often: about one segment in three has a hit.
const QList<ReplacementRule> renames{{QStringLiteral("张三"), QStringLiteral("张珊")},
                                     {QStringLiteral("Li Si"), QStringLiteral("Lisa")}};

using bench::at;

class Meetings {
public:
  Meetings() {
    bench::ensureCoreApplication();
    m_database = AppDatabase::open(path(), "BENCH");
    m_ids = bench::storeMeetings(
        *m_database, meetingCount,
        {.segments = segmentsPerMeeting, .segmentCharacters = segmentCharacters}, 1);
    // The meeting being recorded meanwhile.
    m_database->write([](Transaction& tx) {
      const QString time = storedDateText(at(0));
      tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
                 "captureMode, status, providerConfigID) VALUES ('LIVE', ?, ?, 'BENCH', '直播', "
                 "?, 'micOnly', 'recording', 'CFG')",
                 time, time, time);
      tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
                 "relativePath, sampleRate, channelCount) VALUES ('LIVE-R', ?, ?, 'BENCH', "
                 "'LIVE', 'mic', 'mic.caf', 48000.0, 1)",
                 time, time);
    });
  }

  [[nodiscard]] AppDatabase& database() { return *m_database; }
  [[nodiscard]] const QStringList& ids() const { return m_ids; }
  [[nodiscard]] std::int64_t nextChunkIndex() { return m_chunkIndex++; }

  // Empties the log file, so that its size afterwards is the longest the log has grown
  // since (SQLite grows the file as the log grows and never shrinks it).
  void truncateLog() const {
    sqlite3* connection = nullptr;
    sqlite3_open_v2(path().toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    // The merging of the search index may still be writing: wait for a gap between writes.
    sqlite3_busy_timeout(connection, 60'000);
    // A connection opens the log at its first read; a checkpoint before it does nothing.
    sqlite3_exec(connection, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    // Busy while the store's own checkpoint runs: again a little later.
    int result = SQLITE_BUSY;
    for (int attempt = 0; attempt < 1000 && result == SQLITE_BUSY; ++attempt) {
      if (attempt > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      result = sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                         nullptr);
    }
    sqlite3_close_v2(connection);
    if (result != SQLITE_OK)
      throw std::runtime_error("the log could not be emptied");
    // The next commit starts the emptied file over and syncs its header, which waits for
    // the file system to settle the truncation: tens of milliseconds that the app, which
    // never truncates the log, does not pay. Made here, that commit is not timed.
    m_database->write([](Transaction& tx) {
      tx.execute("UPDATE meeting SET updatedAt = updatedAt WHERE id = 'LIVE'");
    });
  }
  [[nodiscard]] double logMB() const {
    return static_cast<double>(QFileInfo(path() + "-wal").size()) / 1e6;
  }

private:
  [[nodiscard]] QString path() const { return m_dir.path() + "/Colloquay/colloquay.sqlite"; }

  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  QStringList m_ids;
  std::int64_t m_chunkIndex = 0;
};

Meetings& meetings() {
  static Meetings instance;
  return instance;
}

// Registers a chunk every 5 ms on its own thread while alive, and keeps how long each
// registration waited.
class ChunkRegistrar {
public:
  explicit ChunkRegistrar(Meetings& fixture)
      : m_thread([this, &fixture] {
          while (!m_stop) {
            const std::int64_t index = fixture.nextChunkIndex();
            const auto start = Clock::now();
            fixture.database().createAudioChunk("LIVE", "LIVE-R", Track::mic, index, index * 1000,
                                                index * 1000 + 1000, "c.wav", at(0));
            m_waits.push_back(bench::secondsSince(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~ChunkRegistrar() { stop(); }
  // The waits so far, in order; ends the registrations.
  std::vector<double> stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    return m_waits;
  }

private:
  std::atomic<bool> m_stop = false;
  std::vector<double> m_waits;  // written by the thread until it is joined
  std::thread m_thread;
};

// The rename's and undo's mean times, once BM_RenameAcross200Meetings has run.
struct RenameSeconds {
  double apply = 0;
  double undo = 0;
};
RenameSeconds renameSeconds;

struct Waits {
  std::vector<double> all;
  double largestLogMB = 0;

  void add(const std::vector<double>& more) { all.insert(all.end(), more.begin(), more.end()); }
  [[nodiscard]] double quantileMs(double q) {
    if (all.empty())
      return 0;
    std::sort(all.begin(), all.end());
    return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))] * 1000;
  }
};

} // namespace

// The rename as the store applies it, timed, with how long the chunk registrations made
// meanwhile waited ("chunkWait…"). Each iteration is undone afterwards (undo timed apart,
// "undoSeconds", with its own waits).
static void BM_RenameAcross200Meetings(benchmark::State& state) {
  Meetings& fixture = meetings();
  Waits applyWaits;
  Waits undoWaits;
  double applySeconds = 0;
  double undoSeconds = 0;
  std::int64_t replaced = 0;
  int iteration = 0;
  for (auto _ : state) {
    ++iteration;
    ReplacementUndo undo;
    {
      fixture.truncateLog();
      ChunkRegistrar registrar(fixture);
      const auto start = Clock::now();
      undo = fixture.database().applyReplacements(
          fixture.ids(), renames, {}, NoteSource::nameUpdate, std::nullopt, at(1000 + iteration));
      const double seconds = bench::secondsSince(start);
      state.SetIterationTime(seconds);
      applySeconds += seconds;
      applyWaits.add(registrar.stop());
      applyWaits.largestLogMB = std::max(applyWaits.largestLogMB, fixture.logMB());
    }
    replaced = undo.segmentTexts.size();
    {
      fixture.truncateLog();
      ChunkRegistrar registrar(fixture);
      const auto start = Clock::now();
      fixture.database().undoReplacements(undo, at(2000 + iteration));
      undoSeconds += bench::secondsSince(start);
      undoWaits.add(registrar.stop());
      undoWaits.largestLogMB = std::max(undoWaits.largestLogMB, fixture.logMB());
    }
  }
  state.counters["segmentsRewritten"] = static_cast<double>(replaced);
  state.counters["chunkWaitMedianMs"] = applyWaits.quantileMs(0.5);
  state.counters["chunkWaitP99Ms"] = applyWaits.quantileMs(0.99);
  state.counters["chunkWaitLongestMs"] = applyWaits.quantileMs(1);
  state.counters["undoSeconds"] = undoSeconds / iteration;
  state.counters["undoChunkWaitMedianMs"] = undoWaits.quantileMs(0.5);
  state.counters["undoChunkWaitP99Ms"] = undoWaits.quantileMs(0.99);
  state.counters["undoChunkWaitLongestMs"] = undoWaits.quantileMs(1);
  state.counters["walLargestMB"] = applyWaits.largestLogMB;
  state.counters["undoWalLargestMB"] = undoWaits.largestLogMB;
  renameSeconds = {applySeconds / iteration, undoSeconds / iteration};
}
BENCHMARK(BM_RenameAcross200Meetings)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What one write transaction over every meeting would hold the writer for, before writing
// a single row: reading and planning all 200 meetings inside it.
static void BM_OneWriteHold(benchmark::State& state) {
  Meetings& fixture = meetings();
  const TextReplacer::RuleSet rules(renames, {});
  for (auto _ : state) {
    std::int64_t hits = 0;
    fixture.database().write([&](Transaction& tx) {
      for (const QString& id : fixture.ids())
        hits += SyncPlanner::plan(store::readSyncTexts(tx, id), rules).totalHits();
    });
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_OneWriteHold)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The rows one rename changes, taken from a rename made and undone beforehand.
const ReplacementUndo& renamedRows() {
  static const ReplacementUndo undo = [] {
    Meetings& fixture = meetings();
    ReplacementUndo made = fixture.database().applyReplacements(
        fixture.ids(), renames, {}, NoteSource::nameUpdate, std::nullopt, at(900));
    fixture.database().undoReplacements(made, at(901));
    return made;
  }();
  return undo;
}

// The rename's rows written in the caller's transaction with plain statements: each
// segment and outline node updated, each meeting's note as a new current version. With
// `back`, the rows are put back as they were (`created` names the versions to remove).
void writeRenamedRows(Transaction& tx, const ReplacementUndo& rows, bool back,
                      QHash<QString, QString>& created, const QDateTime& now) {
  for (const ReplacementUndo::TextChange& change : rows.segmentTexts)
    tx.execute("UPDATE segment SET text = ?, updatedAt = ? WHERE id = ?",
               back ? change.oldText : change.newText, now, change.id);
  for (auto it = rows.outlines.cbegin(); it != rows.outlines.cend(); ++it) {
    QList<OutlineNode> nodes;
    for (const ReplacementUndo::NodeChange& change : it.value())
      nodes.append({.id = change.nodeID,
                    .title = back ? change.oldTitle : change.newTitle,
                    .anchorMs = std::nullopt,
                    .children = back ? change.oldChildren : change.newChildren});
    store::writeOutlineNode(tx, it.key(), nodes, now);
  }
  const TextReplacer::RuleSet rules(renames, {});
  for (const QString& meetingID : rows.createdVersions.keys()) {
    if (back) {
      tx.execute("UPDATE noteVersion SET isCurrent = 0, deletedAt = ?, updatedAt = ? WHERE id = ?",
                 now, now, created.value(meetingID));
      tx.execute("UPDATE noteVersion SET isCurrent = 1, updatedAt = ? WHERE id = ?", now,
                 rows.previousCurrent.value(meetingID));
      continue;
    }
    const auto current = store::loadCurrentNoteVersion(tx, meetingID);
    const NoteVersionRecord version = store::insertCurrentNoteVersion(
        tx, "BENCH",
        {.meetingID = meetingID,
         .source = NoteSource::nameUpdate,
         .jobID = std::nullopt,
         .basedOnVersionID = current->id,
         .form = current->form,
         .detailLevel = current->detailLevel,
         .modelName = current->modelName,
         .body = rules.apply(current->body).text,
         .promptTemplateName = std::nullopt},
        now);
    created.insert(meetingID, version.id);
  }
}

} // namespace

// The same rows as BM_RenameAcross200Meetings rewrites, in one bare write transaction, and
// put back in another ("undoSeconds"), with the chunk registrations' waits meanwhile.
static void BM_BareTransaction(benchmark::State& state) {
  Meetings& fixture = meetings();
  const ReplacementUndo& rows = renamedRows();
  Waits applyWaits;
  Waits undoWaits;
  double applySeconds = 0;
  double undoSeconds = 0;
  int iteration = 0;
  for (auto _ : state) {
    ++iteration;
    QHash<QString, QString> created;
    {
      fixture.truncateLog();
      ChunkRegistrar registrar(fixture);
      const auto start = Clock::now();
      fixture.database().write([&](Transaction& tx) {
        writeRenamedRows(tx, rows, false, created, at(3000 + iteration));
      });
      const double seconds = bench::secondsSince(start);
      state.SetIterationTime(seconds);
      applySeconds += seconds;
      applyWaits.add(registrar.stop());
      applyWaits.largestLogMB = std::max(applyWaits.largestLogMB, fixture.logMB());
    }
    {
      fixture.truncateLog();
      ChunkRegistrar registrar(fixture);
      const auto start = Clock::now();
      fixture.database().write([&](Transaction& tx) {
        writeRenamedRows(tx, rows, true, created, at(4000 + iteration));
      });
      undoSeconds += bench::secondsSince(start);
      undoWaits.add(registrar.stop());
      undoWaits.largestLogMB = std::max(undoWaits.largestLogMB, fixture.logMB());
    }
  }
  state.counters["segmentsRewritten"] = static_cast<double>(rows.segmentTexts.size());
  state.counters["chunkWaitP99Ms"] = applyWaits.quantileMs(0.99);
  state.counters["chunkWaitLongestMs"] = applyWaits.quantileMs(1);
  state.counters["undoSeconds"] = undoSeconds / iteration;
  state.counters["undoChunkWaitLongestMs"] = undoWaits.quantileMs(1);
  state.counters["walLargestMB"] = applyWaits.largestLogMB;
  state.counters["undoWalLargestMB"] = undoWaits.largestLogMB;
  if (renameSeconds.apply > 0) {
    state.counters["renameToBare"] = renameSeconds.apply / (applySeconds / iteration);
    state.counters["undoToBare"] = renameSeconds.undo / (undoSeconds / iteration);
  }
}
BENCHMARK(BM_BareTransaction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
