#pragma once

// Internal to TovStore: the connections of one database and the observation machinery
// behind AppDatabase. Who does what:
//  - write(): the caller's thread holds m_writerMutex for the whole transaction; the update
//    hook collects the changed tables; after COMMIT returns (still under the mutex, so no
//    other commit can slip in) publish() pins a reader on exactly that committed state and
//    queues one job for the observations that may care. A rollback publishes nothing.
//  - the observation thread takes jobs in order and runs each observation's fetch in the
//    job's pinned read transaction, recording the tables it reads, then frees the reader.
//  - observe() registers the observation, pins a reader and queues its first fetch, all
//    under m_publishMutex, so every commit after that snapshot reaches it, in order.
//    First fetches run on threads of their own, side by side (start-up subscribes to
//    several large reads at once); the observation thread waits for an observation's first
//    fetch before it runs a later one for it, so each stream still delivers in order.
// In-memory databases have one connection: fetches run right after the commit, on the
// committing thread, under m_writerMutex.
//  - the writer never checkpoints inside a write: WalCheckpointer does it on its own thread.
//    Work that writes many times in a row (the merging below, a long replacement) calls
//    waitForLogRoom() between its writes, so that the log starts over now and then.
//  - every commit of the writer (but the search index's merging, which changes no row a read
//    returns) counts twice in m_commitCount, before and after, so a read transaction that
//    began while the count stood still and even knows which commit it sees; readers that
//    agree on it read the same rows (runSideBySide()). Another process must not write.
//  - the full-text indexes are merged in writes of their own (SearchIndexMerger), which
//    publish nothing (a merge changes no row a fetch returns) and let a write asked for
//    after them go first.
//  - once any connection has heard from SQLite that the file is damaged (m_damage), every
//    write is refused before it begins, the checkpoints stop and the connections close
//    without copying the log back: the file stays as it was found.

#include "TovCore/Support/FairMutex.h"
#include "TovStore/Sql/DamageLatch.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tov {

class Migrator;
class SearchIndexMerger;
enum class MergeProgress;
enum class MergeScope;
class SqlConnection;
class Transaction;
class WalCheckpointer;

namespace detail {
class ObservationSink;
}

class DatabasePool {
public:
  // Throws DatabaseError when the file cannot be opened in WAL mode.
  static std::unique_ptr<DatabasePool> openFile(const QString& path);
  static std::unique_ptr<DatabasePool> openMemory();
  ~DatabasePool();
  DatabasePool(const DatabasePool&) = delete;
  DatabasePool& operator=(const DatabasePool&) = delete;

  void migrate(const Migrator& migrator);

  // Block until a connection is free (readers) or the writer is free (writes).
  void read(const std::function<void(Transaction&)>& body);
  void write(const std::function<void(Transaction&)>& body);
  // For work that writes many times in a row, between its writes: once the log has grown
  // long, blocks until the checkpoints have caught up, so that the caller's next write
  // starts the log over (WalCheckpointer::waitForRoom()); when other writes keep landing
  // during each checkpoint, holds them back for the last one. Any thread outside a write.
  void waitForLogRoom();
  // How long the write that has waited longest for the writer has waited so far; zero when
  // none waits (the merging of the search index not counted). Any thread.
  [[nodiscard]] std::chrono::steady_clock::duration longestWriterWait() const {
    return m_writerMutex.longestWait();
  }
  void observe(std::shared_ptr<detail::ObservationSink> sink);
  // Whether SQLite has said the file is damaged; `handler` is called once when it does (at
  // once when it has), on the thread that heard it (DamageLatch::onSet). Any thread.
  [[nodiscard]] bool isDamaged() const { return m_damage.isSet(); }
  void onDamage(std::function<void(const QString& message)> handler) {
    m_damage.onSet(std::move(handler));
  }
  // Transaction::readSideBySide() of a read transaction on `owner` (the calling thread's).
  void runSideBySide(SqlConnection& owner,
                     const std::vector<std::function<void(Transaction&)>>& parts);

