#include "TovStore/Database/StoreFile.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/SqlConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <optional>

namespace tov {

namespace {

// The file format's header (https://www.sqlite.org/fileformat2.html#the_database_header).
constexpr qsizetype headerBytes = 100;
constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
// The log's header and frame headers (https://www.sqlite.org/fileformat2.html#walformat).
constexpr qsizetype logHeaderBytes = 32;
constexpr qsizetype frameHeaderBytes = 24;
constexpr std::uint32_t logMagic = 0x377f0682;  // the low bit: big-endian checksums
constexpr std::uint32_t logVersion = 3007000;
// How long the start waits for a lock before it takes the store for held by another program.
constexpr int heldLockPatienceMs = 500;
// The problems of the quick check that its words name at most.
constexpr int reportedProblems = 5;

std::uint32_t bigEndian(const char* bytes, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at, int width) {
  return bigEndian(bytes.constData() + at, width);
}

bool isPageSize(std::int64_t size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The log's running checksum over `bytes` (a multiple of 8), from `sums`.
struct Checksum {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool bigEndianWords = false;

  void add(const char* bytes, qsizetype size) {
    for (qsizetype at = 0; at + 8 <= size; at += 8) {
      first += word(bytes + at) + second;
      second += word(bytes + at + 4) + first;
    }
  }
  [[nodiscard]] std::uint32_t word(const char* bytes) const {
    if (bigEndianWords)
      return bigEndian(bytes, 4);
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
  }
};

// Reads the log at `path` as SQLite's recovery would, and further: SQLite stops at the first
// frame that does not read back and drops every commit after it without a word, so a frame
// of this log's own (its salts) that fails, or a log cut inside a frame, is its damage.
// Frames after the end whose salts are an earlier log's are what that log left behind, as
// SQLite leaves them when it starts a log over. `filePages` is the file's whole pages: the
// pages above it that the log's commits hold are counted into `pagesBeyondFile`.
void readFrames(const QString& path, std::int64_t filePages, StoreFile& file,
                QSet<std::uint32_t>& pagesBeyondFile, std::int64_t& lastCommit, QByteArray& salts) {
  file.logBytes = QFileInfo(path).size();
  if (file.logBytes <= 0)
    return;
  QFile log(path);
  if (!log.open(QIODevice::ReadOnly)) {
    file.log = StoreFile::Log::headerDamaged;
    return;
  }
  const QByteArray header = log.read(logHeaderBytes);
  file.log = StoreFile::Log::headerDamaged;
  if (header.size() < logHeaderBytes)
    return;
  const std::uint32_t foundMagic = bigEndian(header, 0, 4);
  if ((foundMagic & ~1u) != logMagic || bigEndian(header, 4, 4) != logVersion)
    return;
  const std::int64_t pageSize = bigEndian(header, 8, 4);
  if (!isPageSize(pageSize))
    return;
  Checksum sums{.bigEndianWords = (foundMagic & 1u) != 0};
  sums.add(header.constData(), 24);
  if (sums.first != bigEndian(header, 24, 4) || sums.second != bigEndian(header, 28, 4))
    return;
  file.logPageSize = pageSize;
  salts = header.mid(16, 8);
  const std::uint32_t salt1 = bigEndian(header, 16, 4);
  const std::uint32_t salt2 = bigEndian(header, 20, 4);
  const qsizetype frameBytes = frameHeaderBytes + qsizetype(pageSize);
  file.logFrames = (file.logBytes - logHeaderBytes) / frameBytes;
  file.log = StoreFile::Log::whole;

  QSet<std::uint32_t> uncommitted;  // pages above the file since the last commit
  bool ended = false;               // past the last frame that reads back
  QByteArray frame;
  for (std::int64_t number = 1; number <= file.logFrames; ++number) {
    frame = log.read(frameBytes);
    if (frame.size() < frameBytes) {
      file.log = StoreFile::Log::endsInsideFrame;
      file.badFrame = number;
      return;
    }
    const bool ours = bigEndian(frame, 8, 4) == salt1 || bigEndian(frame, 12, 4) == salt2;
    if (ended) {
      if (ours) {
        file.log = StoreFile::Log::frameDamaged;
        file.badFrame = number;
        return;
      }
      continue;
    }
    const std::uint32_t page = bigEndian(frame, 0, 4);
    Checksum next = sums;
    next.add(frame.constData(), 8);
    next.add(frame.constData() + frameHeaderBytes, qsizetype(pageSize));
    const bool readsBack = ours && bigEndian(frame, 8, 4) == salt1 &&
                           bigEndian(frame, 12, 4) == salt2 && page != 0 &&
                           next.first == bigEndian(frame, 16, 4) &&
                           next.second == bigEndian(frame, 20, 4);
    if (!readsBack) {
      if (ours) {
        file.log = StoreFile::Log::frameDamaged;
        file.badFrame = number;
        return;
      }
      ended = true;
      continue;
    }
    sums = next;
    if (page > filePages)
      uncommitted.insert(page);
    if (const std::uint32_t pagesAfterCommit = bigEndian(frame, 4, 4); pagesAfterCommit != 0) {
      file.countedPages = pagesAfterCommit;
      file.countedByLog = true;
      lastCommit = number;
      pagesBeyondFile.unite(uncommitted);
      uncommitted.clear();
    }
  }
  if (!ended && logHeaderBytes + file.logFrames * frameBytes != file.logBytes) {
    file.log = StoreFile::Log::endsInsideFrame;
    file.badFrame = file.logFrames + 1;
  }
}

// The last commit the writers' shared index (the "-shm" beside the log) says the log holds,
// when that index is of this log: both copies of its header alike, initialised, with the
// log's salts. The index lives in a file a killed writer leaves as it was.
std::optional<std::int64_t> indexedCommit(const QString& path, const QByteArray& salts) {
  constexpr qsizetype headerCopyBytes = 48;
  constexpr std::uint32_t indexVersion = 3007000;
  QFile index(path);
  if (salts.size() != 8 || !index.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray both = index.read(2 * headerCopyBytes);
  if (both.size() < 2 * headerCopyBytes || both.left(headerCopyBytes) != both.mid(headerCopyBytes))
    return std::nullopt;
  // Written in the machine's own byte order.
  const auto native = [&](qsizetype at) {
    std::uint32_t value = 0;
    std::memcpy(&value, both.constData() + at, sizeof value);
    return value;
  };
  if (native(0) != indexVersion || both.at(12) != 1 || both.mid(32, 8) != salts)
    return std::nullopt;
  return native(16);
}

// Reads the log at `path` through (readFrames). Frames past the last commit that do not read
// back are damage only where commits were lost: a write that never committed leaves them too
// (a transaction rolled back after its pages spilled into the log, then a shorter commit; a
// frame whose page the disk had no room for). Where the shared index says which commit the
// writers last saw, that tells the two apart; without one every such frame counts as damage.
void readLog(const QString& path, std::int64_t filePages, StoreFile& file,
             QSet<std::uint32_t>& pagesBeyondFile) {
  std::int64_t lastCommit = 0;
  QByteArray salts;
  readFrames(path, filePages, file, pagesBeyondFile, lastCommit, salts);
  if (file.log != StoreFile::Log::endsInsideFrame && file.log != StoreFile::Log::frameDamaged)
    return;
  const QString indexPath = path.chopped(4) + QStringLiteral("-shm");
  if (const std::optional<std::int64_t> seen = indexedCommit(indexPath, salts); seen && *seen <= lastCommit) {
    file.log = StoreFile::Log::whole;
    file.badFrame = 0;
  }
}

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

[[noreturn]] void fail(sqlite3* db, int result) {
  throw DatabaseError(db ? sqlite3_extended_errcode(db) : result,
                      QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(result)));
}

// A connection of the start's own: it never copies the log back into the file as it closes,
// and waits for a lock half a second at most.
Connection openOwn(const QByteArray& name, int flags) {
  configureSQLiteOnce();
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(name.constData(), &opened, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(opened);
  if (result != SQLITE_OK)
    fail(db.get(), result);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // A lock held for a moment (a commit, a checkpoint) is waited out; one another program
  // holds is reported within half a second, not after the store's own patience.
  sqlite3_busy_timeout(db.get(), heldLockPatienceMs);
  return db;
}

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
  file.journalBytes = QFileInfo(path + QStringLiteral("-journal")).size();
  QSet<std::uint32_t> pagesBeyondFile;
  if (file.bytes == 0) {
    file.length = Length::empty;
    readLog(path + QStringLiteral("-wal"), 0, file, pagesBeyondFile);
    return file;
  }
  file.length = Length::notAStore;
  QFile store(path);
  QByteArray header;
  if (store.open(QIODevice::ReadOnly))
    header = store.read(headerBytes);
  if (header.size() == headerBytes && header.startsWith(QByteArray(magic, sizeof magic))) {
    const std::uint32_t pageSize = bigEndian(header, 16, 2);
    file.pageSize = pageSize == 1 ? 65536 : pageSize;
    if (!isPageSize(file.pageSize))
      file.pageSize = 0;
  }
  const std::int64_t filePages = file.pageSize > 0 ? file.bytes / file.pageSize : 0;
  readLog(path + QStringLiteral("-wal"), filePages, file, pagesBeyondFile);
  if (file.pageSize == 0)
    return file;
  // SQLite reads no frame of a log whose pages are not the file's.
  if (file.logPageSize != 0 && file.logPageSize != file.pageSize) {
    file.log = Log::headerDamaged;
    file.badFrame = 0;
    file.countedByLog = false;
    pagesBeyondFile.clear();
  }
  // The page count is valid only while the change counter and the version-valid-for
  // number agree (older writers left it stale).
  if (bigEndian(header, 24, 4) == bigEndian(header, 92, 4))
    file.headerPages = bigEndian(header, 28, 4);
  if (!file.countedByLog)
    file.countedPages = file.headerPages;
  if (file.bytes % file.pageSize != 0) {
    file.length = Length::endsInsidePage;
    return file;
  }
  // Pages a commit added stay in the log until a checkpoint copies them back (one cut short
  // by the end of its process leaves the rest there).
  file.length = Length::whole;
  for (std::int64_t page = filePages + 1; page <= file.countedPages; ++page) {
    if (!pagesBeyondFile.contains(std::uint32_t(page))) {
      file.length = Length::fewerPagesThanCounted;
      break;
    }
  }
  return file;
}

std::optional<QString> StoreFile::contentDamage(const QString& path) {
  // Without a log nothing needs to be read through: immutable opens the file alone, taking
  // no lock and making no log beside it. With one, a read-only connection reads through it.
  const bool hasLog = QFileInfo::exists(path + QStringLiteral("-wal"));
  const QByteArray name = "file:" + QUrl::toPercentEncoding(path, "/") +
                          (hasLog ? "?mode=ro" : "?immutable=1");
  const Connection db = openOwn(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  sqlite3_stmt* opened = nullptr;
  const QByteArray check = "PRAGMA quick_check(" + QByteArray::number(reportedProblems) + ")";
  int result = sqlite3_prepare_v2(db.get(), check.constData(), -1, &opened, nullptr);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(opened, &sqlite3_finalize);
  QStringList problems;
  while (result == SQLITE_OK || result == SQLITE_ROW) {
    result = sqlite3_step(statement.get());
    if (result == SQLITE_ROW)
      problems << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
  }
  if (result != SQLITE_DONE) {
    const int code = sqlite3_extended_errcode(db.get());
    const QString words = QString::fromUtf8(sqlite3_errmsg(db.get()));
    if (DatabaseError::kindOf(code) == DatabaseError::Kind::damaged)
      return words;
    throw DatabaseError(code, words, QString::fromLatin1(check));
  }
  if (problems == QStringList{QStringLiteral("ok")})
    return std::nullopt;
  return problems.join(u'\n');
}

void StoreFile::rollBackJournal(const QString& path) {
  const Connection db = openOwn(QFile::encodeName(path), SQLITE_OPEN_READWRITE);
  run(db.get(), "PRAGMA schema_version");
}

void StoreFile::tryLocks(const QString& path) {
  const Connection db = openOwn(QFile::encodeName(path), SQLITE_OPEN_READWRITE);
  // Reads the header (a read lock), then takes and drops the writer's lock: neither
  // writes a page, and closing copies nothing of the log back.
  run(db.get(), "PRAGMA schema_version");
  run(db.get(), "BEGIN IMMEDIATE");
  run(db.get(), "ROLLBACK");
}

} // namespace tov
