#include "TovStore/Sql/DatabasePool.h"

#include "TovStore/Database/SearchIndex.h"
#include "TovStore/Sql/ChangeStream.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/HelperTasks.h"
#include "TovStore/Sql/Migrator.h"
#include "TovStore/Sql/SearchIndexMerger.h"
#include "TovStore/Sql/SearchIndexStructure.h"
#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"
#include "TovStore/Sql/Transaction.h"
#include "TovStore/Sql/WalCheckpointer.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString beginRead = QStringLiteral("BEGIN DEFERRED");
const QString beginWrite = QStringLiteral("BEGIN IMMEDIATE");
const QString commit = QStringLiteral("COMMIT");
const QString rollback = QStringLiteral("ROLLBACK");

// How long one write of the search index's merging runs at most (it ends at the next unit
// of work after this): short enough that a chunk being registered hardly notices it.
constexpr std::chrono::milliseconds mergeSlice{4};
// Leaf pages one merge command writes once the writer is quiet (it stops at the next term
// after them, and goes on to another level when it finishes its own with pages to spare).
constexpr int mergeUnitPages = 16;
// The fewest segments of one level a merge command merges (FTS5's 'usermerge', left as is).
constexpr int mergeMinimumSegments = 4;
// Merges whose segments hold more leaf pages wait for a quiet writer. A command on such a
// merge ran 15-60 ms (it finishes the frequent term it is on, whose entries fill hundreds of
// pages there); below, a few milliseconds at most.
constexpr int largeMergePages = 12'000;
// Merged even while writes come once their level holds this many segments: the levels
// below a waiting merge grow until one of them holds more, and level 0 reaching the crisis
// limit (64) would merge inside whichever write added its segment.
constexpr int mergeAnywayFrom = 48;
// Writes asked for after a merging write that may still take the writer before it: a chunk
// registered during a replacement's slice waits for the slice alone, not for a merge
// queued behind it, while the merging still gets a turn after every other write. Never
// waiting for the writer to be free: a replacement's slices follow each other, and
// chunks waiting between them, too closely for the merging to keep up.
constexpr int mergeOvertakes = 1;

void rollbackQuietly(SqlConnection& connection) noexcept {
  try {
    if (connection.isInTransaction())
      connection.executeCached(rollback);
  } catch (const DatabaseError& error) {
    qCWarning(storeLog) << "rollback failed:" << error.description();
  }
}

// Marks the calling thread as the one inside a write, to refuse a nested one.
class WritingThread {
public:
  explicit WritingThread(std::atomic<std::thread::id>& slot) : m_slot(slot) {
    m_slot = std::this_thread::get_id();
  }
  ~WritingThread() { m_slot = std::thread::id(); }
  WritingThread(const WritingThread&) = delete;
  WritingThread& operator=(const WritingThread&) = delete;

private:
  std::atomic<std::thread::id>& m_slot;
};

// Keeps the commit count odd while a commit (or migration) of the writer runs.
class CommitUnderWay {
public:
  explicit CommitUnderWay(std::atomic<std::uint64_t>& count) : m_count(count) { ++m_count; }
  ~CommitUnderWay() { ++m_count; }
  CommitUnderWay(const CommitUnderWay&) = delete;
  CommitUnderWay& operator=(const CommitUnderWay&) = delete;

private:
  std::atomic<std::uint64_t>& m_count;
};

// The writer's log hook, called after each of its commits. Installing it turns off the
// connection's automatic checkpoint, which would run inside the write.
int noteLogLength(void* checkpointer, sqlite3*, const char*, int logPages) {
  static_cast<WalCheckpointer*>(checkpointer)->noteCommitted(logPages);
  return SQLITE_OK;
}

} // namespace

std::unique_ptr<DatabasePool> DatabasePool::openFile(const QString& path) {
  return std::unique_ptr<DatabasePool>(new DatabasePool(path, false));
}

