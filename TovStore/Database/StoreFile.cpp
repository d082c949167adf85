#include "TovStore/Database/StoreFile.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/SqlConnection.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace tov {

namespace {

// The file format's header (https://www.sqlite.org/fileformat2.html#the_database_header).
constexpr qsizetype headerBytes = 100;
constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
// How long the start waits for a lock before it takes the store for held by another program.
constexpr int heldLockPatienceMs = 500;

std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

void run(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (result == SQLITE_OK)
    return;
  const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(result));
  sqlite3_free(message);
  throw DatabaseError(sqlite3_extended_errcode(db), text, QString::fromUtf8(sql));
}

} // namespace

StoreFile StoreFile::inspect(const QString& path) {
  StoreFile file;
  const QFileInfo info(path);
  if (!info.exists())
    return file;
  file.bytes = info.size();
  if (file.bytes == 0) {
    file.length = Length::empty;
    return file;
  }
  file.length = Length::notKnown;
  // Pages the log holds may lie beyond the file's end until they are copied back.
  if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
    return file;
  QFile store(path);
  if (!store.open(QIODevice::ReadOnly))
    return file;
  const QByteArray header = store.read(headerBytes);
  if (header.size() < headerBytes || !header.startsWith(QByteArray(magic, sizeof magic)))
    return file;
  const std::uint32_t pageSize = bigEndian(header, 16, 2);
  file.pageSize = pageSize == 1 ? 65536 : pageSize;
  if (file.pageSize < 512 || (file.pageSize & (file.pageSize - 1)) != 0) {
    file.pageSize = 0;
    return file;
  }
  // The page count is valid only while the change counter and the version-valid-for
  // number agree (older writers left it stale).
  if (bigEndian(header, 24, 4) == bigEndian(header, 92, 4))
    file.headerPages = bigEndian(header, 28, 4);
  if (file.bytes % file.pageSize != 0)
    file.length = Length::endsInsidePage;
  else if (file.headerPages > file.bytes / file.pageSize)
    file.length = Length::fewerPagesThanHeader;
  else
    file.length = Length::whole;
  return file;
}

void StoreFile::tryLocks(const QString& path) {
  configureSQLiteOnce();
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::unique_ptr<sqlite3, CloseConnection> db(opened);
  if (result != SQLITE_OK)
    throw DatabaseError(db ? sqlite3_extended_errcode(db.get()) : result,
                        QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(result)));
  sqlite3_extended_result_codes(db.get(), 1);
  // A lock held for a moment (a commit, a checkpoint) is waited out; one another program
  // holds is reported within half a second, not after the store's own patience.
  sqlite3_busy_timeout(db.get(), heldLockPatienceMs);
  // Reads the header (a read lock), then takes and drops the writer's lock: neither
  // writes a page.
  run(db.get(), "PRAGMA schema_version");
  run(db.get(), "BEGIN IMMEDIATE");
  run(db.get(), "ROLLBACK");
}

} // namespace tov
