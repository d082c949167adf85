#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/ForwardingFileSystem.h"
#include "TovStore/Sql/WalCheckpointer.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

using namespace tov;
using namespace tov::test;

namespace {

QStringList appliedIdentifiers(AppDatabase& database) {
  return database.read([](Transaction& tx) { return Migrator::appliedIdentifiers(tx); });
}

const QStringList allIdentifiers{
    "v1-phase1a",          "v2-provider-kind",         "v3-briefing",
    "v4-outline",          "v5-sediment",              "v6-drop-person-hotwords",
    "v7-vocabulary",       "v8-search",                "v9-audio-cleanup",
    "v10-meeting-source",  "v11-meeting-interruptions", "v12-meeting-title-source",
    "v13-prompt-templates", "v14-output-language",      "v15-note-badge-indexes",
    "v16-search-merging",  "v17-search-crisis-limit",  "v18-replacement-runs"};

// A slow disk: SQLite's own file system, with every sync of a main database file (which a
// checkpoint ends with, and a commit into the log never waits for) taking `delay` longer.
// The default for the connections opened while it lives.
class SlowDatabaseSync {
public:
  explicit SlowDatabaseSync(std::chrono::milliseconds delay)
      : m_fileSystem("slow-database-sync",
                     {.beforeSync =
                          [delay] {
                            std::this_thread::sleep_for(delay);
                            return SQLITE_OK;
                          }},
                     ForwardingFileSystem::Registration::asDefault) {}

private:
  ForwardingFileSystem m_fileSystem;
};

// One write of a bound's worth of pages (settings: no full-text index to keep).
void fillTheLogPastItsBound(AppDatabase& database) {
  const qint64 pageSize =
      database.read([](Transaction& tx) { return scalar(tx, "PRAGMA page_size"); });
  const QString value(3000, u'字');
  const qint64 rows = qint64(WalCheckpointer::boundPages) * pageSize / value.toUtf8().size() + 1;
  database.write([&](Transaction& tx) {
    for (qint64 row = 0; row < rows; ++row)
      tx.execute("INSERT INTO appSetting (key, value, updatedAt) VALUES (?, ?, ?)",
                 "K" + QString::number(row), value, someInstant);
  });
}

// Raised each time the log starts over.
QByteArray logSequence(const DatabaseFolder& folder) {
  QFile log(folder.databasePath() + "-wal");
  if (!log.open(QIODevice::ReadOnly))
    return QByteArray();
  return log.read(16).mid(12);
}

} // namespace

TEST(AppDatabase, CreatesAPrivateFolderMigratesAndReopensUnchanged) {
  DatabaseFolder folder;
  {
    auto database = folder.open();
    EXPECT_EQ(appliedIdentifiers(*database), allIdentifiers);
    database->write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  }
  for (const QString& created : {folder.path() + "/data", folder.path() + "/data/Colloquay"}) {
    SCOPED_TRACE(created.toStdString());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
  ASSERT_TRUE(QFileInfo::exists(folder.databasePath()));

  auto reopened = folder.open();
  EXPECT_EQ(appliedIdentifiers(*reopened), allIdentifiers);
  reopened->read([](Transaction& tx) {
    EXPECT_EQ(scalarText(tx, "SELECT title FROM meeting WHERE id = 'M1'"), "周会");
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM project"), 1);
  });
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The first read that SQLite answers with the file's damage: whoever watches hears it once,
// in SQLite's words, and from then on nothing more is written into the file. Writes are
// refused before they begin (the log does not grow), what other tables hold can still be
// read, and closing leaves the log beside the file instead of copying it back: the file
// stays byte for byte as it was found, and the commit made before the damage showed stays
// in the log.
TEST(AppDatabase, OnceAReadFindsTheFileDamagedNothingMoreIsWrittenIntoIt) {
  DatabaseFolder folder;
  folder.open()->write([](Transaction& tx) {
    tx.execute("CREATE TABLE filler (text TEXT)");
    for (int row = 0; row < 100; ++row)
      tx.execute("INSERT INTO filler (text) VALUES (?)", QString(400, u'字'));
  });
  ASSERT_NO_FATAL_FAILURE(damageTable(folder.databasePath(), "filler"));
  const QByteArray damaged = fileBytes(folder.databasePath());

  auto database = folder.open();
  std::atomic<int> told = 0;
  QString heard;
  database->onDamage([&](const QString& message) {
    heard = message;
    ++told;
  });
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "周会"); });
  EXPECT_FALSE(database->isDamaged());
  try {
    (void)database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM filler"); });
    ADD_FAILURE() << "a damaged table was read";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::damaged) << error.what();
  }
  EXPECT_TRUE(database->isDamaged());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(heard, "database disk image is malformed");

  const QString log = folder.databasePath() + "-wal";
  const qint64 logLength = QFileInfo(log).size();
  try {
    database->write([](Transaction& tx) { insertMeeting(tx, "M2", "复盘"); });
    ADD_FAILURE() << "a write went into a damaged file";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::damaged) << error.what();
  }
  EXPECT_EQ(QFileInfo(log).size(), logLength);
  EXPECT_EQ(database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM meeting"); }), 1);
  EXPECT_EQ(told, 1);

  database.reset();
  EXPECT_EQ(fileBytes(folder.databasePath()), damaged);
  EXPECT_GT(QFileInfo(log).size(), 0);
}