std::unique_ptr<DatabasePool> DatabasePool::openMemory() {
  return std::unique_ptr<DatabasePool>(new DatabasePool(QString(), true));
}

DatabasePool::DatabasePool(const QString& path, bool inMemory)
    : m_path(path), m_inMemory(inMemory),
      m_writer(std::make_unique<SqlConnection>(
          path, inMemory ? ConnectionRole::memory : ConnectionRole::writer, &m_damage)) {
  if (inMemory)
    return;
  m_checkpointer = std::make_unique<WalCheckpointer>(path, m_damage);
  sqlite3_wal_hook(m_writer->handle(), &noteLogLength, m_checkpointer.get());
}

DatabasePool::~DatabasePool() {
  m_merger.reset();
  if (m_checkpointer)
    sqlite3_wal_hook(m_writer->handle(), nullptr, nullptr);
  {
    std::lock_guard lock(m_jobsMutex);
    m_stopping = true;
  }
  m_jobsChanged.notify_all();
  m_firstJobsChanged.notify_all();
  // The first fetchers skip what is left to them, so the observation thread never waits for
  // a first fetch that will not run.
  for (std::thread& fetcher : m_firstFetchers)
    fetcher.join();
  for (Job& job : m_firstJobs)
    runFirstFetch(job, true);
  m_firstJobs.clear();
  if (m_worker.joinable())
    m_worker.join();
  for (Job& job : m_jobs) {
    endReadTransaction(*job.reader);
    releaseReader(job.reader);
  }
  m_jobs.clear();
  std::lock_guard lock(m_publishMutex);
  for (const auto& observation : m_observations)
    observation->sink->finish();
  m_observations.clear();
}

void DatabasePool::refuseNesting() const {
  if (m_writingThread.load() == std::this_thread::get_id())
    throw DatabaseError(SQLITE_MISUSE,
                        QStringLiteral("a read, write or observation was started inside a write"));
}

void DatabasePool::refuseWhenDamaged() const {
  if (m_damage.isSet())
    throw DatabaseError(SQLITE_CORRUPT,
                        QStringLiteral("the database file is damaged: nothing more is written into it"));
}

void DatabasePool::migrate(const Migrator& migrator) {
  QStringList searchTables;
  {
    std::lock_guard lock(m_writerMutex);
    refuseWhenDamaged();
    {
      CommitUnderWay migrating(m_commitCount);
      migrator.migrate(*m_writer);
    }
    if (m_inMemory || m_merger)
      return;
    // The merger starts once the full-text tables exist, with every one of them due.
    for (const SearchIndex& index : SearchIndex::all()) {
      const QString exists = m_writer->pragmaText(
          u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '"_s + index.fts + u'\'');
      if (!exists.isEmpty())
        searchTables.append(QString(index.fts));
    }
  }
  m_merger = std::make_unique<SearchIndexMerger>(
      [this](const QString& table, MergeScope scope) { return mergeSearchIndex(table, scope); },
      std::move(searchTables));
}

void DatabasePool::read(const std::function<void(Transaction&)>& body) {
  // Inside a write a read would not see the write's own changes (or, in memory, deadlock).
  refuseNesting();
  if (m_inMemory) {
    std::lock_guard lock(m_writerMutex);
    beginMemoryRead();
    try {
      Transaction transaction(*m_writer, false);
      body(transaction);
    } catch (...) {
      endReadTransaction(*m_writer);
      throw;
    }
    endReadTransaction(*m_writer);
    return;
  }
  SqlConnection* reader = acquireReader();
  try {
    beginPinned(*reader);
    Transaction transaction(*reader, false, this);
    body(transaction);
  } catch (...) {
    endReadTransaction(*reader);
    releaseReader(reader);
    throw;
  }
  endReadTransaction(*reader);
  releaseReader(reader);
}

