#include "TovStore/Sql/WalCheckpointer.h"

#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"

#include <sqlite3.h>

#include <algorithm>

namespace tov {

namespace {

// Between two tries while a reader's snapshot keeps a checkpoint from copying everything.
constexpr std::chrono::milliseconds retryAfter{2};

} // namespace

WalCheckpointer::WalCheckpointer(const QString& path)
    : m_connection(std::make_unique<SqlConnection>(path, ConnectionRole::checkpointer)),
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

void WalCheckpointer::waitForRoom() {
  std::unique_lock lock(m_mutex);
  if (m_logPages < m_waitFrom || isCaughtUp())
    return;
  ++m_waiting;
  m_isDue = true;
  m_changed.notify_one();
  const bool caughtUp =
      m_caughtUp.wait_for(lock, giveUpAfter, [this] { return m_stopping || isCaughtUp(); });
  --m_waiting;
  if (!caughtUp)
    m_waitFrom = m_logPages + boundPages;
}

void WalCheckpointer::run() {
  for (;;) {
    std::uint64_t commits = 0;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stopping || m_isDue; });
      if (m_stopping)
        return;
      m_isDue = false;
      // Read before the checkpoint: a commit counted here is in the log it copies.
      commits = m_commits;
    }
    int logPages = 0;
    int copiedPages = 0;
    // Passive: takes no lock a writer or reader waits for, and stops at the first page a
    // reader's snapshot still needs. A busy result (another checkpoint) is retried by the
    // next commit that finds the log long.
    const int result = sqlite3_wal_checkpoint_v2(m_connection->handle(), "main",
                                                 SQLITE_CHECKPOINT_PASSIVE, &logPages,
                                                 &copiedPages);
    if (result != SQLITE_OK && result != SQLITE_BUSY)
      qCWarning(storeLog) << "a checkpoint failed:" << sqlite3_errstr(result);
    bool retry = false;
    {
      std::lock_guard lock(m_mutex);
      if (result == SQLITE_OK && copiedPages == logPages)
        m_copiedCommits = std::max(m_copiedCommits, commits);
      retry = m_waiting > 0 && !isCaughtUp();
      m_isDue = m_isDue || retry;
    }
    m_caughtUp.notify_all();
    // Someone waits and this checkpoint did not catch up (commits landed meanwhile, or a
    // reader held it back): again, after a moment when nothing new was committed.
    if (retry && (result != SQLITE_OK || copiedPages != logPages))
      std::this_thread::sleep_for(retryAfter);
  }
}

} // namespace tov
