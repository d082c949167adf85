#include "TovStore/Sql/WalCheckpointer.h"

#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"

#include <sqlite3.h>

namespace tov {

WalCheckpointer::WalCheckpointer(const QString& path)
    : m_connection(std::make_unique<SqlConnection>(path, ConnectionRole::checkpointer)),
      m_thread([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_one();
  m_thread.join();
}

void WalCheckpointer::noteCommitted(int logPages) noexcept {
  if (logPages < checkpointPages)
    return;
  {
    std::lock_guard lock(m_mutex);
    m_isDue = true;
  }
  m_changed.notify_one();
}

void WalCheckpointer::run() {
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stopping || m_isDue; });
      if (m_stopping)
        return;
      m_isDue = false;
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
  }
}

} // namespace tov
