// The onboarding's service step over a database file, the real Secret Service for the key,
// and a loopback server standing in for the chosen service.

#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "tests/TovEngine/ConfigTestSupport.h"
#include "tests/TovProviders/ProvidersTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;
using Reply = TestHttpServer::Reply;
using Option = OnboardingServiceDraft::Option;

// Records the draft's notifications in order.
class Signals {
public:
  explicit Signals(OnboardingServiceDraft& draft) {
    QObject::connect(&draft, &OnboardingServiceDraft::selectionChanged, [this] { seen << "selection"; });
    QObject::connect(&draft, &OnboardingServiceDraft::apiKeyChanged, [this] { seen << "apiKey"; });
    QObject::connect(&draft, &OnboardingServiceDraft::feedbackChanged, [this] { seen << "feedback"; });
    QObject::connect(&draft, &OnboardingServiceDraft::isBusyChanged, [this] { seen << "isBusy"; });
    QObject::connect(&draft, &OnboardingServiceDraft::savedIDChanged, [this] { seen << "savedID"; });
  }
  QStringList seen;
};

class OnboardingServiceDraftTest : public ::testing::Test {
protected:
  OnboardingServiceDraftTest() {
    // The catalog's chat client, with two ready-made services that live on the loopback server.
    ProviderDescriptor chat = OpenAIChatLLM::descriptor();
    chat.id = QStringLiteral("loopback-llm");
    chat.displayName = QStringLiteral("本机测试模型");
    chat.presets = {preset("fast", "快速"), preset("smart", "聪明")};
    chat.presets.last().setupGuide = ProviderSetupGuide{QUrl(QStringLiteral("https://example.com/keys")),
                                                        QStringLiteral("在控制台创建 Key")};
    m_rig->registry->registerLLM(chat, [session = std::make_shared<HttpSession>()](const ResolvedProviderConfig& config) {
      return OpenAIChatLLM::make(config, session);
    });
  }
  void SetUp() override { REQUIRE_SERVICE(Service::secretService); }

  ProviderPreset preset(const char* id, const char* name) const {
    return {QString::fromLatin1(id),
            QString::fromUtf8(name),
            {{"endpoint", m_server.url().toString()}, {"model", QStringLiteral("m-") + id}},
            std::nullopt};
  }
  std::unique_ptr<OnboardingServiceDraft> draft(bool makesDefault = false) {
    return std::make_unique<OnboardingServiceDraft>(
        *m_rig->engine, ProviderKind::llm,
        QList<ProviderDescriptor>{*m_rig->registry->descriptor(QStringLiteral("loopback-llm"))}, makesDefault,
        [this] { ++m_saves; });
  }
  [[nodiscard]] std::optional<QString> storedKey(const QString& configID) const {
    return KeychainCredentialStore(keyringService).read(configID, QStringLiteral("apiKey"));
  }
  [[nodiscard]] ProviderConfigRecord stored(const QString& id) const {
    for (const ProviderConfigRecord& config : m_rig->configs(ProviderKind::llm))
      if (config.id == id)
        return config;
    ADD_FAILURE() << "no configuration " << id.toStdString();
    return {};
  }

  TestHttpServer m_server;
  std::unique_ptr<ConfigRig> m_rig =
      std::make_unique<ConfigRig>(std::make_shared<KeychainCredentialStore>(keyringService));
  int m_saves = 0;
};

// Each preset of each descriptor is an option, told apart by descriptor and preset.
TEST_F(OnboardingServiceDraftTest, OffersEveryPresetAndSelectsTheFirst) {
  const auto step = draft();
  const QList<Option> expected{{"loopback-llm", "fast", "快速"}, {"loopback-llm", "smart", "聪明"}};
  EXPECT_EQ(step->options(), expected);
  EXPECT_EQ(step->options().at(0).identity(), "loopback-llm|fast");
  EXPECT_EQ(step->options().at(1).identity(), "loopback-llm|smart");
  EXPECT_NE(qHash(expected.at(0)), qHash(expected.at(1)));
  EXPECT_EQ(step->selection(), expected.first());
  EXPECT_EQ(step->setupGuide(), std::nullopt);
  step->setSelection(expected.last());
  EXPECT_EQ(step->setupGuide()->note, QStringLiteral("在控制台创建 Key"));
}

// Without choosable services the step can only be skipped: a save without a key goes on,
// one with a key cannot.
TEST_F(OnboardingServiceDraftTest, NothingToChooseOnlySkips) {
  ProviderDescriptor bare = OpenAIChatLLM::descriptor();
  bare.presets.clear();
  for (const QList<ProviderDescriptor>& descriptors : {QList<ProviderDescriptor>{}, QList<ProviderDescriptor>{bare}}) {
    SCOPED_TRACE(descriptors.size());
    OnboardingServiceDraft step(*m_rig->engine, ProviderKind::llm, descriptors, false, [this] { ++m_saves; });
    EXPECT_TRUE(step.options().isEmpty());
    EXPECT_EQ(step.selection(), std::nullopt);
    EXPECT_FALSE(step.selectedPreset());
    EXPECT_TRUE(step.save());
    step.setApiKey(QStringLiteral("sk-typed"));
    EXPECT_FALSE(step.canSave());
    EXPECT_FALSE(step.save());
    EXPECT_EQ(step.feedback(), std::nullopt);
  }
  EXPECT_EQ(m_saves, 0);
  EXPECT_TRUE(m_rig->configs(ProviderKind::llm).isEmpty());
}