void DatabasePool::write(const std::function<void(Transaction&)>& body) {
  refuseNesting();
  std::lock_guard lock(m_writerMutex);
  refuseWhenDamaged();
  WritingThread writing(m_writingThread);
  m_writer->beginTracking();
  try {
    m_writer->executeCached(beginWrite);
    Transaction transaction(*m_writer, true);
    body(transaction);
    CommitUnderWay committing(m_commitCount);
    m_writer->executeCached(commit);
  } catch (...) {
    rollbackQuietly(*m_writer);
    m_writer->endTracking();
    throw;
  }
  m_writer->endTracking();
  if (m_writer->changedTables().isEmpty())
    return;
  if (m_merger)
    m_merger->noteChanged(m_writer->changedTables());
  publish(m_writer->changedTables());
}

void DatabasePool::waitForLogRoom() {
  refuseNesting();
  if (!m_checkpointer || m_checkpointer->waitForRoom() != LogRoom::outrunByCommits)
    return;
  // Small writes keep landing while each checkpoint runs (a slow disk stretches them), so
  // the log never starts over. Holding the writer, the pages committed since the last
  // checkpoint are copied too, and the next write, whichever it is, starts the log over.
  std::lock_guard lock(m_writerMutex);
  m_checkpointer->copyRemainder();
}

MergeProgress DatabasePool::mergeSearchIndex(const QString& table, MergeScope scope) {
  waitForLogRoom();
  m_writerMutex.lockAfterOthers(mergeOvertakes);
  std::unique_lock lock(m_writerMutex, std::adopt_lock);
  if (m_damage.isSet())
    return MergeProgress::done;
  const QString merge =
      u"INSERT INTO "_s + table + u'(' + table + u", rank) VALUES ('merge', ?)"_s;
  const QString structure = u"SELECT block FROM "_s + table + u"_data WHERE id = "_s +
                            QString::number(SearchIndexStructure::recordID);
  // While writes come, a command is given a single page: it then stops with the level it
  // is on rather than go on to the next one FTS5 picks, which may be a large merge. Such
  // commands take a millisecond or less, so the write goes on for its time even when
  // another writer waits: one command per turn would let the merging fall behind.
  const bool isQuiet = scope == MergeScope::any;
  MergeProgress progress = MergeProgress::done;
  try {
    m_writer->executeCached(beginWrite);
    Transaction transaction(*m_writer, true);
    const auto end = std::chrono::steady_clock::now() + mergeSlice;
    do {
      if (!isQuiet) {
        Statement record = transaction.query(structure);
        const auto levels =
            record.step() ? SearchIndexStructure::decode(record.blob(0)) : std::nullopt;
        const auto next = levels ? levels->nextMerge(mergeMinimumSegments) : std::nullopt;
        if (next && next->pages > largeMergePages && next->segments < mergeAnywayFrom) {
          progress = MergeProgress::waitsForQuiet;
          break;
        }
      }
      // A merge command that changes fewer than two rows found nothing to merge.
      const sqlite3_int64 before = sqlite3_total_changes64(m_writer->handle());
      transaction.execute(merge, isQuiet ? mergeUnitPages : 1);
      progress = sqlite3_total_changes64(m_writer->handle()) - before >= 2 ? MergeProgress::more
                                                                          : MergeProgress::done;
    } while (progress == MergeProgress::more && std::chrono::steady_clock::now() < end &&
             (!isQuiet || m_writerMutex.waitingCount() == 0));
    // Not counted as a commit: a merge changes no row any read returns, so readers on
    // either side of it read the same.
    m_writer->executeCached(commit);
  } catch (const DatabaseError& error) {
    rollbackQuietly(*m_writer);
    qCWarning(storeLog) << "merging the search index" << table << "failed:" << error.description();
    return MergeProgress::done;
  }
  return progress;
}

