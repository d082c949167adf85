/*
 * Exercises writeFileAtomically and copyFileAtomically on real files in temporary folders. Each
 * test puts a file in place, then checks its bytes, the permissions or errno where these matter,
 * and a listing of the folder with hidden entries included, since a forgotten temporary file would
 * show up only there. Failures are expected as std::system_error carrying the errno, and a
 * cancelled copy as CancelledError.
 */
#include "TovCore/Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tov {
namespace {

// The mask drops the file type bits that st_mode also carries, so the result compares directly
// with a value such as 0644.
mode_t modeOf(const QString& path) {
  struct stat status {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  return status.st_mode & 07777;
}

// A file that can't be opened reads as empty too, so a comparison with empty content needs the
// folder listing to show that the file exists.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A replaced file keeps its permissions, a new one gets what the umask allows, and neither
// leaves a temporary file beside it.
TEST(AtomicFile, ReplacesInPlaceKeepingPermissionsAndLeavesNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("笔记.md"));
  // The umask belongs to the whole process: 022 makes the mode of a new file predictable, 0666
  // without 022 being 0644, and the earlier mask is put back after the last write that depends on
  // it.
  const mode_t mask = ::umask(022);
  writeFileAtomically(path, "first");
  EXPECT_EQ(modeOf(path), 0644);
  // 0640 is not what a new file would get under this umask, so finding it after the second write
  // shows that the mode was carried over.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  writeFileAtomically(path, "second");
  ::umask(mask);
  EXPECT_EQ(contentOf(path), "second");
  EXPECT_EQ(modeOf(path), 0640);
  writeFileAtomically(path, QByteArray());
  EXPECT_EQ(contentOf(path), QByteArray());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("笔记.md")});
}

TEST(AtomicFile, AFailedWriteThrowsItsErrnoAndLeavesTheFolderAsItWas) {
  QTemporaryDir dir;
  try {
    writeFileAtomically(dir.filePath(QStringLiteral("missing/x.md")), "x");
    ADD_FAILURE() << "the write succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A file larger than one block of the copy replaces another in one step; a cancelled copy
// leaves the earlier file and nothing beside it.
TEST(AtomicFile, CopiesAFileInPlaceOfAnotherOrLeavesItAlone) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source.m4a"));
  QByteArray bytes;
  // 449400 rounds of seven bytes make 3145800 bytes, 72 more than three MiB, so the size is not a
  // whole number of MiB.
  for (int i = 0; i < 3 * (1 << 20) / 7 + 11; ++i)
    bytes += "0123456";
  writeFileAtomically(source, bytes);
  QTemporaryDir other;
  const QString path = other.filePath(QStringLiteral("录音.m4a"));
  writeFileAtomically(path, "earlier");

  CancelToken cancelled;
  // The token is cancelled before the copy starts, so the outcome does not depend on timing.
  cancelled.cancel();
  EXPECT_THROW(copyFileAtomically(source, path, cancelled), CancelledError);
  EXPECT_EQ(contentOf(path), "earlier");
  EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("录音.m4a")});

  copyFileAtomically(source, path);
  EXPECT_EQ(contentOf(path), bytes);
  EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("录音.m4a")});
  try {
    copyFileAtomically(dir.filePath(QStringLiteral("missing.m4a")), path);
    ADD_FAILURE() << "the copy succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  EXPECT_EQ(contentOf(path), bytes);
}

} // namespace
} // namespace tov
