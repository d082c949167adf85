#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include "TovStore/Database/AppDatabase.h"
#include "TovStore/StoreTestSupport.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tov {
namespace {

// The seeded store is where the application looks for it, private to the user, and a
// second connection (as the application opens) sees the meetings, transcripts and notes.
TEST(SeededHome, holdsTheSeededStoreInTheApplicationsDataFolder) {
  test::SeededHome home;
  EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Colloquay"),
            home.dataFolder());
  EXPECT_EQ(QFileInfo(home.dataFolder()).permissions() & 0x0077, QFileDevice::Permissions());
  home.closeDatabase();

  const std::shared_ptr<AppDatabase> database =
      AppDatabase::open(home.databasePath(), QStringLiteral("DEVICE-OTHER"));
  database->read([&](Transaction& tx) {
    EXPECT_EQ(test::rowTexts(tx, QStringLiteral("SELECT title, projectID, status FROM meeting "
                                                "WHERE deletedAt IS NULL ORDER BY startedAt")),
              (QStringList{QStringLiteral("周一产品例会|%1|completed").arg(home.project.id),
                           QStringLiteral("客户访谈：交付计划|%1|completed").arg(home.project.id),
                           QStringLiteral("预算讨论|project-uncategorized|completed")}));
    EXPECT_EQ(test::rowTexts(tx, QStringLiteral("SELECT text FROM segment WHERE meetingID = ? "
                                                "ORDER BY startMs"),
                             home.weekly.id)
                  .value(1),
              QStringLiteral("设计稿已经交付，开发这周开始联调。"));
    EXPECT_TRUE(test::scalarText(tx, QStringLiteral("SELECT body FROM noteVersion WHERE "
                                                    "meetingID = ? AND isCurrent"),
                                 home.weekly.id)
                    .startsWith(QStringLiteral("## 纪要")));
  });
}

} // namespace
} // namespace tov
