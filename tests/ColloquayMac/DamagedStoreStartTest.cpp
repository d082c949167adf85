// The start over stores as a killed copy, a power cut and a failing disk leave them: what it
// finds, and that a store it finds damaged, its log and its journal keep every byte through
// the start, a try again and a second launch, with a copy of what was there.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/ColloquayMac/DamagedStoreSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "ColloquayMac/Model/StartupError.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace tov {
namespace {

using namespace tov::test;

using DamagedStoreStart = AppModelTest;

// A closed store with meetings, their segments and settings: enough pages that half of them
// are more than a log of a few commits holds.
StoreFiles seededStore() {
  // The folder is deleted when the function returns, so the store goes on as bytes only and each
  // row can damage its own copy.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("colloquay.sqlite"));
  {
    // The inner block ends the database's life before the files are read. The caller needs the
    // commits folded into the file and asserts that no "-wal" is left; otherwise a row without a
    // log would still hold pages in one.
    auto database = AppDatabase::open(path, QStringLiteral("DEVICE-TEST"));
    database->write([](Transaction& tx) {
      for (int meeting = 0; meeting < 20; ++meeting) {
        const QString id = QStringLiteral("M%1").arg(meeting);
        insertMeeting(tx, id, QStringLiteral("周会 %1").arg(meeting));
        insertRecordingAndChunk(tx, id, id + QStringLiteral("-C"));
        // 20 meetings with 10 segments of 200 characters, each 3 bytes in UTF-8, give about
        // 120,000 bytes of text.
        for (int segment = 0; segment < 10; ++segment)
          insertSegment(tx, QStringLiteral("%1-S%2").arg(id).arg(segment), id, id + QStringLiteral("-C"),
                        segment * 1000, QString(200, u'字'));
      }
    });
  }
  return readStoreFiles(path, true);
}

// The root page of `table` in the closed store `files` holds.
std::int64_t rootPage(const StoreFiles& files, const char* table) {
  // Only the main file is written here, so a page still waiting in a log would be missed; the
  // store has to be closed.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("look.sqlite"));
  writeStoreFiles(path, {{QString(), files.value(QString())}});
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Closes the connection at the return, after the statement is finalized, since sqlite3_close
  // refuses while one is open. The folder, declared earlier, goes last.
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closed(db, &sqlite3_close);
  sqlite3_stmt* statement = nullptr;
  const QByteArray sql = "SELECT rootpage FROM sqlite_master WHERE name = '" + QByteArray(table) + "'";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr), SQLITE_OK);
  std::int64_t page = 0;
  // Without a row the page stays 0, which the caller's check for a page above 1 turns into a
  // failure.
  if (sqlite3_step(statement) == SQLITE_ROW)
    page = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return page;
}

// %1 is the store's path and %2 the path of its copy; the whole text is compared, so a change of
// wording in the application has to be made here too.
const QString storeDamaged = QStringLiteral(
    "数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n它的副本保存在 %2。");
// Appended only for a cut or flipped log. %1 is the path of the copy, not of the store.
const QString logCopied = QStringLiteral("\n读不完整的日志文件保存在它旁边：%1-wal。");

// What is done to the store's file itself, independently of what lies beside it.
enum class StoreDamage { none, cutAtPage, cutInsidePage, pageZeroed, headerOverwritten };
enum class LogState { none, whole, cut, flipped, hotJournal, damagedJournal };

struct Row {
  const char* name;
  StoreDamage store;
  LogState log;
};

