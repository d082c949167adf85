#include "TovStore/Sql/WalCheckpointer.h"

#include "TovStore/Sql/DamageLatch.h"
#include "TovStore/Sql/ForwardingFileSystem.h"
#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"

#include <sqlite3.h>

#include <algorithm>

namespace tov {

namespace {

// Between two tries while a reader's snapshot keeps a checkpoint from copying everything.
constexpr std::chrono::milliseconds retryAfter{2};

// SQLite's default file system under a name of its own (`owner` keeps it apart from another
// store's), except that a write into a database file opened through it, or a cut of one,
// fails once `damage` is set. Checked at every page a checkpoint copies: one that began
// before the damage was found stops at the next page.
std::unique_ptr<ForwardingFileSystem> latchedFileSystem(const void* owner,
                                                        const DamageLatch& damage) {
  const auto refusedWith = [&damage](int error) {
    return [&damage, error] { return damage.isSet() ? error : SQLITE_OK; };
  };
  return std::make_unique<ForwardingFileSystem>(
      QByteArrayLiteral("colloquay-latched-") +
          QByteArray::number(reinterpret_cast<quintptr>(owner), 16),
      ForwardingFileSystem::Hooks{.beforeWrite = refusedWith(SQLITE_IOERR_WRITE),
                                  .beforeTruncate = refusedWith(SQLITE_IOERR_TRUNCATE)});
}

} // namespace

WalCheckpointer::WalCheckpointer(const QString& path, DamageLatch& damage)
    : m_damage(damage), m_fileSystem(latchedFileSystem(this, damage)),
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
