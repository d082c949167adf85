// What a store's file and its log show of themselves before the application opens them,
// read from logs SQLite itself wrote, spoiled at random (seeded) as a power cut or a failing
// disk spoils them; and that looking writes nothing into either.

#include "StoreTestSupport.h"

#include "TovStore/Database/StoreFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>
#include <random>

using namespace tov;
using namespace tov::test;

namespace {

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A connection of the test's own on the store, in WAL mode, that copies nothing back (or,
// closing the store, copies it all and removes the log).
class Writer {
public:
  enum class AtClose { keepLog, closeStore };
  explicit Writer(const QString& path, AtClose atClose = AtClose::keepLog) : m_atClose(atClose) {
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
    run("PRAGMA journal_mode = WAL");
    sqlite3_wal_autocheckpoint(m_db, 0);
  }
  ~Writer() {
    if (m_atClose == AtClose::keepLog)
      sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(m_db);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void run(const char* sql) {
    ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
  }
  // Commits that add pages: the file keeps its length until a checkpoint copies them.
  void commitRows(int commits) {
    for (int commit = 0; commit < commits; ++commit)
      run("INSERT INTO filler (text) VALUES (hex(randomblob(3000)))");
  }

private:
  AtClose m_atClose;
  sqlite3* m_db = nullptr;
};

// A closed store with a table of filler rows, and its path.
QString closedStore(const DatabaseFolder& folder) {
  const QString path = folder.path() + "/store.sqlite";
  {
    Writer writer(path, Writer::AtClose::closeStore);
    writer.run("CREATE TABLE filler (text TEXT)");
    writer.commitRows(10);
  }
  EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
  return path;
}

constexpr qsizetype pageSize = 4096;
constexpr qsizetype frameBytes = 24 + pageSize;

} // namespace

// The log of commits that added pages holds every page the file lacks: the store is whole,
// counted by the log's last commit, and so is a log that ends after any of its frames.
TEST(StoreFile, ALogOfCommitsReadsBackWholeAndCountsThePagesItAdded) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  const qint64 filePages = QFileInfo(path).size() / pageSize;
  Writer writer(path);
  writer.commitRows(6);

  StoreFile file = StoreFile::inspect(path);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
  EXPECT_EQ(file.length, StoreFile::Length::whole);
  EXPECT_EQ(file.bytes / file.pageSize, filePages);
  EXPECT_TRUE(file.countedByLog);
  EXPECT_GT(file.countedPages, filePages);
  const QByteArray log = bytesOf(path + "-wal");
  EXPECT_EQ(file.logFrames, (log.size() - 32) / frameBytes);

  // Fewer whole frames (what a restart of the log over a shorter one leaves aside): whole.
  writeBytes(path + "-wal", log.left(32 + frameBytes));
  file = StoreFile::inspect(path);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
  EXPECT_EQ(file.logFrames, 1);
}

// One byte of the log flipped: its header, or a frame, which then does not read back (nor
// do the commits from it on); cut inside a frame; cut at a frame's end.
TEST(StoreFile, ALogSpoiledAtRandomIsToldFromAWholeOne) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  {
    Writer writer(path);
    writer.commitRows(6);
  }
  const QByteArray log = bytesOf(path + "-wal");
  const qsizetype frames = (log.size() - 32) / frameBytes;
  ASSERT_GE(frames, 6);
  ASSERT_EQ(32 + frames * frameBytes, log.size());
  std::mt19937 random(20261225);
  for (int trial = 0; trial < 200; ++trial) {
    QByteArray spoiled = log;
    StoreFile::Log expected = StoreFile::Log::whole;
    qint64 badFrame = 0;
    const int kind = trial % 3;
    if (kind == 0) {
      const qsizetype at = std::uniform_int_distribution<qsizetype>(0, log.size() - 1)(random);
      spoiled[at] = char(spoiled.at(at) ^ (1 << std::uniform_int_distribution<int>(0, 7)(random)));
      expected = at < 32 ? StoreFile::Log::headerDamaged : StoreFile::Log::frameDamaged;
      badFrame = at < 32 ? 0 : (at - 32) / frameBytes + 1;
    } else if (kind == 1) {
      const qsizetype at = std::uniform_int_distribution<qsizetype>(33, log.size() - 1)(random);
      spoiled.truncate(at);
      if ((at - 32) % frameBytes != 0) {
        expected = StoreFile::Log::endsInsideFrame;
        badFrame = (at - 32) / frameBytes + 1;
      }
    } else {
      spoiled.truncate(std::uniform_int_distribution<qsizetype>(1, 31)(random));
      expected = StoreFile::Log::headerDamaged;
    }
    writeBytes(path + "-wal", spoiled);
    const StoreFile file = StoreFile::inspect(path);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << spoiled.size() << " bytes");
    EXPECT_EQ(file.log, expected);
    EXPECT_EQ(file.badFrame, badFrame);
  }
}