void DatabasePool::observe(std::shared_ptr<detail::ObservationSink> sink) {
  refuseNesting();
  auto observation = std::make_shared<Observation>();
  observation->sink = std::move(sink);
  if (m_inMemory) {
    std::lock_guard writerLock(m_writerMutex);
    {
      std::lock_guard lock(m_publishMutex);
      m_observations.push_back(observation);
    }
    try {
      beginMemoryRead();
    } catch (...) {
      observation->sink->fail(std::current_exception());
      return;
    }
    fetch(*observation, *m_writer);
    endReadTransaction(*m_writer);
    return;
  }
  startWorkerIfNeeded();
  std::lock_guard lock(m_publishMutex);
  observation->queuedFetches = 1;
  observation->firstFetchPending = true;
  m_observations.push_back(observation);
  Job job;
  job.observations.push_back(observation);
  try {
    job.reader = pinSnapshot();
  } catch (...) {
    observation->sink->fail(std::current_exception());
    std::lock_guard observationLock(observation->mutex);
    observation->firstFetchPending = false;
    --observation->queuedFetches;
    return;
  }
  {
    std::lock_guard jobsLock(m_jobsMutex);
    m_firstJobs.push_back(std::move(job));
    if (std::cmp_greater(m_firstJobs.size(), m_idleFirstFetchers) &&
        std::cmp_less(m_firstFetchers.size(), firstFetchers))
      m_firstFetchers.emplace_back([this] { runFirstFetcher(); });
  }
  m_firstJobsChanged.notify_one();
}

void DatabasePool::publish(const QSet<QString>& changedTables) {
  std::lock_guard lock(m_publishMutex);
  std::erase_if(m_observations, [](const auto& observation) { return observation->sink->isEnded(); });
  Job job;
  job.changedTables = changedTables;
  for (const auto& observation : m_observations) {
    std::lock_guard observationLock(observation->mutex);
    // With a fetch queued or running, the tables it will read are not known yet.
    if (observation->queuedFetches > 0 || observation->region.intersects(changedTables)) {
      if (!m_inMemory)
        ++observation->queuedFetches;
      job.observations.push_back(observation);
    }
  }
  if (job.observations.empty())
    return;
  if (m_inMemory) {
    // The one connection: fetch now, before the next transaction can start.
    for (const auto& observation : job.observations) {
      try {
        beginMemoryRead();
      } catch (...) {
        observation->sink->fail(std::current_exception());
        continue;
      }
      fetch(*observation, *m_writer);
      endReadTransaction(*m_writer);
    }
    return;
  }
  try {
    job.reader = pinSnapshot();
  } catch (...) {
    const auto error = std::current_exception();
    for (const auto& observation : job.observations) {
      observation->sink->fail(error);
      std::lock_guard observationLock(observation->mutex);
      --observation->queuedFetches;
    }
    return;
  }
  enqueue(std::move(job));
}

SqlConnection* DatabasePool::acquireReader(const std::function<bool()>& wanted) {
  std::unique_lock lock(m_readersMutex);
  for (;;) {
    if (wanted && !wanted()) {
      // A reader freed for this waiter goes to the next one.
      m_readerFreed.notify_one();
      return nullptr;
    }
    if (!m_idleReaders.empty()) {
      SqlConnection* reader = m_idleReaders.back();
      m_idleReaders.pop_back();
      return reader;
    }
    if (std::cmp_less(m_readers.size() + m_openingReaders, maximumReaders)) {
      // Opened outside the mutex (it parses the schema): readers opened at once on several
      // threads do not wait for each other.
      ++m_openingReaders;
      std::unique_ptr<SqlConnection> reader;
      {
        lock.unlock();
        // Back under the mutex however the opening ends; a failed one frees its place.
        const auto opened = qScopeGuard([&] {
          lock.lock();
          --m_openingReaders;
          if (!reader)
            m_readerFreed.notify_one();
        });
        reader = std::make_unique<SqlConnection>(m_path, ConnectionRole::reader, &m_damage);
      }
      m_readers.push_back(std::move(reader));
      return m_readers.back().get();
    }
    m_readerFreed.wait(lock);
  }
}

