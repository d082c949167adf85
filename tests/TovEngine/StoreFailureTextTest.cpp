#include "TovEngine/StoreFailureText.h"
#include "TovStore/Sql/DatabaseError.h"

#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace tov {
namespace {

QString textOf(const DatabaseError& error, const QString& folder) {
  return storeFailureText(std::make_exception_ptr(error), folder);
}

// What SQLite says of the store while the application runs, in the user's words: the store's
// own state by its code, and where it could not read or write its files, what the data
// folder refuses (here a real folder made read-only or filled up); never SQLite's English.
TEST(StoreFailureText, SaysInChineseWhatTheStoreOrItsFolderRefuses) {
  QTemporaryDir home;
  const QString folder = home.filePath(QStringLiteral("Colloquay"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const DatabaseError ioError(SQLITE_IOERR_WRITE, QStringLiteral("disk I/O error"));
  const DatabaseError readOnly(SQLITE_READONLY, QStringLiteral("attempt to write a readonly database"));
  const DatabaseError full(SQLITE_FULL, QStringLiteral("database or disk is full"));

  struct Case {
    const char* name;
    DatabaseError error;
    QString text;
  };
  const Case writable[] = {
      {"an I/O error", ioError, QStringLiteral("读写数据库文件时出错")},
      {"a read-only file", readOnly, QStringLiteral("数据库文件是只读的")},
      {"full", full, QStringLiteral("数据文件夹 %1 所在的磁盘已满").arg(folder)},
      {"damaged", DatabaseError(SQLITE_CORRUPT, QStringLiteral("database disk image is malformed")),
       QStringLiteral("数据库文件已损坏")},
      {"not a database", DatabaseError(SQLITE_NOTADB, QStringLiteral("file is not a database")),
       QStringLiteral("数据库文件已损坏")},
      {"held", DatabaseError(SQLITE_BUSY, QStringLiteral("database is locked")),
       QStringLiteral("数据库正被另一个程序占用")},
      {"anything else", DatabaseError(SQLITE_CONSTRAINT_CHECK, QStringLiteral("CHECK constraint failed")),
       QStringLiteral("数据库出错")},
  };
  for (const Case& c : writable) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(c.error, folder), c.text);
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

  {
    test::ReadOnlyBinding binding;
    if (!binding.bind(folder))
      GTEST_SKIP() << "making a folder read-only where it stands needs root";
    const QString expected = QStringLiteral("数据文件夹 %1 所在的磁盘是只读的").arg(folder);
    for (const DatabaseError& error : {ioError, readOnly, full})
      EXPECT_EQ(textOf(error, folder), expected) << error.description().toStdString();
  }
  {
    test::SmallDisk disk;
    ASSERT_TRUE(disk.mount(folder, "size=64k"));
    ASSERT_TRUE(test::SmallDisk::fill(folder));
    const QString expected = QStringLiteral("数据文件夹 %1 所在的磁盘已满").arg(folder);
    for (const DatabaseError& error : {ioError, readOnly, full})
      EXPECT_EQ(textOf(error, folder), expected) << error.description().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
  }
  // Not a store's failure: as it describes itself.
  EXPECT_EQ(storeFailureText(std::make_exception_ptr(std::runtime_error("plain")), folder),
            QStringLiteral("plain"));
}

} // namespace
} // namespace tov