// A checkpoint asked for once the file is known to be damaged (here by a long run waiting
// for room in the log, which a reader's snapshot kept from being copied back before) copies
// nothing of the log into the file.
TEST(AppDatabase, NoCheckpointCopiesTheLogIntoAFileFoundDamaged) {
  DatabaseFolder folder;
  folder.open()->write([](Transaction& tx) {
    tx.execute("CREATE TABLE filler (text TEXT)");
    for (int row = 0; row < 100; ++row)
      tx.execute("INSERT INTO filler (text) VALUES (?)", QString(400, u'字'));
  });
  ASSERT_NO_FATAL_FAILURE(damageTable(folder.databasePath(), "filler"));
  const QByteArray damaged = fileBytes(folder.databasePath());
  const QString log = folder.databasePath() + "-wal";

  auto database = folder.open();
  // Its snapshot is of the file alone, so no checkpoint copies anything while it lasts.
  ASSERT_EQ(QFileInfo(log).size(), 0) << "opening wrote into the log";
  std::latch readerIn(1);
  std::promise<void> letGo;
  std::thread reader([&, release = letGo.get_future()] {
    (void)database->read([&](Transaction& tx) {
      const qint64 meetings = scalar(tx, "SELECT COUNT(*) FROM meeting");
      readerIn.count_down();
      release.wait();
      return meetings;
    });
  });
  // Let go and joined however the checks below end: a thread left joinable ends the binary.
  bool readerJoined = false;
  const auto joinReader = [&] {
    if (std::exchange(readerJoined, true))
      return;
    letGo.set_value();
    reader.join();
  };
  const auto joinOnLeaving = qScopeGuard(joinReader);
  readerIn.wait();
  fillTheLogPastItsBound(*database);
  try {
    (void)database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM filler"); });
    ADD_FAILURE() << "a damaged table was read";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::damaged) << error.what();
  }
  ASSERT_TRUE(database->isDamaged());
  joinReader();
  EXPECT_EQ(fileBytes(folder.databasePath()), damaged);

  database->waitForLogRoom();
  EXPECT_EQ(fileBytes(folder.databasePath()), damaged);
  const qint64 logLength = QFileInfo(log).size();
  database.reset();
  EXPECT_EQ(fileBytes(folder.databasePath()), damaged);
  EXPECT_EQ(QFileInfo(log).size(), logLength);
}