void DatabasePool::releaseReader(SqlConnection* reader) noexcept {
  {
    std::lock_guard lock(m_readersMutex);
    m_idleReaders.push_back(reader);
  }
  m_readerFreed.notify_one();
}

void DatabasePool::beginPinned(SqlConnection& reader) {
  const std::uint64_t before = m_commitCount;
  reader.executeCached(beginRead);
  // A deferred transaction takes its snapshot at its first read.
  reader.executeCached(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
  const std::uint64_t after = m_commitCount;
  reader.setSnapshotCommits(before == after && before % 2 == 0 ? std::optional(before)
                                                               : std::nullopt);
}

SqlConnection* DatabasePool::pinSnapshot() {
  SqlConnection* reader = acquireReader();
  try {
    beginPinned(*reader);
  } catch (...) {
    endReadTransaction(*reader);
    releaseReader(reader);
    throw;
  }
  return reader;
}

void DatabasePool::beginMemoryRead() {
  // The one connection also writes: keep a read from writing behind the observers' backs.
  m_writer->executeCached(QStringLiteral("PRAGMA query_only = ON"));
  try {
    m_writer->executeCached(beginRead);
  } catch (...) {
    m_writer->executeCached(QStringLiteral("PRAGMA query_only = OFF"));
    throw;
  }
}

void DatabasePool::endReadTransaction(SqlConnection& connection) noexcept {
  connection.setSnapshotCommits(std::nullopt);
  try {
    if (connection.isInTransaction())
      connection.executeCached(commit);
  } catch (const DatabaseError& error) {
    qCWarning(storeLog) << "ending a read failed:" << error.description();
    rollbackQuietly(connection);
  }
  if (connection.role() == ConnectionRole::memory) {
    try {
      connection.executeCached(QStringLiteral("PRAGMA query_only = OFF"));
    } catch (const DatabaseError& error) {
      qCWarning(storeLog) << "leaving query-only mode failed:" << error.description();
    }
  }
}

void DatabasePool::enqueue(Job job) {
  {
    std::lock_guard lock(m_jobsMutex);
    m_jobs.push_back(std::move(job));
  }
  m_jobsChanged.notify_one();
}

void DatabasePool::startWorkerIfNeeded() {
  std::lock_guard lock(m_jobsMutex);
  if (!m_worker.joinable())
    m_worker = std::thread([this] { runWorker(); });
}

void DatabasePool::runWorker() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_jobsMutex);
      m_jobsChanged.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping)
        return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    runJob(job);
  }
}

void DatabasePool::runFirstFetcher() {
  for (;;) {
    Job job;
    bool stopping = false;
    {
      std::unique_lock lock(m_jobsMutex);
      ++m_idleFirstFetchers;
      m_firstJobsChanged.wait(lock, [this] { return m_stopping || !m_firstJobs.empty(); });
      --m_idleFirstFetchers;
      if (m_firstJobs.empty())
        return;
      stopping = m_stopping;
      job = std::move(m_firstJobs.front());
      m_firstJobs.pop_front();
    }
    runFirstFetch(job, stopping);
  }
}

void DatabasePool::runFirstFetch(Job& job, bool skip) noexcept {
  Observation& observation = *job.observations.front();
  if (!skip && !observation.sink->isEnded())
    fetch(observation, *job.reader);
  {
    std::lock_guard lock(observation.mutex);
    observation.firstFetchPending = false;
    --observation.queuedFetches;
  }
  observation.firstFetchEnded.notify_all();
  endReadTransaction(*job.reader);
  releaseReader(job.reader);
}