// SQLite starts the log over from its beginning once a checkpoint has copied it all, with new
// salts, and leaves the old frames after the new ones: they are no damage, even spoiled.
TEST(StoreFile, WhatAnEarlierLogLeftAfterTheEndIsNoDamage) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  Writer writer(path);
  writer.commitRows(8);
  writer.run("PRAGMA wal_checkpoint(PASSIVE)");
  const qint64 longer = QFileInfo(path + "-wal").size();
  writer.commitRows(1);
  QByteArray log = bytesOf(path + "-wal");
  ASSERT_EQ(log.size(), longer) << "the log did not start over";

  StoreFile file = StoreFile::inspect(path);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
  log[log.size() - 100] = char(log.at(log.size() - 100) ^ 0x01);
  writeBytes(path + "-wal", log);
  file = StoreFile::inspect(path);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
}

// A file cut short of what its log counts, by pages the log does not hold.
TEST(StoreFile, AFileShorterThanTheLogCountsIsDamagedUnlessTheLogHoldsTheRest) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  {
    Writer writer(path);
    writer.commitRows(4);
  }
  const QByteArray store = bytesOf(path);
  writeBytes(path, store.left(3 * pageSize));
  const StoreFile file = StoreFile::inspect(path);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
  EXPECT_EQ(file.length, StoreFile::Length::fewerPagesThanCounted);
  EXPECT_TRUE(file.countedByLog);
}

// Looking, SQLite's check of every page and the try of the locks write nothing into the
// store or its log, and make no log beside a store that has none; the check finds a page
// a failing disk zeroed.
TEST(StoreFile, LookingAtAStoreWritesNothingIntoItOrItsLog) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  const QByteArray alone = bytesOf(path);
  EXPECT_EQ(StoreFile::contentDamage(path), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
  EXPECT_EQ(bytesOf(path), alone);
  {
    Writer writer(path);
    writer.commitRows(4);
  }
  const QByteArray store = bytesOf(path);
  const QByteArray log = bytesOf(path + "-wal");
  ASSERT_GT(log.size(), 0);
  (void)StoreFile::inspect(path);
  EXPECT_EQ(StoreFile::contentDamage(path), std::nullopt);
  StoreFile::tryLocks(path);
  EXPECT_EQ(bytesOf(path), store);
  EXPECT_EQ(bytesOf(path + "-wal"), log);

  QByteArray zeroed = alone;
  zeroed.replace(pageSize, pageSize, QByteArray(pageSize, '\0'));
  QFile::remove(path + "-wal");
  QFile::remove(path + "-shm");
  writeBytes(path, zeroed);
  const std::optional<QString> damage = StoreFile::contentDamage(path);
  ASSERT_TRUE(damage.has_value());
  EXPECT_TRUE(damage->contains(QStringLiteral("Page 2: "))) << damage->toStdString();
  EXPECT_EQ(bytesOf(path), zeroed);
  EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

// A transaction rolled back after its pages spilled into the log, then a shorter commit: the
// frames past that commit no longer read back, yet nothing committed is lost, as the writers'
// shared index left beside the log shows. Without the index they count as damage.
TEST(StoreFile, FramesOfAWriteThatNeverCommittedAreNoDamage) {
  DatabaseFolder folder;
  const QString path = closedStore(folder);
  Writer writer(path);
  writer.commitRows(2);
  writer.run("PRAGMA cache_size = 2");
  writer.run("BEGIN");
  writer.commitRows(40);
  writer.run("ROLLBACK");
  const qint64 spilled = QFileInfo(path + "-wal").size();
  writer.commitRows(1);
  ASSERT_EQ(QFileInfo(path + "-wal").size(), spilled) << "the rolled-back write left no frames past the commit";

  // The files as a kill of the writer leaves them.
  DatabaseFolder killed;
  const QString copy = killed.path() + "/store.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"})
    writeBytes(copy + suffix, bytesOf(path + suffix));
  StoreFile file = StoreFile::inspect(copy);
  EXPECT_EQ(file.log, StoreFile::Log::whole);
  EXPECT_EQ(file.badFrame, 0);
  EXPECT_EQ(StoreFile::contentDamage(copy), std::nullopt);

  writeBytes(copy + "-wal", bytesOf(path + "-wal"));
  QFile::remove(copy + "-shm");
  file = StoreFile::inspect(copy);
  EXPECT_EQ(file.log, StoreFile::Log::frameDamaged);
}