TEST(AppDatabase, RunsInWalModeWithForeignKeysOnEveryConnection) {
  DatabaseFolder folder;
  auto database = folder.open();
  database->read([](Transaction& tx) {
    EXPECT_EQ(scalarText(tx, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(tx, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(tx, "PRAGMA synchronous"), 1); // NORMAL
  });
  database->write([](Transaction& tx) {
    EXPECT_EQ(scalar(tx, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(scalar(tx, "PRAGMA synchronous"), 1);
  });
}

// The writer leaves checkpoints to a thread of its own; the log must still be copied back
// into the file and start over while the database stays open, or it would grow without end.
// A log starts over with a new checkpoint sequence number in its header (bytes 12 to 15).
TEST(AppDatabase, TheLogIsCopiedBackAndStartsOverWhileTheDatabaseStaysOpen) {
  DatabaseFolder folder;
  auto database = folder.open();
  const qint64 fileBefore = QFileInfo(folder.databasePath()).size();
  const QByteArray sequenceBefore = logSequence(folder);

  // Short writes that together fill the log past a checkpoint's worth of pages.
  const QString title(2000, u'字');
  int written = 0;
  const auto writeOne = [&] {
    database->write(
        [&](Transaction& tx) { insertMeeting(tx, "M" + QString::number(written++), title); });
  };
  // The write that starts the log over finds everything before it copied into the file; it
  // may come before the last of these, when the checkpoints keep up.
  std::optional<int> copiedBeforeTheStart;
  const auto writeAndLook = [&] {
    writeOne();
    if (!copiedBeforeTheStart && logSequence(folder) != sequenceBefore)
      copiedBeforeTheStart = written - 1;
  };
  for (int i = 0; i < 600; ++i)
    writeAndLook();

  // Each later write finds the log copied a bit further, until one starts it over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!copiedBeforeTheStart && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeAndLook();
  }
  ASSERT_TRUE(copiedBeforeTheStart) << "the log never started over";
  EXPECT_GT(*copiedBeforeTheStart, 0);
  EXPECT_GT(QFileInfo(folder.databasePath()).size(), fileBefore + qint64{*copiedBeforeTheStart} * 6000);
  EXPECT_EQ(database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM meeting"); }),
            written);
}

// Writes that follow each other closely leave a checkpoint no moment to copy the whole log
// back before the next commit, so over a long run of them the log would grow for as long as
// the run lasts. Between its writes, a long run lets the checkpoints catch up once the log
// is long, and the log starts over. A small writer committing beside it changes nothing,
// also on a slow disk, where its commits land during every checkpoint.
TEST(AppDatabase, ALongRunOfWritesKeepsTheLogBounded) {
  struct Disk {
    const char* what;
    std::optional<std::chrono::milliseconds> syncDelay;
    int bounds;  // written by the long run
  };
  const Disk disks[] = {
      {"this disk", std::nullopt, 5},
      {"a slow disk", std::chrono::milliseconds(20), 3},
  };
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.what);
    std::optional<SlowDatabaseSync> slowDisk;
    if (disk.syncDelay)
      slowDisk.emplace(*disk.syncDelay);
    DatabaseFolder folder;
    auto database = folder.open();
    const qint64 pageSize =
        database->read([](Transaction& tx) { return scalar(tx, "PRAGMA page_size"); });
    // A log frame is a page and its 24-byte header.
    const qint64 boundBytes = qint64(WalCheckpointer::boundPages) * (pageSize + 24);

    std::atomic<bool> stop = false;
    std::thread smallWriter([&] {
      for (int n = 0; !stop; ++n) {
        database->write(
            [&](Transaction& tx) { insertMeeting(tx, "S" + QString::number(n), "t"); });
        // As often as a recording's chunks and the window's edits together at their busiest.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // Rows a hundred to a write (settings: no full-text index to keep).
    const QString value(3000, u'字');
    const qint64 rowBytes = value.toUtf8().size();
    int written = 0;
    while (qint64(written) * rowBytes < disk.bounds * boundBytes) {
      database->waitForLogRoom();
      database->write([&](Transaction& tx) {
        for (int i = 0; i < 100; ++i, ++written)
          tx.execute("INSERT INTO appSetting (key, value, updatedAt) VALUES (?, ?, ?)",
                     "K" + QString::number(written), value, someInstant);
      });
    }
    stop = true;
    smallWriter.join();

    EXPECT_LT(QFileInfo(folder.databasePath() + "-wal").size(), 2 * boundBytes);
    EXPECT_EQ(database->read([](Transaction& tx) {
                return scalar(tx, "SELECT COUNT(*) FROM appSetting WHERE key LIKE 'K%'");
              }),
              written);
  }
}

// On a slow disk a checkpoint can take longer than a long run waits for a reader's snapshot
// to let go. One that copies all it sees is waited for, so the next write starts the log
// over instead of the log growing on.
TEST(AppDatabase, ALongRunWaitsForACheckpointSlowerThanAReaderIsWaitedFor) {
  DatabaseFolder folder;
  folder.open().reset();  // migrated, and its log copied back at the close
  SlowDatabaseSync slowDisk(WalCheckpointer::giveUpAfter + std::chrono::milliseconds(300));
  auto database = folder.open();
  fillTheLogPastItsBound(*database);
  const QByteArray sequenceBefore = logSequence(folder);

  database->waitForLogRoom();
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  EXPECT_NE(logSequence(folder), sequenceBefore);
}

// A reader's snapshot keeps the checkpoints from copying the log past it; a long run waits
// for it a while, then goes on and lets the log grow.
TEST(AppDatabase, ALongRunGoesOnWhileAReaderHoldsTheLogBack) {
  DatabaseFolder folder;
  auto database = folder.open();
  std::latch reading(1);
  std::latch released(1);
  std::thread reader([&] {
    database->read([&](Transaction& tx) {
      scalar(tx, "SELECT COUNT(*) FROM appSetting");  // fixes the snapshot
      reading.count_down();
      released.wait();
    });
  });
  reading.wait();
  fillTheLogPastItsBound(*database);
  const QByteArray sequenceBefore = logSequence(folder);

  auto waited = std::async(std::launch::async, [&] { database->waitForLogRoom(); });
  const bool wentOn = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (wentOn)
    database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  released.count_down();
  reader.join();
  waited.get();
  ASSERT_TRUE(wentOn) << "the long run waited for the reader to let go";
  EXPECT_EQ(logSequence(folder), sequenceBefore);
}

TEST(AppDatabase, ReadTransactionsCannotWrite) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "file");
    DatabaseFolder folder;
    auto database = inMemory ? AppDatabase::inMemory("DEVICE-TEST") : folder.open();
    EXPECT_THROW(database->read([](Transaction& tx) { insertMeeting(tx, "M1", "t"); }),
                 DatabaseError);
    // The connection is usable again afterwards, and nothing was written.
    database->write([](Transaction& tx) { insertMeeting(tx, "M2", "t"); });
    EXPECT_EQ(database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM meeting"); }),
              1);
  }
}

TEST(AppDatabase, AFileWithIdentifiersOfANewerBuildStillOpens) {
  DatabaseFolder folder;
  folder.open()->write([](Transaction& tx) {
    // Written the way the migrator writes, as a newer build would have.
    tx.execute("INSERT INTO appliedMigration (identifier) VALUES ('v15-from-the-future')");
  });
  auto reopened = folder.open();
  EXPECT_EQ(appliedIdentifiers(*reopened), allIdentifiers + QStringList{"v15-from-the-future"});
}

TEST(AppDatabase, AFailedMigrationKeepsTheOnesBeforeItAndResumesThere) {
  DatabaseFolder folder;
  Migrator broken = AppDatabase::migrator().upTo("v2-provider-kind");
  broken.registerMigration("v3-broken", [](Transaction& tx) {
    tx.executeScript("CREATE TABLE leftover (id TEXT)");
    tx.executeScript("SELECT * FROM no_such_table");
  });
  try {
    (void)folder.open(broken);
    FAIL() << "the broken migration went through";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.description().contains("v3-broken")) << error.description().toStdString();
    EXPECT_TRUE(error.description().contains("no_such_table")) << error.description().toStdString();
  }

  Migrator inspect = AppDatabase::migrator().upTo("v2-provider-kind");
  auto database = folder.open(inspect);
  EXPECT_EQ(appliedIdentifiers(*database), allIdentifiers.mid(0, 2));
  database->read([](Transaction& tx) {
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'leftover'"), 0);
  });
  EXPECT_EQ(appliedIdentifiers(*folder.open()), allIdentifiers);
}

