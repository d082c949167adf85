/*
 * Checks when a stored default export folder may be used, when it merely resolves to nothing, and
 * when it is to be forgotten. The folder's state decides: a trashed folder or a plain file in its
 * place is forgotten, a missing one is kept. Resolving never clears the setting in these tests, so
 * each looks at the stored value or at forgetsDefaultExportFolder separately.
 */
#include "ColloquayMac/Model/ExportFolderAccess.h"

#include "ExportTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

class ExportFolderAccessTest : public testing::Test {
protected:
  // Declared before the settings, whose file lies in it: it is made first and removed last.
  QTemporaryDir m_dir;
  QSettings m_settings{m_dir.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat};
};

TEST_F(ExportFolderAccessTest, NothingStoredGivesNothingAndWritesNothing) {
  EXPECT_FALSE(resolveExportFolderBookmark(m_settings));
  EXPECT_TRUE(m_settings.allKeys().isEmpty());
}

TEST(ExportFolderTrash, KnowsTheFreedesktopTrashFolders) {
  test::TemporaryHome home;
  // The home trash is known by its exact place under the data folder, hence the temporary home; on
  // other volumes the folder's name decides.
  const QString homeTrash = home.dataHome() + QStringLiteral("/Trash");
  struct Case {
    QString path;
    bool inTrash;
  };
  // The false cases are near misses: a longer name, a suffix that is no user number, and a sibling
  // that only begins with "Trash".
  const Case cases[] = {
      {QStringLiteral("/media/disk/.Trash"), true},
      {QStringLiteral("/media/disk/.Trash/1000/files/导出"), true},
      {QStringLiteral("/media/disk/.Trash-1000/files/导出"), true},
      {homeTrash, true},
      {homeTrash + QStringLiteral("/files/导出"), true},
      {QStringLiteral("/media/disk/.Trashcan/导出"), false},
      {QStringLiteral("/media/disk/.Trash-x/导出"), false},
      {home.dataHome() + QStringLiteral("/Trashy"), false},
      {QStringLiteral("/home/u/文档/导出"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(isInTrashFolder(c.path), c.inTrash);
  }
}

TEST_F(ExportFolderAccessTest, AFolderInTheTrashResolvesToNothingAndStaysStored) {
  // The folder really exists, so only its place in a trash folder can make it resolve to nothing.
  const QString trashed = m_dir.path() + QStringLiteral("/.Trash-0/files/导出");
  ASSERT_TRUE(QDir().mkpath(trashed));
  m_settings.setValue(exportFolderKey(), trashed);
  EXPECT_FALSE(resolveExportFolderBookmark(m_settings));
  EXPECT_EQ(m_settings.value(exportFolderKey()).toString(), trashed);
  EXPECT_TRUE(forgetsDefaultExportFolder(exportFolderState(trashed)));
}

// Fault mended: a default folder on a volume that is not mounted right now was taken for
// gone and forgotten at the first failure. It resolves to nothing while missing, stays
// stored, and is back once the volume is.
TEST_F(ExportFolderAccessTest, AFolderOnAnUnmountedVolumeIsNotForgotten) {
  test::SmallDisk disk;
  const QString volume = m_dir.path() + QStringLiteral("/volume");
  if (!disk.mount(volume, "size=64k"))
    GTEST_SKIP() << "mounting a file system needs root";
  const QString folder = volume + QStringLiteral("/导出");
  ASSERT_TRUE(QDir().mkpath(folder));
  saveDefaultExportFolder(m_settings, folder);
  EXPECT_EQ(resolveExportFolderBookmark(m_settings), folder);

  // The mount point stays behind as an empty folder, so the export folder is missing although its
  // parent exists.
  disk.unmount();
  EXPECT_EQ(exportFolderState(folder), ExportFolderState::missing);
  EXPECT_FALSE(forgetsDefaultExportFolder(ExportFolderState::missing));
  EXPECT_FALSE(resolveExportFolderBookmark(m_settings));
  EXPECT_EQ(m_settings.value(exportFolderKey()).toString(), folder);

  ASSERT_TRUE(disk.mount(volume, "size=64k"));
  // The new mount starts empty, so the folder has to be made again before it can resolve.
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(resolveExportFolderBookmark(m_settings), folder);
}

TEST_F(ExportFolderAccessTest, AFileWhereTheFolderWasIsNoFolder) {
  const QString file = m_dir.path() + QStringLiteral("/plain");
  test::writeBytes(file, "x");
  EXPECT_EQ(exportFolderState(file), ExportFolderState::notFolder);
  EXPECT_TRUE(forgetsDefaultExportFolder(ExportFolderState::notFolder));
  EXPECT_EQ(exportFolderState(m_dir.path()), ExportFolderState::usable);
}

} // namespace
} // namespace tov