void DatabasePool::runJob(Job& job) noexcept {
  for (const auto& observation : job.observations) {
    bool due = false;
    {
      std::unique_lock lock(observation->mutex);
      // A commit after the observation began is fetched only after its first value.
      observation->firstFetchEnded.wait(lock, [&] { return !observation->firstFetchPending; });
      // The region of the fetch before this one decides whether this commit matters.
      due = observation->region.intersects(job.changedTables);
    }
    if (due && !observation->sink->isEnded())
      fetch(*observation, *job.reader);
    // Only now is the region of this job's fetch known: until here, commits queue a fetch
    // for the observation whatever they changed.
    std::lock_guard lock(observation->mutex);
    --observation->queuedFetches;
  }
  endReadTransaction(*job.reader);
  releaseReader(job.reader);
}

void DatabasePool::runSideBySide(SqlConnection& owner,
                                 const std::vector<std::function<void(Transaction&)>>& parts) {
  std::vector<std::exception_ptr> errors(parts.size());
  const auto run = [&](std::size_t index, SqlConnection& connection) {
    try {
      Transaction transaction(connection, false);
      parts[index](transaction);
    } catch (...) {
      errors[index] = std::current_exception();
    }
  };
  const std::optional<std::uint64_t> snapshot = owner.snapshotCommits();
  if (!snapshot || parts.size() < 2) {
    for (std::size_t index = 0; index < parts.size(); ++index)
      run(index, owner);
  } else {
    // The owner runs the first part at once; after that whoever is ready takes the next:
    // the owner, or a helper once it has a reader on the owner's commit (opening one, or
    // waiting for one to come free, while parts are left). Opening readers and reads
    // elsewhere in the pool then only hold back the helpers, never a part.
    std::atomic<std::size_t> next = 1;
    const auto partsLeft = [&] { return next.load() < parts.size(); };
    const auto help = [&](QSet<QString>& region) {
      SqlConnection* reader = nullptr;
      try {
        reader = acquireReader(partsLeft);
        if (reader)
          beginPinned(*reader);
      } catch (const DatabaseError& error) {
        qCWarning(storeLog) << "no reader for a part of a read:" << error.description();
      } catch (...) {
        qCWarning(storeLog) << "no reader for a part of a read";
      }
      if (!reader)
        return;
      // A commit came between: what this reader sees is not the owner's.
      if (reader->snapshotCommits() == snapshot) {
        reader->beginRecording(&region);
        for (std::size_t index = next++; index < parts.size(); index = next++)
          run(index, *reader);
        reader->endRecording();
      }
      endReadTransaction(*reader);
      releaseReader(reader);
    };
    // What each helper read, for an observed fetch: one helper per thread of the pool.
    std::vector<QSet<QString>> regions(
        std::min<std::size_t>(parts.size() - 1, HelperTasks::threadCount));
    const std::thread::id ownerThread = std::this_thread::get_id();
    {
      HelperTasks helpers;
      for (QSet<QString>& region : regions)
        helpers.start([&] {
          if (std::this_thread::get_id() != ownerThread) // else no helper took it: none is left
            help(region);
        });
      run(0, owner);
      for (std::size_t index = next++; index < parts.size(); index = next++)
        run(index, owner);
      {
        // Helpers still waiting for a reader stop waiting (one between its look at the
        // parts and its wait hears it too).
        std::lock_guard lock(m_readersMutex);
        m_readerFreed.notify_all();
      }
      helpers.finish();
    }
    for (const QSet<QString>& region : regions)
      owner.noteRead({}, region);
  }
  for (const std::exception_ptr& error : errors)
    if (error)
      std::rethrow_exception(error);
}

void DatabasePool::fetch(Observation& observation, SqlConnection& connection) noexcept {
  QSet<QString> region;
  connection.beginRecording(&region);
  try {
    Transaction transaction(connection, false, m_inMemory ? nullptr : this);
    observation.sink->fetchAndDeliver(transaction);
    connection.endRecording();
    std::lock_guard lock(observation.mutex);
    observation.region = std::move(region);
  } catch (...) {
    connection.endRecording();
    observation.sink->fail(std::current_exception());
  }
}

} // namespace tov
