// The composition root over a temporary home: the data folder, the device identifier, the
// migrated database and what an unclean exit left behind.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/SmallDisk.h"

#include "ColloquayMac/Model/StartupError.h"
#include "TovEngine/AudioExporter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace tov {
namespace {

using namespace tov::test;

using AppEnvironmentTest = AppModelTest;

TEST_F(AppEnvironmentTest, firstStartMakesThePrivateFolderAndOneDeviceIdentifier) {
  ASSERT_FALSE(QFileInfo::exists(rootDirectory()));
  (void)environment();
  const QFileInfo root(rootDirectory());
  ASSERT_TRUE(root.isDir());
  EXPECT_EQ(root.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
  EXPECT_TRUE(QFileInfo::exists(databasePath()));
  EXPECT_EQ(environment().rootDirectory(), rootDirectory());

  const QString deviceID = QSettings().value(QStringLiteral("Colloquay.deviceID")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\z"))
                  .match(deviceID)
                  .hasMatch())
      << deviceID.toStdString();
  EXPECT_EQ(database().deviceID(), deviceID);

  // The next start reads the same identifier.
  m_environment.reset();
  EXPECT_EQ(environment().engine->database()->deviceID(), deviceID);
}

TEST_F(AppEnvironmentTest, aStoredDeviceIdentifierIsUsedAsItIs) {
  QSettings().setValue(QStringLiteral("Colloquay.deviceID"), QStringLiteral("my-mac"));
  EXPECT_EQ(database().deviceID(), QStringLiteral("my-mac"));
}

// A crash during a recording: the meeting was recording and a chunk was being transcribed.
// Deleted meetings and the chunks of deleted meetings stay as they were; a leftover import
// staging folder is gone.
TEST_F(AppEnvironmentTest, workLeftByAnUncleanExitIsInterruptedAndPending) {
  {
    std::shared_ptr<AppDatabase> before = AppDatabase::open(databasePath(), QStringLiteral("DEVICE-TEST"));
    const StartedMeeting live = startMeeting(*before, instant(0));
    const AudioChunkRecord chunk = addChunk(*before, live, 0, 0);
    const StartedMeeting gone = startMeeting(*before, instant(1));
    const AudioChunkRecord goneChunk = addChunk(*before, gone, 0, 0);
    before->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'transcribing'"));
      tx.execute(QStringLiteral("UPDATE meeting SET deletedAt = ? WHERE id = ?"), someInstant, gone.id());
    });
    ASSERT_TRUE(QDir(rootDirectory()).mkpath(QStringLiteral("imports/STAGE/meetings")));
    QFile leftover(rootDirectory() + QStringLiteral("/imports/STAGE/a.wav"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  }

  const QList<MeetingRecord> meetings = database().fetchMeetings();
  ASSERT_EQ(meetings.size(), 1);
  EXPECT_EQ(meetings.front().status, MeetingStatus::interrupted);
  const auto statuses = database().read([](Transaction& tx) {
    return scalarText(tx, QStringLiteral("SELECT group_concat(s, ' ') FROM (SELECT m.status || ':' || "
                                         "c.status AS s FROM audioChunk c JOIN meeting m ON "
                                         "m.id = c.meetingID ORDER BY m.startedAt)"));
  });
  EXPECT_EQ(statuses, QStringLiteral("interrupted:pending recording:transcribing"));
  EXPECT_FALSE(QFileInfo::exists(rootDirectory() + QStringLiteral("/imports")));
}

// An audio export that the end of the process cut short left its half-encoded file in the
// data folder's private folder; the next start removes it.
TEST_F(AppEnvironmentTest, theNextStartRemovesWhatAnExportCutShortLeft) {
  const QString folder = AudioExporter::temporaryFolder(rootDirectory());
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile leftover(folder + QStringLiteral("/export-0C1E3B44-52A5-4E53-9E0A-B39EC4E5C0B8.m4a"));
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.close();
  (void)environment();
  EXPECT_FALSE(leftover.exists());
}

// A start ended while it checked a store on a copy left the copy in the data folder; the
// next start removes it, and nothing a link there points to.
TEST_F(AppEnvironmentTest, theNextStartRemovesWhatAStoreCheckCutShortLeft) {
  const QString leftover = rootDirectory() + QStringLiteral("/.store-check-Ab12Cd");
  ASSERT_TRUE(QDir().mkpath(leftover));
  QFile copy(leftover + QStringLiteral("/colloquay.sqlite"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  ASSERT_EQ(copy.write(QByteArray(8192, 'x')), 8192);
  copy.close();
  const QString elsewhere = QDir(rootDirectory()).filePath(QStringLiteral("../elsewhere"));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  QFile kept(elsewhere + QStringLiteral("/kept"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.close();
  ASSERT_TRUE(QFile::link(elsewhere, rootDirectory() + QStringLiteral("/.store-check-link")));

  (void)environment();
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_TRUE(kept.exists());
}

// A store with a journal beside it is checked on a copy; where the data folder has no room
// for that copy, the start says so in Chinese, and leaves no part of the copy behind.
TEST_F(AppEnvironmentTest, aStoreWhoseCheckCannotCopyItSaysWhyInChinese) {
  test::SmallDisk disk;
  if (!disk.mount(rootDirectory(), "size=2m,mode=0700"))
    GTEST_SKIP() << "mounting a small file system needs root";
  AppDatabase::open(databasePath(), QStringLiteral("D"))->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TABLE filler (text TEXT)"));
    for (int row = 0; row < 50; ++row)
      tx.execute(QStringLiteral("INSERT INTO filler (text) VALUES (?)"), QString(400, u'字'));
  });
  QFile journal(databasePath() + QStringLiteral("-journal"));
  ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
  ASSERT_EQ(journal.write(QByteArray(512, 'j')), 512);
  journal.close();
  // Room for a page, which the folder's own check writes, not for the store.
  ASSERT_TRUE(test::SmallDisk::fill(rootDirectory(), 2));
  ASSERT_GT(QFileInfo(databasePath()).size(), 2 * 4096);

  try {
    (void)AppEnvironment::make();
    ADD_FAILURE() << "the start went on without its check";
  } catch (const StartupError& error) {
    EXPECT_EQ(error.problem(), StartupError::Problem::storeUnusable) << error.what();
    EXPECT_EQ(error.description(), QStringLiteral("无法打开数据库文件 %1。").arg(databasePath()));
    EXPECT_EQ(error.detail(), QStringLiteral("磁盘空间不足"));
  }
  EXPECT_EQ(QDir(rootDirectory()).entryList({QStringLiteral(".store-check-*")}, QDir::AllEntries | QDir::Hidden),
            QStringList());
}

// Nothing to remove is no error either.
TEST_F(AppEnvironmentTest, startsWithoutAStagingFolder) {
  EXPECT_NO_THROW((void)environment());
  EXPECT_FALSE(QFileInfo::exists(rootDirectory() + QStringLiteral("/imports")));
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A store whose file is damaged ends the start with a StartupError that says so, before
// anything is written into it: not a byte of it changes, no log is begun beside it, and a
// copy of it is kept in the data folder.
TEST_F(AppEnvironmentTest, aDamagedStoreEndsTheStartBeforeAnythingWritesIntoIt) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    QString detail;
  };
  const auto aStore = [this] { (void)AppDatabase::open(databasePath(), QStringLiteral("D")); };
  const Case cases[] = {
      {"no database at all",
       [this] {
         ASSERT_TRUE(QDir().mkpath(rootDirectory()));
         QFile garbage(databasePath());
         ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
         garbage.write(QByteArray(8192, 'x'));
       },
       QStringLiteral("file is not a database")},
      {"a whole page short",
       [&] {
         aStore();
         QFile store(databasePath());
         const qint64 pages = store.size() / 4096;
         ASSERT_TRUE(store.resize(store.size() - 4096));
         ASSERT_EQ(pages * 4096, store.size() + 4096) << "pages of 4 KB";
       },
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(rootDirectory()).removeRecursively();
    c.damage();
    const QByteArray before = fileBytes(databasePath());
    try {
      (void)AppEnvironment::make();
      ADD_FAILURE() << "a damaged store opened";
    } catch (const StartupError& error) {
      EXPECT_EQ(error.problem(), StartupError::Problem::storeDamaged);
      if (!c.detail.isEmpty()) {
        EXPECT_EQ(error.detail(), c.detail);
      } else {
        EXPECT_TRUE(error.detail().startsWith(QStringLiteral("文件头记录了"))) << error.what();
      }
      EXPECT_TRUE(error.description().startsWith(QStringLiteral("数据库文件 %1 已损坏。").arg(databasePath())))
          << error.what();
    }
    EXPECT_EQ(fileBytes(databasePath()), before);
    EXPECT_FALSE(QFileInfo::exists(databasePath() + QStringLiteral("-wal")));
    const QStringList copies = QDir(rootDirectory() + QStringLiteral("/damaged")).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(fileBytes(rootDirectory() + QStringLiteral("/damaged/") + copies.first()), before);
  }
}

// What stands in the store's place and no database can be, and a damaged store whose copy
// cannot be made: the start says why in Chinese, naming the file or folder, with no words
// of Qt's or SQLite's inside its sentence.
TEST_F(AppEnvironmentTest, aStoreThatCannotBeOpenedOrCopiedSaysWhyInChinese) {
  const auto explanation = [&] {
    try {
      (void)AppEnvironment::make();
    } catch (const StartupError& error) {
      return error.description();
    }
    return QStringLiteral("(started)");
  };
  {
    SCOPED_TRACE("a folder at the store's path");
    ASSERT_TRUE(QDir().mkpath(databasePath() + QStringLiteral("/inside")));
    EXPECT_EQ(explanation(),
              QStringLiteral("无法打开数据库文件 %1：那里是一个文件夹，不是文件。请把它移走或改名，然后重新打开 Colloquay。")
                  .arg(databasePath()));
    QDir(rootDirectory()).removeRecursively();
  }
  const auto garbageStore = [&] {
    ASSERT_TRUE(QDir().mkpath(rootDirectory()));
    QFile garbage(databasePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
  };
  const QString copies = rootDirectory() + QStringLiteral("/damaged");
  const auto damaged = [&](const QString& reason) {
    return QStringLiteral("数据库文件 %1 已损坏。\nColloquay 不会再向它写入任何内容，文件保持原样。\n"
                          "未能在 %2 中为它另存副本：%3。")
        .arg(databasePath(), copies, reason);
  };
  {
    SCOPED_TRACE("a file where the copies' folder goes");
    ASSERT_NO_FATAL_FAILURE(garbageStore());
    QFile blocker(copies);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(explanation(), damaged(QStringLiteral("路径中有一项是文件，不是文件夹")));
    QDir(rootDirectory()).removeRecursively();
  }
  {
    SCOPED_TRACE("a read-only copies' folder");
    ASSERT_NO_FATAL_FAILURE(garbageStore());
    ASSERT_TRUE(QDir().mkpath(copies));
    test::ReadOnlyBinding binding;
    if (!binding.bind(copies))
      GTEST_SKIP() << "making a folder read-only where it stands needs root";
    EXPECT_EQ(explanation(), damaged(QStringLiteral("磁盘是只读的")));
  }
}

// A store another connection writes into for a moment, as a checkpoint or a commit does, is
// not one another program holds: the start waits the moment out.
TEST_F(AppEnvironmentTest, aStoreLockedForAMomentIsWaitedFor) {
  (void)environment();
  m_environment.reset();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closed(other, &sqlite3_close);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread letGo([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  });
  try {
    (void)environment();
  } catch (const StartupError& error) {
    ADD_FAILURE() << error.description().toStdString();
  }
  letGo.join();
}

// A regular file where the data folder should go: the start fails before any database.
TEST_F(AppEnvironmentTest, aSupportFolderThatCannotBeMadeEndsTheStartFirst) {
  const QString blocker = m_home.path() + QStringLiteral("/blocker");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  try {
    (void)AppEnvironment::make({.supportFolder = blocker + QStringLiteral("/support"), .credentials = {}});
    FAIL() << "started inside a file";
  } catch (const StartupError& error) {
    EXPECT_EQ(error.problem(), StartupError::Problem::dataFolderNotMade);
    EXPECT_EQ(error.description(),
              QStringLiteral("无法创建数据文件夹 %1/support/Colloquay。").arg(blocker));
    EXPECT_EQ(error.detail(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  }
  EXPECT_FALSE(QFileInfo::exists(rootDirectory()));
}

} // namespace
} // namespace tov
