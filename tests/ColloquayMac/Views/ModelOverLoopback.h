#pragma once

// The application model as the views use it, over a seeded home: the engine builds its
// real runners on the seeded database, and its default language model is the built-in
// chat-completion service at the loopback server, its key in the keyring.

#include "ColloquayMac/Model/AppModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"

#include <QSize>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tov::test {

class ModelOverLoopback : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    (void)saveLoopbackModel(database(), *m_credentials, m_server.url(),
                            QStringLiteral("sk-views-test"));
    m_engine = std::make_shared<EngineEnvironment>(m_home.database(), m_home.dataFolder(),
                                                   m_registry, m_credentials, false);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine});
  }
  void TearDown() override { releaseModel(m_model, &m_engine); }

  // Starts the model's store loops and waits for its meeting list.
  void loadMeetings() {
    m_model->startBackgroundWork();
    ASSERT_TRUE(eventually([&] { return m_model->meetings().size() >= 3; }));
  }

  AppDatabase& database() { return *m_home.database(); }
  AppModel& model() { return *m_model; }

  // The meeting's transcript as stored, its segments joined by `separator`.
  QString transcriptOf(const QString& meetingID, QChar separator = u'\n') {
    QStringList texts;
    const std::optional<MeetingSnapshot> snapshot = database().fetchMeetingSnapshot(meetingID);
    for (const SegmentRecord& segment : snapshot->segments)
      texts << segment.text;
    return texts.join(separator);
  }
  [[nodiscard]] static QDateTime now() { return QDateTime::currentDateTimeUtc(); }

  SeededHome m_home;
  TestHttpServer m_server;
  std::shared_ptr<const ProviderRegistry> m_registry =
      std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);
  std::shared_ptr<CredentialStore> m_credentials =
      std::make_shared<KeychainCredentialStore>(providersKeyringService());
  std::shared_ptr<EngineEnvironment> m_engine;
  std::unique_ptr<AppModel> m_model;
};

// Shows a library page at `size` and waits for its first library value.
template <typename Page>
std::unique_ptr<Page> showLibraryPage(std::unique_ptr<Page> page, QSize size = {900, 560}) {
  page->resize(size);
  page->show();
  EXPECT_TRUE(eventually([&] { return page->library().has_value(); }));
  return page;
}

} // namespace tov::test