TEST(AppDatabase, AMigrationThatBreaksAReferenceFails) {
  DatabaseFolder folder;
  Migrator migrator = AppDatabase::migrator();
  migrator.registerMigration("v15-orphan", [](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    // Enforcement is off inside a migration, so only the final check can catch this.
    tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
               "relativePath, sampleRate, channelCount) VALUES ('R1', '', '', 'd', 'NO-MEETING', "
               "'mic', 'p', 1.0, 1)");
  });
  try {
    (void)folder.open(migrator);
    FAIL() << "the orphan row went through";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    EXPECT_TRUE(error.description().contains("recording")) << error.description().toStdString();
  }
  auto database = folder.open();
  database->read([](Transaction& tx) {
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM meeting"), 0);
    EXPECT_EQ(scalar(tx, "PRAGMA foreign_keys"), 1);
  });
}

TEST(AppDatabase, AFolderThatCannotBeMadeFailsTheOpening) {
  DatabaseFolder folder;
  QFile blocker(folder.path() + "/data");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
  blocker.close();
  try {
    (void)folder.open();
    FAIL() << "opened below a file";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.resultCode(), SQLITE_CANTOPEN);
  }
}

TEST(AppDatabase, InMemoryStartsEmptyMigratedAndForgets) {
  {
    auto database = AppDatabase::inMemory("DEVICE-TEST");
    EXPECT_EQ(appliedIdentifiers(*database), allIdentifiers);
    database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
    EXPECT_EQ(database->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM meeting"); }),
              1);
  }
  auto fresh = AppDatabase::inMemory("DEVICE-TEST");
  EXPECT_EQ(fresh->read([](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM meeting"); }), 0);
}

TEST(AppDatabase, AFailedWriteLeavesNothingAndASavepointRollsBackAlone) {
  DatabaseFolder folder;
  auto database = folder.open();
  EXPECT_THROW(database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    insertMeeting(tx, "M1", "duplicate id");
  }),
               DatabaseError);

  database->write([](Transaction& tx) {
    insertMeeting(tx, "M2", "kept");
    EXPECT_THROW(tx.savepoint([&] {
      insertMeeting(tx, "M3", "undone");
      throw std::runtime_error("give up");
    }),
                 std::runtime_error);
    const int inserted = tx.savepoint([&] {
      insertMeeting(tx, "M4", "kept too");
      return 1;
    });
    EXPECT_EQ(inserted, 1);
  });
  const QStringList ids = database->read([](Transaction& tx) {
    QStringList list;
    Statement rows = tx.prepare("SELECT id FROM meeting ORDER BY id");
    while (rows.step())
      list << rows.text(0);
    return list;
  });
  EXPECT_EQ(ids, (QStringList{"M2", "M4"}));
}

TEST(AppDatabase, RefusesTransactionsInsideAWrite) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "file");
    DatabaseFolder folder;
    auto database = inMemory ? AppDatabase::inMemory("DEVICE-TEST") : folder.open();
    EXPECT_THROW(database->write([&](Transaction&) { database->write([](Transaction&) {}); }),
                 DatabaseError);
    EXPECT_THROW(database->write([&](Transaction&) { database->read([](Transaction&) {}); }),
                 DatabaseError);
    EXPECT_THROW(database->write([&](Transaction&) {
      (void)database->observe([](Transaction&) { return 0; });
    }),
                 DatabaseError);
    database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); }); // not stuck
  }
}

