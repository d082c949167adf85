#pragma once

// Internal to TovStore: one SQLite connection with its statement cache, the authorizer
// that records what a fetch reads and the update hook that records what a write changes.

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tov {

enum class ConnectionRole {
  writer, // read-write, WAL, synchronous NORMAL
  reader, // read-only, on the writer's file
  memory, // the one connection of an in-memory database
  checkpointer, // read-write, only copies the writer's log back into the file
};

// A prepared statement kept for reuse. readTables holds the lower-case names of the tables
// the authorizer reported while it was prepared or stepped: a cached statement is prepared
// once, so a fetch that reuses it learns its tables from here.
class DamageLatch;

struct CachedStatement {
  sqlite3_stmt* handle = nullptr;
  QString sql;
  QSet<QString> readTables;
  bool inUse = false;
};

// Once per process, before the first connection of any kind opens: SQLite can be configured
// only before it starts. Any thread.
void configureSQLiteOnce();

// Used by one thread at a time (the pool hands connections out exclusively).
class SqlConnection {
public:
  // Throws DatabaseError when the file cannot be opened or (writer) switched to WAL. Every
  // failure is noted in `damage` (the pool's; none for a connection of its own); once that
  // is set, closing copies nothing of the log back into the file. `fileSystem` names the
  // SQLite file system the file is opened through (none: the default one).
  SqlConnection(const QString& path, ConnectionRole role, DamageLatch* damage = nullptr,
                const char* fileSystem = nullptr);
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  [[nodiscard]] ConnectionRole role() const { return m_role; }
  [[nodiscard]] sqlite3* handle() const { return m_db; }

  // Runs statements without arguments (pragmas, transaction control, schema text).
  void executeScript(const QString& sql);
  // Runs one statement without arguments through the statement cache (BEGIN, COMMIT, ...).
  void executeCached(const QString& sql);
  // The one-column text result of a pragma such as "PRAGMA journal_mode".
  [[nodiscard]] QString pragmaText(const QString& sql);

  // A statement for `sql`, from the cache when an idle one is there.
  [[nodiscard]] CachedStatement* acquireStatement(const QString& sql);
  void releaseStatement(CachedStatement* statement);

  [[noreturn]] void throwError(int resultCode, const QString& sql) const;

  // The statement being prepared or stepped, so the authorizer can credit its reads.
  void setCurrentStatement(CachedStatement* statement) { m_current = statement; }

  // Recording the tables a fetch reads, into `region` (lower-case names).
  void beginRecording(QSet<QString>* region) { m_region = region; }
  void endRecording() { m_region = nullptr; }
  void noteRead(const QString& table, const QSet<QString>& more = {});
  [[nodiscard]] bool isRecording() const { return m_region != nullptr; }

  // The tables changed since the write transaction began (lower-case names, full-text
  // shadow tables reported under their full-text table).
  void beginTracking();
  void endTracking() { m_tracking = false; }
  [[nodiscard]] const QSet<QString>& changedTables() const { return m_changed; }
  void restoreChangedTables(QSet<QString> tables) {
    m_changed = std::move(tables);
    m_lastChanged.clear();
  }

  [[nodiscard]] bool isInTransaction() const;
  // In a read transaction: how many commits of this process its snapshot holds, when that is
  // known (DatabasePool counts them); set and cleared by the pool.
  [[nodiscard]] std::optional<std::uint64_t> snapshotCommits() const { return m_snapshotCommits; }
  void setSnapshotCommits(std::optional<std::uint64_t> commits) { m_snapshotCommits = commits; }
  // Savepoint names are unique per connection.
  int nextSavepointNumber() { return ++m_savepoints; }

private:
  static int authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  static void noteUpdate(void* self, int operation, const char* database, const char* table,
                         long long rowid);
  void prepare(CachedStatement& statement);

  sqlite3* m_db = nullptr;
  ConnectionRole m_role;
  DamageLatch* m_damage;
  std::unordered_map<QString, std::vector<std::unique_ptr<CachedStatement>>> m_cache;
  CachedStatement* m_current = nullptr;
  QSet<QString>* m_region = nullptr;
  QSet<QString> m_changed;
  QByteArray m_lastChanged; // raw name of the table the update hook saw last
  bool m_tracking = false;
  int m_savepoints = 0;
  std::optional<std::uint64_t> m_snapshotCommits;
};

} // namespace tov