// Each row puts one pair of file and log on disk, works out the message expected from the bytes it
// wrote, and then starts the application over it. Rows that are sound must open; the others must
// fail three times without a byte changing.
TEST_F(DamagedStoreStart, aDamagedStoreAndItsLogKeepTheirBytesAndTheCopyIsWhatWasThere) {
  const StoreFiles clean = seededStore();
  ASSERT_FALSE(clean.contains(QStringLiteral("-wal")));
  const QByteArray cleanStore = clean.value(QString());
  const qsizetype pageSize = pageSizeOf(cleanStore);
  const std::int64_t pages = cleanStore.size() / pageSize;
  ASSERT_GE(pages, 40) << "too few pages for a cut the log cannot make up for";
  ASSERT_LT(pages, 1024) << "as many pages as the damaged journal restores";
  // A copy of the application killed after its commits, before any checkpoint.
  const StoreFiles killed = killedCopy(clean, "log", "committed");
  const QByteArray wholeLog = killed.value(QStringLiteral("-wal"));
  // The second frame is the one cut or flipped below, so there must be one before it that still
  // reads and one after it.
  ASSERT_GE(wholeFrames(wholeLog, cleanStore), 3) << wholeLog.size();
  ASSERT_EQ(killed.value(QString()), cleanStore) << "the killed copy wrote into the file";
  // And one killed in the middle of a write in rollback-journal mode.
  const StoreFiles spilled = killedCopy(clean, "journal", "spilled");
  ASSERT_GT(spilled.value(QStringLiteral("-journal")).size(), 0);
  // A page no write of the killed copies changed: the log does not make up for it.
  const std::int64_t zeroed = rootPage(clean, "meeting");
  // Page 1 carries the file header and the schema; zeroing it would be a header damage, not the
  // loss of one page inside the file.
  ASSERT_GT(zeroed, 1);
  ASSERT_FALSE(pagesInLog(wholeLog, cleanStore).contains(std::uint32_t(zeroed)));

  const Row rows[] = {
      {"a killed copy's log", StoreDamage::none, LogState::whole},
      {"a cut log", StoreDamage::none, LogState::cut},
      {"a flipped log", StoreDamage::none, LogState::flipped},
      {"a killed write's hot journal", StoreDamage::none, LogState::hotJournal},
      {"a killed write's hot journal, its header's page count overwritten", StoreDamage::none,
       LogState::damagedJournal},
      {"cut at a page", StoreDamage::cutAtPage, LogState::none},
      {"cut at a page, a killed copy's log", StoreDamage::cutAtPage, LogState::whole},
      {"cut at a page, a cut log", StoreDamage::cutAtPage, LogState::cut},
      {"cut at a page, a flipped log", StoreDamage::cutAtPage, LogState::flipped},
      {"cut inside a page", StoreDamage::cutInsidePage, LogState::none},
      {"cut inside a page, a killed copy's log", StoreDamage::cutInsidePage, LogState::whole},
      {"cut inside a page, a cut log", StoreDamage::cutInsidePage, LogState::cut},
      {"cut inside a page, a flipped log", StoreDamage::cutInsidePage, LogState::flipped},
      {"a page zeroed", StoreDamage::pageZeroed, LogState::none},
      {"a page zeroed, a killed copy's log", StoreDamage::pageZeroed, LogState::whole},
      {"a page zeroed, a cut log", StoreDamage::pageZeroed, LogState::cut},
      {"a page zeroed, a flipped log", StoreDamage::pageZeroed, LogState::flipped},
      {"a page zeroed, a killed write's hot journal", StoreDamage::pageZeroed, LogState::hotJournal},
      {"the header overwritten", StoreDamage::headerOverwritten, LogState::none},
      {"the header overwritten, a killed copy's log", StoreDamage::headerOverwritten, LogState::whole},
      {"the header overwritten, a cut log", StoreDamage::headerOverwritten, LogState::cut},
      {"the header overwritten, a flipped log", StoreDamage::headerOverwritten, LogState::flipped},
  };
  // The log cut inside its second frame; one byte of the second frame's page flipped.
  const qsizetype frame = frameBytes(cleanStore);
  // With pages of 4096 bytes a frame is 4120, so 32 + 4120 + 2060 = 6212 bytes remain: one whole
  // frame and half of the second.
  QByteArray cutLog = wholeLog.left(32 + frame + frame / 2);
  QByteArray flippedLog = wholeLog;
  // Past the log's header, the first frame and the second frame's own header, 500 bytes into its
  // page. The flip changes one bit and no length, so only the checksum can tell.
  flippedLog[32 + frame + 24 + 500] = char(flippedLog.at(32 + frame + 24 + 500) ^ 0x10);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreFiles files;
    switch (row.log) {
    case LogState::none:
      files = clean;
      break;
    case LogState::whole:
      files = killed;
      break;
    case LogState::cut:
      files = killed;
      files[QStringLiteral("-wal")] = cutLog;
      break;
    case LogState::flipped:
      files = killed;
      files[QStringLiteral("-wal")] = flippedLog;
      break;
    case LogState::hotJournal:
      files = spilled;
      break;
    case LogState::damagedJournal:
      files = spilled;
      // The store's length before the write, which the rollback restores, at 16.
      files[QStringLiteral("-journal")].replace(16, 4, QByteArray::fromHex("00000400"));
      break;
    }
    // A reference into `files`: the damage below goes into what is written to disk, while `clean`,
    // `killed` and `spilled` keep their bytes for the next row.
    QByteArray& store = files[QString()];
    switch (row.store) {
    case StoreDamage::none:
      break;
    case StoreDamage::cutAtPage:
      // Divided before it is multiplied, so the cut falls on a page's edge: of 41 pages 20 stay.
      store.truncate(pages / 2 * pageSize);
      break;
    case StoreDamage::cutInsidePage:
      // Five and a half pages go: of 60 pages 54 and a half stay, and the message names page 55.
      store.chop(5 * pageSize + pageSize / 2);
      break;
    case StoreDamage::pageZeroed:
      // SQLite counts pages from 1, so page n starts at (n - 1) * pageSize.
      store.replace((zeroed - 1) * pageSize, pageSize, QByteArray(pageSize, '\0'));
      break;
    case StoreDamage::headerOverwritten:
      // The first 100 bytes are SQLite's file header. `pageSize` was read from the clean store, so
      // it still holds here.
      store.replace(0, 100, QByteArray(100, 'x'));
      break;
    }

    // What the page says it found.
    const QString log = databasePath() + QStringLiteral("-wal");
    const QByteArray& logBytes = files.value(QStringLiteral("-wal"));
    QStringList found;
    // A flipped log has all its frames in length, but only the first comes before the bad
    // checksum. With no log the bytes are empty and (0 - 32) / frame rounds towards zero, which
    // gives 0 frames.
    const qsizetype readFrames = row.log == LogState::flipped ? 1 : wholeFrames(logBytes, cleanStore);
    // Stays 0 too when none of the readable frames ends a commit, as can be when a commit's last
    // frame lies behind the damage; the message then falls back on the header's count.
    const std::int64_t countedByLog =
        row.log == LogState::none || row.log == LogState::hotJournal || row.log == LogState::damagedJournal
            ? 0
            : pagesAtLastCommit(logBytes, cleanStore, readFrames);
    switch (row.store) {
    case StoreDamage::none:
      break;
    case StoreDamage::pageZeroed:
      // SQLite's words, from its check of every page (a damaged log is told first).
      if (row.log != LogState::cut && row.log != LogState::flipped)
        found << QStringLiteral("database disk image is malformed");
      break;
    case StoreDamage::cutAtPage:
      // Either branch fills %1, with the log's count or the header's, and the shared .arg(pages /
      // 2) then fills %2. A store of 60 pages without a log reads as 60 recorded, 30 there.
      found << (countedByLog > 0 ? QStringLiteral("日志记录了 %1 页，文件只有 %2 页，其余的页日志中也没有。").arg(countedByLog)
                                 : QStringLiteral("文件头记录了 %1 页，文件只有 %2 页。").arg(pages))
                   .arg(pages / 2);
      break;
    case StoreDamage::cutInsidePage:
      found << QStringLiteral("文件在第 %1 页中途结束：它长 %2 字节，每页 %3 字节。")
                   .arg(store.size() / pageSize + 1)
                   .arg(store.size())
                   .arg(pageSize);
      break;
    case StoreDamage::headerOverwritten:
      // Without a log the words are SQLite's own; with one beside the file, the application's own
      // sentence is expected.
      found << (row.log == LogState::none ? QStringLiteral("file is not a database")
                                          : QStringLiteral("文件的开头不是数据库文件的文件头。"));
      break;
    }
    // The order of these appends matters: the lines are joined and compared as one text, the
    // store's finding first, then the journal's or the log's.
    if (row.log == LogState::damagedJournal)
      found << QStringLiteral("日志文件 %1-journal 回滚后，文件有 1024 页，而文件头记录了 %2 页。")
                   .arg(databasePath())
                   .arg(pages);
    const bool logDamaged = row.log == LogState::cut || row.log == LogState::flipped;
    if (row.log == LogState::cut)
      found << QStringLiteral("日志文件 %1 在第 %2 帧中途结束：它长 %3 字节，每帧 %4 字节。")
                   .arg(log)
                   .arg(wholeFrames(cutLog, cleanStore) + 1)
                   .arg(cutLog.size())
                   .arg(frame);
    if (row.log == LogState::flipped)
      found << QStringLiteral("日志文件 %1 的第 2 帧（共 %2 帧）与它的校验和不符，从它起的提交读不出来。")
                   .arg(log)
                   .arg(wholeFrames(flippedLog, cleanStore));
    // A damaged log or journal is enough to refuse the start, even over a file that is whole. A
    // hot journal alone is not: SQLite rolls it back.
    const bool opens = row.store == StoreDamage::none && !logDamaged && row.log != LogState::damagedJournal;

    // Clears the last row's store and its "damaged" folder, so a copy found later was made by this
    // row.
    QDir(rootDirectory()).removeRecursively();
    // A fatal failure inside the helper only leaves the helper; without this wrapper the row would
    // go on over half-written files.
    ASSERT_NO_FATAL_FAILURE(writeStoreFiles(databasePath(), files));
    // Taken before the first start and never refreshed, so all three attempts are measured against
    // the same bytes.
    const StoreFiles before = readStoreFiles(databasePath());

    if (opens) {
      // Sound: the killed copy's commits are read back, the killed write is rolled back.
      EXPECT_EQ(database().read([](Transaction& tx) {
        // The killed copy committed three such settings to its log. The rolled-back write must
        // leave none.
        return scalar(tx, "SELECT COUNT(*) FROM appSetting WHERE key LIKE 'child.%'");
      }), row.log == LogState::whole ? 3 : 0);
      EXPECT_EQ(database().fetchMeetings().size(), 20);
      releaseEnvironment();
      EXPECT_FALSE(QFileInfo::exists(rootDirectory() + QStringLiteral("/damaged")));
      continue;
    }
    // Nothing is reset between the attempts: the second and third meet the copy the first one
    // made.
    for (const char* attempt : {"the start", "a try again", "a second launch"}) {
      SCOPED_TRACE(attempt);
      try {
        (void)AppEnvironment::make();
        ADD_FAILURE() << "a damaged store opened";
        releaseEnvironment();
      } catch (const StartupError& error) {
        // An exception of another type is not caught here and fails the test.
        EXPECT_EQ(error.problem(), StartupError::Problem::storeDamaged) << error.what();
        QStringList copies = QDir(rootDirectory() + QStringLiteral("/damaged")).entryList(QDir::Files);
        // The copy's companions have its name plus a suffix, so after sorting the store's own copy
        // comes first.
        copies.sort();
        ASSERT_FALSE(copies.isEmpty());
        const QString copy = rootDirectory() + QStringLiteral("/damaged/") + copies.first();
        QString explanation = storeDamaged.arg(databasePath(), copy);
        if (logDamaged)
          explanation += logCopied.arg(copy);
        EXPECT_EQ(error.description(), explanation);
        EXPECT_EQ(error.detail(), found.join(u'\n'));
        // The copy is what was there: the file, its log and its journal, byte for byte.
        StoreFiles copied = readStoreFiles(copy);
        StoreFiles expected = before;
        // An empty log or journal is not expected in the copy. The store's file, under the empty
        // key, is expected whatever its length.
        expected.removeIf([](const auto& file) { return !file.key().isEmpty() && file.value().isEmpty(); });
        EXPECT_EQ(copied, expected);
        // Counts every file in the folder, so a second copy made by a later attempt, or a "-shm",
        // which readStoreFiles leaves out, would show.
        EXPECT_EQ(copies.size(), expected.size()) << copies.join(u' ').toStdString();
      }
      // Outside the catch, so the bytes are compared after an attempt that opened the store as
      // well.
      EXPECT_EQ(readStoreFiles(databasePath()), before);
    }
  }
}

} // namespace
} // namespace tov
