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

mode_t modeOf(const QString& path) {
  struct stat status {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  return status.st_mode & 07777;
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A replaced file keeps its permissions, a new one gets what the umask allows, and neither
// leaves a temporary file beside it.
TEST(AtomicFile, ReplacesInPlaceKeepingPermissionsAndLeavesNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("笔记.md"));
  const mode_t mask = ::umask(022);
  writeFileAtomically(path, "first");
  EXPECT_EQ(modeOf(path), 0644);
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

} // namespace
} // namespace tov