// A key of blanks is no key; the stored key is trimmed. Saving again updates the same
// configuration; choosing another service forgets it, so the next save adds one, which is
// not made default while another configuration of the kind exists.
TEST_F(OnboardingServiceDraftTest, SavesOnceThenUpdatesUntilAnotherServiceIsChosen) {
  const auto step = draft();
  Signals recorded(*step);
  step->setApiKey(QStringLiteral(" \n"));
  EXPECT_FALSE(step->hasAPIKey());
  EXPECT_FALSE(step->canSave());
  EXPECT_TRUE(step->save());  // skipped: nothing stored
  EXPECT_TRUE(m_rig->configs(ProviderKind::llm).isEmpty());

  step->setApiKey(QStringLiteral("  sk-onboarding-1\n"));
  step->setApiKey(QStringLiteral("  sk-onboarding-1\n"));
  EXPECT_TRUE(step->canSave());
  ASSERT_TRUE(step->save());
  const QString first = step->savedID().value_or(QString());
  EXPECT_EQ(step->feedback(), QStringLiteral("✅ 已保存"));
  EXPECT_EQ(storedKey(first), QStringLiteral("sk-onboarding-1"));
  EXPECT_EQ(stored(first).displayName, QStringLiteral("快速"));
  EXPECT_EQ(stored(first).presetID, QStringLiteral("fast"));
  EXPECT_TRUE(stored(first).isDefault);  // the first of its kind

  ASSERT_TRUE(step->save());
  EXPECT_EQ(step->savedID(), first);
  EXPECT_EQ(m_rig->configs(ProviderKind::llm).size(), 1);
  EXPECT_TRUE(stored(first).isDefault);  // still default, so kept so
  EXPECT_EQ(m_saves, 2);

  step->setSelection(step->options().at(1));
  EXPECT_EQ(step->savedID(), std::nullopt);
  EXPECT_EQ(step->feedback(), std::nullopt);
  EXPECT_EQ(step->apiKey(), QStringLiteral("  sk-onboarding-1\n"));
  step->setSelection(step->options().at(1));
  ASSERT_TRUE(step->save());
  const QString second = step->savedID().value_or(QString());
  EXPECT_NE(second, first);
  EXPECT_FALSE(stored(second).isDefault);
  EXPECT_TRUE(stored(first).isDefault);

  EXPECT_EQ(recorded.seen, (QStringList{"apiKey", "apiKey", "savedID", "feedback", "savedID", "feedback",
                                        "selection", "savedID", "feedback"}));
}

// The cloud-transcription sheet's draft makes every saved configuration the default.
TEST_F(OnboardingServiceDraftTest, MakesDefaultWhenAsked) {
  const auto earlier = draft();
  earlier->setApiKey(QStringLiteral("sk-earlier"));
  ASSERT_TRUE(earlier->save());

  const auto step = draft(true);
  step->setSelection(step->options().at(1));
  step->setApiKey(QStringLiteral("sk-default"));
  ASSERT_TRUE(step->save());
  EXPECT_TRUE(stored(*step->savedID()).isDefault);
  EXPECT_FALSE(stored(*earlier->savedID()).isDefault);
}

// The test runs with the typed key and stores nothing; while it runs the step is busy, a
// second test is ignored and saving is off.
TEST_F(OnboardingServiceDraftTest, TestShowsItsLineAndIsBusyMeanwhile) {
  const auto step = draft();
  step->setApiKey(QStringLiteral("sk-wrong "));
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid key")).pause(std::chrono::milliseconds(200)));
  Signals recorded(*step);

  auto running = startTask(step->testConnection());
  EXPECT_TRUE(step->isBusy());
  EXPECT_FALSE(step->canSave());
  auto ignored = startTask(step->testConnection());
  EXPECT_TRUE(ignored->ended);
  finishTask(running);

  EXPECT_FALSE(step->isBusy());
  EXPECT_EQ(step->feedback(), QStringLiteral("❌ 验证未通过，请检查 API Key"));
  EXPECT_EQ(recorded.seen, (QStringList{"isBusy", "feedback", "isBusy"}));
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_TRUE(carriesBearerKey(m_server.requests().at(0), QStringLiteral("sk-wrong")));
  EXPECT_TRUE(m_rig->configs(ProviderKind::llm).isEmpty());
}

// A service without a secret field (on-device speech) cannot be set up here.
TEST_F(OnboardingServiceDraftTest, ServiceWithoutASecretFieldCannotBeSaved) {
  const ProviderDescriptor local = LocalSpeech::descriptor(QStringLiteral("en_US"));
  m_rig->registry->registerASR(local, [](const ResolvedProviderConfig&) -> std::shared_ptr<ASRProvider> {
    throw ProviderError::permanent(QStringLiteral("not for this test"));
  });
  OnboardingServiceDraft step(*m_rig->engine, ProviderKind::asr, {local}, false, [this] { ++m_saves; });
  step.setApiKey(QStringLiteral("sk-any"));
  ASSERT_TRUE(step.selectedPreset());
  EXPECT_EQ(step.configDraft(), std::nullopt);

  runToEnd(step.testConnection());
  EXPECT_FALSE(step.isBusy());
  EXPECT_EQ(step.feedback(), std::nullopt);
  EXPECT_FALSE(step.save());
  EXPECT_EQ(m_saves, 0);
  EXPECT_TRUE(m_rig->configs(ProviderKind::asr).isEmpty());
}

} // namespace
} // namespace tov