  static constexpr int maximumReaders = 5;

private:
  struct Observation {
    std::shared_ptr<detail::ObservationSink> sink;
    std::mutex mutex;
    QSet<QString> region; // tables the last fetch read or declared; under mutex
    int queuedFetches = 0; // jobs queued for it and not yet finished; under mutex
    bool firstFetchPending = false; // under mutex
    std::condition_variable firstFetchEnded;
  };
  struct Job {
    std::vector<std::shared_ptr<Observation>> observations;
    QSet<QString> changedTables; // empty for a first fetch
    SqlConnection* reader = nullptr; // in a read transaction on the job's snapshot
  };

  DatabasePool(const QString& path, bool inMemory);

  // A free reader, opened when fewer than maximumReaders exist, else the next one freed;
  // none once `wanted` (when given) says no more is wanted while it waits.
  SqlConnection* acquireReader(const std::function<bool()>& wanted = nullptr);
  void releaseReader(SqlConnection* reader) noexcept;
  // A reader inside a read transaction that has already read, so its snapshot is fixed.
  SqlConnection* pinSnapshot();
  // Begins a read transaction on `reader` and reads, fixing its snapshot, and notes which
  // commit it sees when no commit ran meanwhile.
  void beginPinned(SqlConnection& reader);
  void publish(const QSet<QString>& changedTables);
  void enqueue(Job job);
  void startWorkerIfNeeded();
  void runWorker();
  void runJob(Job& job) noexcept;
  void runFirstFetcher();
  // Runs (or, when stopping, skips) the first fetch of the job's one observation.
  void runFirstFetch(Job& job, bool skip) noexcept;
  // Runs one fetch on `connection` (in a read transaction) and records its region.
  void fetch(Observation& observation, SqlConnection& connection) noexcept;
  void endReadTransaction(SqlConnection& connection) noexcept;
  // In-memory reads share the writer's connection, switched to query-only meanwhile.
  void beginMemoryRead();
  // Throws when the calling thread is inside a write (a nested transaction would deadlock).
  void refuseNesting() const;
  // Throws once the file is known to be damaged; with the writer held.
  void refuseWhenDamaged() const;
  // One write of the merger: merges `table`'s index for about mergeSlice, with the merges
  // `scope` lets it run.
  MergeProgress mergeSearchIndex(const QString& table, MergeScope scope);

  const QString m_path;
  const bool m_inMemory;
  // Before the connections, which note their failures in it until they have closed.
  DamageLatch m_damage;

  // Held for each write transaction and, in memory, each read. Taken in the order asked
  // for, so a caller running many short writes in a row (a replacement across meetings)
  // cannot keep another writer (a chunk being registered) waiting for the whole run.
  FairMutex m_writerMutex;
  std::atomic<std::thread::id> m_writingThread; // the thread inside write(), if any
  // Raised before and after each commit (and migration) of the writer: odd while one runs.
  // Search index merges are left out (see above).
  std::atomic<std::uint64_t> m_commitCount = 0;
  std::unique_ptr<SqlConnection> m_writer;
  // File databases: checkpoints the writer's log after its commits, outside its writes.
  std::unique_ptr<WalCheckpointer> m_checkpointer;

  std::mutex m_readersMutex;
  std::condition_variable m_readerFreed;
  std::vector<std::unique_ptr<SqlConnection>> m_readers; // at most maximumReaders
  std::vector<SqlConnection*> m_idleReaders;
  int m_openingReaders = 0; // being opened outside the mutex; under m_readersMutex

  std::mutex m_publishMutex; // orders publish() against observe()
  std::vector<std::shared_ptr<Observation>> m_observations; // under m_publishMutex

  std::mutex m_jobsMutex;
  std::condition_variable m_jobsChanged;
  std::deque<Job> m_jobs; // under m_jobsMutex
  bool m_stopping = false;
  std::thread m_worker; // started by the first observation (file databases)
  // First fetches, and the threads that run them: started as needed, one per pinned first
  // fetch up to firstFetchers, so none waits behind another's large read.
  static constexpr int firstFetchers = maximumReaders - 1;
  std::condition_variable m_firstJobsChanged;
  std::deque<Job> m_firstJobs;         // under m_jobsMutex
  int m_idleFirstFetchers = 0;         // under m_jobsMutex
  std::vector<std::thread> m_firstFetchers; // under m_jobsMutex
  // File databases: merges the full-text indexes after commits that changed them. Last, so
  // that it ends before anything it writes through.
  std::unique_ptr<SearchIndexMerger> m_merger;
};

} // namespace tov
