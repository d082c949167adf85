#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/StoreTestSupport.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"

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

// A model released as the application quits leaves no store open, whatever its cancelled
// tasks were awaiting (their ends come through queued calls): the store its environment
// opened has ended once releaseModel() returns, and the seeded home's, which an engine built
// on it shares, once the home is gone. An open store's threads would run on into the
// process's exit.
TEST(ReleaseModel, leavesNoStoreOpen) {
  struct Case {
    const char* name;
    bool onHomeStore;
  };
  for (const Case& c : {Case{"the environment's own store", false}, Case{"the home's store", true}}) {
    SCOPED_TRACE(c.name);
    std::weak_ptr<AppDatabase> store;
    {
      test::RecordingModel app;
      std::shared_ptr<EngineEnvironment> engine;
      if (c.onHomeStore) {
        engine = std::make_shared<EngineEnvironment>(
            app.home.database(), app.home.dataFolder(), std::make_shared<ProviderRegistry>(),
            std::make_shared<InMemoryCredentialStore>(), false);
        app.model = std::make_unique<AppModel>(
            AppEnvironment{.engine = engine}, AppModel::Options{.makeCapture = app.captures.factory()});
        app.model->startBackgroundWork();
      } else {
        app.start(false);
      }
      store = app.model->environment().engine->database();
      ASSERT_TRUE(test::eventually([&] { return app.model->meetings().size() == 3; }));
      test::releaseModel(app.model, c.onHomeStore ? &engine : nullptr);
      if (!c.onHomeStore) {
        EXPECT_TRUE(store.expired()) << "the model's tasks still hold the store";
      }
    }
    EXPECT_TRUE(store.expired()) << "the store outlived the home";
  }
}

} // namespace
} // namespace tov
