#include "TovStore/Sql/WalCheckpointer.h"

#include "TovStore/Sql/DamageLatch.h"
#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"

#include <sqlite3.h>

#include <algorithm>

namespace tov {

namespace {

// Between two tries while a reader's snapshot keeps a checkpoint from copying everything.
constexpr std::chrono::milliseconds retryAfter{2};

} // namespace

// SQLite's default file system, registered under a name of its own, except that a write
// into a database file opened through it, or a cut of one, fails once `damage` is set.
// Checked at every page a checkpoint copies: one that began before the damage was found
// stops at the next page.
class LatchedFileSystem {
public:
  explicit LatchedFileSystem(const DamageLatch& damage)
      : m_real(sqlite3_vfs_find(nullptr)), m_vfs(*m_real), m_damage(damage),
        m_name(QByteArrayLiteral("colloquay-latched-") +
               QByteArray::number(reinterpret_cast<quintptr>(this), 16)) {
    m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
    m_vfs.zName = m_name.constData();
    m_vfs.pAppData = this;
    m_vfs.pNext = nullptr;
    m_vfs.xOpen = &open;
    sqlite3_vfs_register(&m_vfs, 0);
  }
  ~LatchedFileSystem() { sqlite3_vfs_unregister(&m_vfs); }
  LatchedFileSystem(const LatchedFileSystem&) = delete;
  LatchedFileSystem& operator=(const LatchedFileSystem&) = delete;

  [[nodiscard]] const char* name() const { return m_name.constData(); }

private:
  // The real file's state follows right after.
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const DamageLatch* damage;  // none: not a database file
  };
  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
  static bool refused(sqlite3_file* file) {
    const DamageLatch* damage = reinterpret_cast<File*>(file)->damage;
    return damage && damage->isSet();
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const auto* self = static_cast<const LatchedFileSystem*>(vfs->pAppData);
    auto* latched = reinterpret_cast<File*>(file);
    latched->real = reinterpret_cast<sqlite3_file*>(latched + 1);
    latched->damage = (flags & SQLITE_OPEN_MAIN_DB) ? &self->m_damage : nullptr;
    const int result = self->m_real->xOpen(self->m_real, name, latched->real, flags, outFlags);
    latched->base.pMethods = latched->real->pMethods ? &methods : nullptr;
    return result;
  }

  static constexpr sqlite3_io_methods methods = {
      3,
      [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
      [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), data, n, at);
      },
      [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        return refused(f) ? SQLITE_IOERR_WRITE : real(f)->pMethods->xWrite(real(f), data, n, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        return refused(f) ? SQLITE_IOERR_TRUNCATE : real(f)->pMethods->xTruncate(real(f), size);
      },
      [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
      [](sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
      },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
      [](sqlite3_file* f, int* reserved) {
        return real(f)->pMethods->xCheckReservedLock(real(f), reserved);
      },
      [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
      },
      [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** mapped) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, mapped);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
      },
      [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
      [](sqlite3_file* f, int deleteFlag) {
        return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
      },
      [](sqlite3_file* f, sqlite3_int64 at, int n, void** page) {
        return real(f)->pMethods->xFetch(real(f), at, n, page);
      },
      [](sqlite3_file* f, sqlite3_int64 at, void* page) {
        return real(f)->pMethods->xUnfetch(real(f), at, page);
      },
  };

  sqlite3_vfs* const m_real;
  sqlite3_vfs m_vfs;
  const DamageLatch& m_damage;
  const QByteArray m_name;
};

