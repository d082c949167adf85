// A forwarding file system over a real database file: its files reach the real ones, and
// its hooks decide the writes, cuts and syncs of the main database file, never of its log.

#include "TovStore/Sql/ForwardingFileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace tov;

namespace {

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A connection of the test's own; `fileSystem` none: the default one.
class Connection {
public:
  Connection(const QString& path, const char* fileSystem) {
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, fileSystem),
              SQLITE_OK);
  }
  ~Connection() { sqlite3_close_v2(m_db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The extended result code: SQLITE_OK when every statement ran.
  int run(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK
               ? SQLITE_OK
               : sqlite3_extended_errcode(m_db);
  }
  int checkpoint() {
    return sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK
               ? SQLITE_OK
               : sqlite3_extended_errcode(m_db);
  }
  sqlite3_int64 rows() {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM t", -1, &statement, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const sqlite3_int64 count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
  }

private:
  sqlite3* m_db = nullptr;
};

struct RefusalCase {
  const char* name;
  std::function<int()> ForwardingFileSystem::Hooks::*hook;
  int refusal;
  const char* before;  // through the file system, the hook not yet refusing
  const char* passes;  // goes through while the hook refuses: it writes only the log
  const char* step;    // refused once the hook refuses; none: a checkpoint
  sqlite3_int64 rowsAfter;
  // The refused call is the step's first into the file (else what went before it stays
  // there until the rollback the next reader does).
  bool keepsTheFile;
};

const RefusalCase refusalCases[] = {
    // The commit writes only into the log; the checkpoint's copy is refused.
    {"write", &ForwardingFileSystem::Hooks::beforeWrite, SQLITE_IOERR_WRITE,
     "PRAGMA journal_mode = WAL; CREATE TABLE t (x);"
     "INSERT INTO t VALUES (randomblob(50000)); PRAGMA wal_checkpoint(TRUNCATE);",
     "INSERT INTO t VALUES (randomblob(50000))", nullptr, 2, true},
    // A VACUUM of a table emptied leaves a file shorter than before.
    {"truncate", &ForwardingFileSystem::Hooks::beforeTruncate, SQLITE_IOERR_TRUNCATE,
     "PRAGMA journal_mode = DELETE; CREATE TABLE t (x);"
     "INSERT INTO t VALUES (randomblob(500000)); DELETE FROM t;",
     nullptr, "VACUUM", 0, false},
    {"sync", &ForwardingFileSystem::Hooks::beforeSync, SQLITE_IOERR_FSYNC,
     "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL; CREATE TABLE t (x);",
     nullptr, "INSERT INTO t VALUES (1)", 1, false},
};

TEST(ForwardingFileSystem, AHookRefusesTheMainFilesCallsWhileTheRestGoesThrough) {
  for (const RefusalCase& test : refusalCases) {
    SCOPED_TRACE(test.name);
    QTemporaryDir folder;
    const QString path = folder.filePath("store.sqlite");
    std::atomic<bool> refusing = false;
    ForwardingFileSystem::Hooks hooks;
    hooks.*test.hook = [&refusing, refusal = test.refusal] {
      return refusing ? refusal : SQLITE_OK;
    };
    const ForwardingFileSystem fileSystem("forwarding-test", std::move(hooks));

    Connection connection(path, fileSystem.name());
    ASSERT_EQ(connection.run(test.before), SQLITE_OK);
    const QByteArray file = bytesOf(path);
    ASSERT_FALSE(file.isEmpty());
    refusing = true;
    if (test.passes) {
      EXPECT_EQ(connection.run(test.passes), SQLITE_OK);
    }
    const auto step = [&] {
      return test.step ? connection.run(test.step) : connection.checkpoint();
    };
    EXPECT_EQ(step(), test.refusal);
    EXPECT_GE(QFileInfo(path).size(), file.size()) << "the file was cut";
    if (test.keepsTheFile) {
      EXPECT_EQ(bytesOf(path), file);
    }

    refusing = false;
    EXPECT_EQ(step(), SQLITE_OK);
    Connection other(path, nullptr);
    EXPECT_EQ(other.rows(), test.rowsAfter);
  }
}

TEST(ForwardingFileSystem, AsTheDefaultItServesConnectionsThatNameNoneUntilItGoes) {
  QTemporaryDir folder;
  sqlite3_vfs* const own = sqlite3_vfs_find(nullptr);
  {
    const ForwardingFileSystem byName("forwarding-by-name", {});
    EXPECT_EQ(sqlite3_vfs_find(nullptr), own);
    EXPECT_STREQ(sqlite3_vfs_find("forwarding-by-name")->zName, byName.name());
  }
  EXPECT_EQ(sqlite3_vfs_find("forwarding-by-name"), nullptr);

  std::atomic<int> syncs = 0;
  {
    const ForwardingFileSystem asDefault(
        "forwarding-as-default", {.beforeSync = [&syncs] { return ++syncs, SQLITE_OK; }},
        ForwardingFileSystem::Registration::asDefault);
    EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, asDefault.name());
    Connection connection(folder.filePath("store.sqlite"), nullptr);
    ASSERT_EQ(connection.run("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                             "CREATE TABLE t (x); INSERT INTO t VALUES (1);"),
              SQLITE_OK);
    EXPECT_GT(syncs.load(), 0);
  }
  EXPECT_EQ(sqlite3_vfs_find(nullptr), own);
  EXPECT_EQ(sqlite3_vfs_find("forwarding-as-default"), nullptr);
}

} // namespace
