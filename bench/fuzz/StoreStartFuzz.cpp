// Damages a store, its log and a killed write's journal at random and starts through the
// start-up check and the store, failing on any write into a file found damaged: a refused
// start must leave the store, its log and its journal byte for byte as they were (and its
// copy in "damaged" must be what was there), and once the store itself reports its file
// damaged nothing more may change in the file or its log, its closing included.
//
// The input: its first byte picks the starting point (bit 0: with the log of commits no
// checkpoint copied back; bit 1: with a write cut short in rollback-journal mode, its pages
// spilled into the file and its hot journal beside it); then groups of 8 bytes, each one
// damage: the file it hits (store, log, journal), what it does (flip a byte, zero a page,
// cut the file, overwrite 8 bytes with the group's own), and where.
#include "ColloquayMac/Model/StartupCheck.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingDraft.h"
#include "TovStore/Sql/DatabaseError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

using namespace tov;

using Files = QMap<QString, QByteArray>;  // by suffix: "", "-wal", "-journal"
const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-journal")};

Files readFiles(const QString& store) {
  Files files;
  for (const QString& suffix : suffixes) {
    QFile file(store + suffix);
    if (file.open(QIODevice::ReadOnly))
      files.insert(suffix, file.readAll());
  }
  return files;
}

void writeFiles(const QString& store, const Files& files) {
  for (const QString& suffix : suffixes) {
    QFile::remove(store + suffix);
    QFile::remove(store + QStringLiteral("-shm"));
    if (!files.contains(suffix))
      continue;
    QFile file(store + suffix);
    if (!file.open(QIODevice::WriteOnly) || file.write(files.value(suffix)) != files.value(suffix).size())
      std::abort();
  }
}

[[noreturn]] void found(const char* what) {
  std::fprintf(stderr, "StoreStartFuzz: %s\n", what);
  std::abort();
}

void run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    found(sqlite3_errmsg(db));
}

// The starting points: a closed store; the same with commits in its log; and the same in
// rollback-journal mode in the middle of a write whose pages spilled into the file.
struct Seeds {
  Files clean;
  Files withLog;
  Files withJournal;
};

const Seeds& seeds() {
  static const Seeds made = [] {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("seed.sqlite"));
    {
      auto database = AppDatabase::open(path, QStringLiteral("DEVICE-FUZZ"));
      for (int meeting = 0; meeting < 6; ++meeting)
        (void)database->createMeeting({.title = QStringLiteral("周会 %1").arg(meeting),
                                       .providerConfigID = QStringLiteral("CONFIG"),
                                       .projectID = QStringLiteral("project-uncategorized")},
                                      QDateTime::currentDateTimeUtc());
    }
    Seeds seeds;
    seeds.clean = readFiles(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
      found("the seed does not open");
    // As a copy the end of its process cut short leaves it: commits in the log, not copied.
    run(db, "PRAGMA journal_mode = WAL");
    sqlite3_wal_autocheckpoint(db, 0);
    for (int commit = 0; commit < 3; ++commit)
      run(db, "INSERT INTO appSetting (key, value, updatedAt) VALUES "
              "(hex(randomblob(8)), hex(randomblob(1500)), '2025-03-07 09:05:03.250')");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    seeds.withLog = readFiles(path);
    writeFiles(path, seeds.clean);
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
      found("the seed does not open");
    run(db, "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 4; BEGIN");
    for (int row = 0; row < 30; ++row)
      run(db, "INSERT INTO appSetting (key, value, updatedAt) VALUES "
              "(hex(randomblob(8)), hex(randomblob(2000)), '2025-03-07 09:05:03.250')");
    // Read while the write is open: what the end of its process would leave.
    seeds.withJournal = readFiles(path);
    run(db, "ROLLBACK");
    sqlite3_close(db);
    if (!seeds.withJournal.contains(QStringLiteral("-journal")))
      found("the write spilled nothing");
    return seeds;
  }();
  return made;
}

