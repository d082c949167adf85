#pragma once

// Internal to TovStore: the WAL checkpoints of a file database, run on a thread of their
// own so that no write transaction holds the writer while one runs (a checkpoint at commit
// can take hundreds of milliseconds, and a chunk being registered would wait for it).
// The writer connection checkpoints nothing itself; after each commit it reports the log's
// length through noteCommitted(). From checkpointPages pages on, this thread runs a passive
// checkpoint on its own connection: it copies what no reader still needs back into the
// database file while writes go on beside it. The next write after a checkpoint that copied
// everything starts the log over.
// Writes that follow each other closely (a long replacement's slices, the search index's
// merging) leave no checkpoint time to copy everything before the next commit, so they
// call waitForRoom() between their writes: past boundPages it holds them back until a
// checkpoint has caught up, and their next write starts the log over (paying the fsync of
// the new log's header, which small writes are spared). Small writes that keep coming
// while the disk is slow land during every checkpoint, so none catches up alone: the
// caller then holds the writer for copyRemainder(), one checkpoint no commit can outrun.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tov {

class DamageLatch;
class ForwardingFileSystem;
class SqlConnection;

enum class LogRoom {
  made,              // the checkpoints caught up, or the log is short
  outrunByCommits,   // a checkpoint copied all it saw, but commits landed while it ran
  heldBackByReader,  // gave up: a reader's snapshot kept the checkpoints from copying all
};

class WalCheckpointer {
public:
  // Opens a connection of its own on `path`; throws DatabaseError when it cannot. Once
  // `damage` (the pool's, which outlives it) is set, it copies nothing more.
  WalCheckpointer(const QString& path, DamageLatch& damage);
  // Blocks until a checkpoint in progress has ended.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Called by the writer after each commit with the pages now in the log. Any thread;
  // never blocks on a checkpoint.
  void noteCommitted(int logPages) noexcept;
  // Called outside any write by work that writes many times in a row: once the log has
  // grown past boundPages, blocks until every commit so far has been copied back, so that
  // the caller's next write starts the log over, or until a checkpoint has copied all it
  // saw while commits landed beside it (outrunByCommits). Gives up after giveUpAfter once
  // a checkpoint has stopped short of what it saw (a reader's long snapshot keeps it from
  // copying further; a slow disk only makes it take long), and then lets the log grow by
  // another boundPages before holding anyone back again. Any thread.
  LogRoom waitForRoom();
  // With the writer held by the caller, so that no commit lands meanwhile: waits for one
  // checkpoint that starts after this call; true when it copied every commit. When it did
  // not, the log may grow by another boundPages before waitForRoom() holds anyone back.
  bool copyRemainder();

  // The log length that asks for a checkpoint (SQLite's own automatic threshold).
  static constexpr int checkpointPages = 1000;
  // The log length past which writes in a row wait for the checkpoints to catch up.
  static constexpr int boundPages = 8000;
  static constexpr std::chrono::milliseconds giveUpAfter{2000};

private:
  void run();
  [[nodiscard]] bool isCaughtUp() const;  // under m_mutex

  DamageLatch& m_damage;
  // What m_connection opens its file through: a write into the file fails once the latch
  // is set, so that a checkpoint under way when the damage is found stops copying.
  std::unique_ptr<ForwardingFileSystem> m_fileSystem;
  std::unique_ptr<SqlConnection> m_connection;  // used only by m_thread
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::condition_variable m_caughtUp;
  bool m_isDue = false;     // under m_mutex
  bool m_stopping = false;  // under m_mutex
  // Under m_mutex: commits reported so far, and how many of them the last checkpoint that
  // copied the whole log had seen.
  std::uint64_t m_commits = 0;
  std::uint64_t m_copiedCommits = 0;
  int m_logPages = 0;                 // as of the last commit
  int m_waitFrom = boundPages;        // the log length that holds writes in a row back
  int m_waiting = 0;                  // threads in waitForRoom() or copyRemainder()
  // Under m_mutex: checkpoints started and ended so far (they run one at a time), and
  // whether the last one to end copied the whole log it saw.
  std::uint64_t m_checkpointsStarted = 0;
  std::uint64_t m_checkpointsEnded = 0;
  bool m_lastCopiedAll = false;
  std::thread m_thread;     // last: starts once everything above exists
};

} // namespace tov