TEST(Statement, BindsAndReadsEveryKindOfValue) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->read([](Transaction& tx) {
    Statement row = tx.query("SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?",
                             QString("张三 👍"), qint64(9007199254740993), 2.5, true, nullptr,
                             QByteArray("\0\1", 2), std::optional<QString>(), std::optional<int>(7),
                             QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 250), Qt::UTC));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), "张三 👍");
    EXPECT_EQ(row.int64(1), 9007199254740993); // not through a double
    EXPECT_EQ(row.real(2), 2.5);
    EXPECT_EQ(row.int64(3), 1);
    EXPECT_TRUE(row.isNull(4));
    EXPECT_EQ(row.type(4), SqlType::null);
    EXPECT_EQ(row.blob(5), QByteArray("\0\1", 2));
    EXPECT_EQ(row.type(5), SqlType::blob);
    EXPECT_EQ(row.optionalText(6), std::nullopt);
    EXPECT_EQ(row.optionalInt64(7), 7);
    EXPECT_EQ(row.text(8), "2025-03-07 09:05:03.250");
    EXPECT_FALSE(row.step());

    Statement named = tx.prepare("SELECT :title AS title, :count AS count");
    named.bind(":count", 3).bind(":title", QString("周会"));
    ASSERT_TRUE(named.step());
    EXPECT_EQ(named.text(named.columnIndex(u"title")), "周会");
    EXPECT_EQ(named.int64(named.columnIndex(u"count")), 3);
    EXPECT_THROW((void)named.columnIndex(u"missing"), DatabaseError);
    EXPECT_THROW(named.bind(":missing", 1), DatabaseError);
  });
}

TEST(Statement, RefusesTextWithASecondStatement) {
  auto database = AppDatabase::inMemory("DEVICE-TEST");
  database->write([](Transaction& tx) {
    EXPECT_THROW(tx.execute("UPDATE meeting SET title = 'x'; DROP TABLE meeting"), DatabaseError);
    EXPECT_EQ(scalar(tx, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'meeting'"), 1);
  });
}

// Readers on two threads, while one thread writes, see whole writes only.
TEST(AppDatabase, ReadersNeverSeeAHalfDoneWrite) {
  DatabaseFolder folder;
  auto database = folder.open();
  insertCountedMeeting(*database);
  constexpr int writes = 300;
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::atomic<int> reads = 0;
  const auto readLoop = [&] {
    while (!done) {
      const auto [title, count] = database->read(countedMeeting);
      if (title != count)
        ++torn;
      ++reads;
    }
  };
  std::thread first(readLoop);
  std::thread second(readLoop);
  for (int n = 1; n <= writes; ++n)
    addCountedSegment(*database, n);
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
}