// One damage of the input's group `g` to `files`.
void damage(Files& files, const std::uint8_t* g) {
  const QString& suffix = suffixes[g[0] % 3];
  if (!files.contains(suffix))
    return;
  QByteArray& bytes = files[suffix];
  if (bytes.isEmpty())
    return;
  const std::uint32_t at = std::uint32_t(g[2]) | std::uint32_t(g[3]) << 8 | std::uint32_t(g[4]) << 16;
  const qsizetype where = qsizetype(at % std::uint32_t(bytes.size()));
  switch (g[1] % 4) {
  case 0:  // a flipped byte
    bytes[where] = char(bytes.at(where) ^ (g[5] | 1));
    break;
  case 1: {  // a page zeroed (of the store's 4096-byte pages)
    const qsizetype page = where / 4096 * 4096;
    bytes.replace(page, std::min<qsizetype>(4096, bytes.size() - page), QByteArray(std::min<qsizetype>(4096, bytes.size() - page), '\0'));
    break;
  }
  case 2:  // cut there
    bytes.truncate(where);
    break;
  case 3:  // overwritten with the group's bytes
    for (int i = 0; i < 3 && where + i < bytes.size(); ++i)
      bytes[where + i] = char(g[5 + i]);
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  // Every input's damage would be told; it would fill the output and slow the run.
  QLoggingCategory::setFilterRules(QStringLiteral("colloquay.*=false"));
  (void)seeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  static QTemporaryDir home;
  const QString dataFolder = home.filePath(QStringLiteral("Colloquay"));
  const QString store = dataFolder + QStringLiteral("/colloquay.sqlite");
  QDir(dataFolder).removeRecursively();
  if (!QDir().mkpath(dataFolder))
    std::abort();
  Files files = (data[0] & 2) ? seeds().withJournal : (data[0] & 1) ? seeds().withLog : seeds().clean;
  for (std::size_t at = 1; at + 8 <= size && at < 1 + 8 * 8; at += 8)
    damage(files, data + at);
  writeFiles(store, files);
  const Files before = readFiles(store);

  try {
    StartupCheck::checkStore(store, dataFolder);
  } catch (const StartupError& error) {
    if (readFiles(store) != before)
      found("the start-up check wrote into a store it refused");
    if (error.problem() == StartupError::Problem::storeDamaged) {
      const QStringList copies = QDir(dataFolder + QStringLiteral("/damaged"))
                                     .entryList({QStringLiteral("*.sqlite")}, QDir::Files);
      if (copies.size() != 1)
        found("no copy of a damaged store");
      Files copied = readFiles(dataFolder + QStringLiteral("/damaged/") + copies.first());
      Files expected = before;
      expected.removeIf([](const auto& file) { return !file.key().isEmpty() && file.value().isEmpty(); });
      if (copied != expected)
        found("the copy of a damaged store is not what was there");
    }
    return 0;
  }

  // Found sound: the store opens it as the start does. What lies there once it reports the
  // file damaged must stay.
  const Files opened = readFiles(store);
  std::mutex latchedMutex;
  std::optional<Files> latched;
  std::atomic<bool> damagedAtOpen = false;
  try {
    const auto database = AppDatabase::open(store, QStringLiteral("DEVICE-FUZZ"));
    database->onDamage([&](const QString&) {
      std::lock_guard lock(latchedMutex);
      latched = readFiles(store);
    });
    try {
      (void)database->recoverInterruptedWork(QDateTime::currentDateTimeUtc());
      (void)database->fetchMeetings();
      (void)database->fetchAllMeetingIDs();
    } catch (const std::exception&) {
    }
  } catch (const DatabaseError& error) {
    damagedAtOpen = error.kind() == DatabaseError::Kind::damaged;
  } catch (const std::exception&) {
  }
  if (damagedAtOpen && opened.value(QString()).size() >= 100 && opened.value(QString()).at(18) == 2 &&
      readFiles(store) != opened)
    found("opening a store that reported its file damaged wrote into it");
  std::lock_guard lock(latchedMutex);
  if (latched && readFiles(store) != *latched)
    found("the store wrote into its file after it reported it damaged");
  return 0;
}
