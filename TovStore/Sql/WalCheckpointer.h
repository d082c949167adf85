#pragma once

// Internal to TovStore: the WAL checkpoints of a file database, run on a thread of their
// own so that no write transaction holds the writer while one runs (a checkpoint at commit
// can take hundreds of milliseconds, and a chunk being registered would wait for it).
// The writer connection checkpoints nothing itself; after each commit it reports the log's
// length through noteCommitted(). From checkpointPages pages on, this thread runs a passive
// checkpoint on its own connection: it copies what no reader still needs back into the
// database file while writes go on beside it. The next write after a checkpoint that copied
// everything starts the log over, so the log stays bounded.

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tov {

class SqlConnection;

class WalCheckpointer {
public:
  // Opens a connection of its own on `path`; throws DatabaseError when it cannot.
  explicit WalCheckpointer(const QString& path);
  // Blocks until a checkpoint in progress has ended.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Called by the writer after each commit with the pages now in the log. Any thread;
  // never blocks on a checkpoint.
  void noteCommitted(int logPages) noexcept;

  // The log length that asks for a checkpoint (SQLite's own automatic threshold).
  static constexpr int checkpointPages = 1000;

private:
  void run();

  std::unique_ptr<SqlConnection> m_connection;  // used only by m_thread
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_isDue = false;     // under m_mutex
  bool m_stopping = false;  // under m_mutex
  std::thread m_thread;     // last: starts once everything above exists
};

} // namespace tov