WalCheckpointer::WalCheckpointer(const QString& path, DamageLatch& damage)
    : m_damage(damage), m_fileSystem(std::make_unique<LatchedFileSystem>(damage)),
      m_connection(std::make_unique<SqlConnection>(path, ConnectionRole::checkpointer, &damage,
                                                   m_fileSystem->name())),
      m_thread([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_one();
  m_caughtUp.notify_all();
  m_thread.join();
}

void WalCheckpointer::noteCommitted(int logPages) noexcept {
  bool due = false;
  {
    std::lock_guard lock(m_mutex);
    ++m_commits;
    m_logPages = logPages;
    // The log started over: the next bound counts from its start again.
    if (logPages < boundPages)
      m_waitFrom = boundPages;
    due = logPages >= checkpointPages || m_waiting > 0;
    m_isDue = m_isDue || due;
  }
  if (due)
    m_changed.notify_one();
}

bool WalCheckpointer::isCaughtUp() const {
  return m_copiedCommits == m_commits;
}

LogRoom WalCheckpointer::waitForRoom() {
  std::unique_lock lock(m_mutex);
  if (m_logPages < m_waitFrom || isCaughtUp())
    return LogRoom::made;
  ++m_waiting;
  m_isDue = true;
  m_changed.notify_one();
  // The checkpoint under way may have started before the commits this caller waits for.
  const std::uint64_t startedBefore = m_checkpointsStarted;
  const auto outrun = [&] {
    return m_checkpointsEnded > startedBefore && m_lastCopiedAll && !isCaughtUp();
  };
  const auto settled = [&] { return m_stopping || isCaughtUp() || outrun(); };
  // A checkpoint that stopped short of what it saw: a reader's snapshot was in the way.
  const auto heldBack = [&] { return m_checkpointsEnded > startedBefore && !m_lastCopiedAll; };
  // Checkpoints that copy everything they see are a slow disk, not a reader in the way:
  // waiting on for them costs less than letting the log grow.
  if (!m_caughtUp.wait_for(lock, giveUpAfter, settled))
    m_caughtUp.wait(lock, [&] { return settled() || heldBack(); });
  --m_waiting;
  if (settled())
    return outrun() ? LogRoom::outrunByCommits : LogRoom::made;
  m_waitFrom = m_logPages + boundPages;
  return LogRoom::heldBackByReader;
}

bool WalCheckpointer::copyRemainder() {
  std::unique_lock lock(m_mutex);
  if (isCaughtUp())
    return true;
  const std::uint64_t next = m_checkpointsStarted + 1;
  ++m_waiting;
  m_isDue = true;
  m_changed.notify_one();
  // A passive checkpoint waits for no lock, so this ends within the time it takes to copy.
  m_caughtUp.wait(lock, [&] { return m_stopping || m_checkpointsEnded >= next; });
  --m_waiting;
  const bool caughtUp = isCaughtUp();
  if (!caughtUp)
    m_waitFrom = m_logPages + boundPages;
  return caughtUp;
}

void WalCheckpointer::run() {
  for (;;) {
    std::uint64_t commits = 0;
    std::uint64_t checkpoint = 0;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stopping || m_isDue; });
      if (m_stopping)
        return;
      m_isDue = false;
      // Read before the checkpoint: a commit counted here is in the log it copies.
      commits = m_commits;
      checkpoint = ++m_checkpointsStarted;
    }
    int logPages = 0;
    int copiedPages = 0;
    // Passive: takes no lock a writer or reader waits for, and stops at the first page a
    // reader's snapshot still needs. A busy result (another checkpoint) is retried by the
    // next commit that finds the log long.
    // A damaged file gets nothing more; whoever waits for room is let go as if all was
    // copied, since nothing more is written either.
    const int result = m_damage.isSet()
                           ? SQLITE_OK
                           : sqlite3_wal_checkpoint_v2(m_connection->handle(), "main",
                                                       SQLITE_CHECKPOINT_PASSIVE, &logPages,
                                                       &copiedPages);
    if (result != SQLITE_OK && result != SQLITE_BUSY) {
      m_damage.note(sqlite3_extended_errcode(m_connection->handle()),
                    QString::fromUtf8(sqlite3_errmsg(m_connection->handle())));
      qCWarning(storeLog) << "a checkpoint failed:" << sqlite3_errstr(result);
    }
    const bool copiedAll = result == SQLITE_OK && copiedPages == logPages;
    bool retry = false;
    {
      std::lock_guard lock(m_mutex);
      if (copiedAll)
        m_copiedCommits = std::max(m_copiedCommits, commits);
      m_checkpointsEnded = checkpoint;
      m_lastCopiedAll = copiedAll;
      retry = m_waiting > 0 && !isCaughtUp();
      m_isDue = m_isDue || retry;
    }
    m_caughtUp.notify_all();
    // Someone waits and this checkpoint did not catch up (commits landed meanwhile, or a
    // reader held it back): again, after a moment when nothing new was committed.
    if (retry && !copiedAll)
      std::this_thread::sleep_for(retryAfter);
  }
}

} // namespace tov
