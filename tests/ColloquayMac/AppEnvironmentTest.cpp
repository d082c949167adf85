// The composition root over a temporary home: the data folder, the device identifier, the
// migrated database and what an unclean exit left behind.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovEngine/AudioExporter.h"
#include "TovStore/Sql/DatabaseError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

// Nothing to remove is no error either.
TEST_F(AppEnvironmentTest, startsWithoutAStagingFolder) {
  EXPECT_NO_THROW((void)environment());
  EXPECT_FALSE(QFileInfo::exists(rootDirectory() + QStringLiteral("/imports")));
}

TEST_F(AppEnvironmentTest, aDatabaseThatCannotBeOpenedEndsTheStartWithItsError) {
  ASSERT_TRUE(QDir().mkpath(rootDirectory()));
  QFile garbage(databasePath());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(8192, 'x'));
  garbage.close();
  try {
    (void)AppEnvironment::make();
    FAIL() << "a file that is no database opened";
  } catch (const DatabaseError& error) {
    EXPECT_FALSE(error.description().isEmpty());
  }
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
  } catch (const Error& error) {
    EXPECT_TRUE(error.description().contains(blocker)) << error.what();
  }
  EXPECT_FALSE(QFileInfo::exists(rootDirectory()));
}

} // namespace
} // namespace tov
