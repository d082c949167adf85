// On-device transcription set up at start, with the real pocketsphinx engine in the catalog
// and the English model Debian installs, over a database file.

#include "TovEngine/LocalTranscriptionSetup.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/ProviderConfigActions.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "tests/TovEngine/ConfigTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

const QString localID = QStringLiteral("local-speech");

class LocalTranscriptionSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!LocalSpeech::defaultEngine())
      GTEST_SKIP() << "the English speech model (pocketsphinx-en-us) is not installed";
  }

  static std::unique_ptr<ConfigRig> rig(const QString& language) {
    return std::make_unique<ConfigRig>(std::make_shared<InMemoryCredentialStore>(),
                                       CatalogChoice{.onDevice = true, .preferredLanguages = {language}});
  }
  std::optional<QString> configure(const ConfigRig& rig) {
    return LocalTranscriptionSetup::configureIfNeeded(*rig.engine, m_defaults.settings(), instant());
  }
  QString saveCloud(ConfigRig& rig, const ProviderDescriptor& descriptor) {
    return rig.database
        ->saveProviderConfig(std::nullopt, descriptor, std::nullopt, QStringLiteral("云端"),
                             {{"endpoint", "http://127.0.0.1:9/v1/audio/transcriptions"}, {"model", "w"}},
                             false, *rig.credentials, instant())
        .id;
  }

  DefaultsFile m_defaults;
};

// A fresh English profile gets one on-device configuration, the speech default; the next
// start adds none.
TEST_F(LocalTranscriptionSetupTest, FreshEnglishProfileGetsTheDefaultOnce) {
  const auto english = rig(QStringLiteral("en-US"));
  const std::optional<QString> created = configure(*english);
  ASSERT_TRUE(created);

  const QList<ProviderConfigRecord> configs = english->configs(ProviderKind::asr);
  ASSERT_EQ(configs.size(), 1);
  const ProviderConfigRecord& local = configs.first();
  EXPECT_EQ(local.id, *created);
  EXPECT_EQ(local.descriptorID, localID);
  EXPECT_EQ(local.presetID, QStringLiteral("local"));
  EXPECT_EQ(local.displayName, QStringLiteral("本机转写"));
  EXPECT_EQ(local.decodeFields(), (QMap<QString, QString>{{"language", "en_US"}}));
  EXPECT_TRUE(local.isDefault);

  EXPECT_EQ(configure(*english), std::nullopt);
  EXPECT_EQ(english->configs(ProviderKind::asr).size(), 1);
}

// A Chinese profile gets the on-device service too, in its own language, which this engine
// has no model for: the configuration is there (the screens show its status and offer
// English), and the engine answers for each language.
TEST_F(LocalTranscriptionSetupTest, AChineseProfileGetsItInItsOwnLanguage) {
  const auto chinese = rig(QStringLiteral("zh-Hans-CN"));
  ASSERT_FALSE(LocalTranscriptionUI::localUnavailable(chinese->engine->registry()));
  const std::optional<QString> created = configure(*chinese);
  ASSERT_TRUE(created);
  const QList<ProviderConfigRecord> configs = chinese->configs(ProviderKind::asr);
  ASSERT_EQ(configs.size(), 1);
  EXPECT_EQ(configs.first().decodeFields(), (QMap<QString, QString>{{"language", "zh_CN"}}));
  EXPECT_TRUE(configs.first().isDefault);

  const std::shared_ptr<LocalSpeechEngine>& engine = chinese->engine->registry().speechEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(runToEnd(engine->modelStatus(QStringLiteral("zh_CN"))), LocalSpeechModelStatus::unsupported);
  EXPECT_EQ(runToEnd(engine->modelStatus(QStringLiteral("en_US"))), LocalSpeechModelStatus::ready);
  EXPECT_EQ(runToEnd(LocalSpeech::servedLocaleIDs(engine)), QStringList{QStringLiteral("en_US")});
}

// The on-device service becomes the default only when no service the catalog knows is
// configured: an existing cloud default stays; a configuration of a retired service does
// not count.
TEST_F(LocalTranscriptionSetupTest, DefaultOnlyWithoutAKnownSpeechConfiguration) {
  struct Case {
    const char* name;
    bool retired;
    bool localIsDefault;
  };
  for (const Case& c : {Case{"known cloud service", false, false}, Case{"retired service", true, true}}) {
    SCOPED_TRACE(c.name);
    const auto english = rig(QStringLiteral("en-US"));
    ProviderDescriptor descriptor = OpenAICompatibleASR::descriptor();
    if (c.retired)
      descriptor.id = QStringLiteral("retired-asr");
    const QString cloud = saveCloud(*english, descriptor);

    const std::optional<QString> created = configure(*english);
    ASSERT_TRUE(created);
    const auto fallback = english->database->fetchDefaultProviderConfig(ProviderKind::asr);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id, c.localIsDefault ? *created : cloud);
  }
}

// Deleting the on-device configuration in the settings records the refusal: later starts
// leave the list alone.
TEST_F(LocalTranscriptionSetupTest, DeclinedAfterTheUserDeletesIt) {
  const auto english = rig(QStringLiteral("en-US"));
  const std::optional<QString> created = configure(*english);
  ASSERT_TRUE(created);
  const ProviderDescriptor local = *english->engine->registry().descriptor(localID);

  ASSERT_EQ(ProviderConfigActions::deleteConfig(*english->engine, *created, local), std::nullopt);
  LocalTranscriptionSetup::markDeclined(m_defaults.settings());
  m_defaults.reopen();

  EXPECT_EQ(configure(*english), std::nullopt);
  EXPECT_TRUE(english->configs(ProviderKind::asr).isEmpty());
}

// A refusal counts only while there is another speech service to use: with the on-device
// one alone, the next start sets it up again.
TEST_F(LocalTranscriptionSetupTest, DeclineIgnoredWhenOnDeviceIsTheOnlySpeechService) {
  auto onlyLocal = std::make_shared<ProviderRegistry>();
  const auto engine = std::make_shared<SystemSpeechEngine>();
  onlyLocal->registerASR(LocalSpeech::descriptor(QStringLiteral("en_US")),
                         [engine](const ResolvedProviderConfig& config) { return LocalSpeech::makeProvider(config, engine); });
  ConfigRig alone(std::make_shared<InMemoryCredentialStore>(), onlyLocal);
  LocalTranscriptionSetup::markDeclined(m_defaults.settings());

  const std::optional<QString> created = configure(alone);
  ASSERT_TRUE(created);
  EXPECT_EQ(alone.configs(ProviderKind::asr).size(), 1);
  EXPECT_TRUE(alone.configs(ProviderKind::asr).first().isDefault);
}

// Without the on-device service in the catalog nothing happens, declined or not.
TEST(LocalTranscriptionSetup, NothingWithoutTheOnDeviceService) {
  for (const bool declined : {false, true}) {
    SCOPED_TRACE(declined);
    ConfigRig rig;
    DefaultsFile defaults;
    defaults.settings().setValue(LocalTranscriptionSetup::declinedKey(), declined);
    EXPECT_EQ(LocalTranscriptionSetup::configureIfNeeded(*rig.engine, defaults.settings(), instant()),
              std::nullopt);
    EXPECT_TRUE(rig.configs(ProviderKind::asr).isEmpty());
    EXPECT_TRUE(LocalTranscriptionUI::localUnavailable(rig.engine->registry()));
  }
}

// The language is read and changed on the on-device configuration alone; a change keeps its
// name, preset and default flag.
TEST_F(LocalTranscriptionSetupTest, LanguageIsReadAndChangedInPlace) {
  const auto english = rig(QStringLiteral("en-US"));
  const QString local = *configure(*english);
  const EngineEnvironment& engine = *english->engine;
  EXPECT_EQ(LocalTranscriptionUI::language(local, engine), QStringLiteral("en_US"));

  ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QStringLiteral("zh_CN"), local, engine));
  const QList<ProviderConfigRecord> configs = english->configs(ProviderKind::asr);
  ASSERT_EQ(configs.size(), 1);
  EXPECT_EQ(configs.first().id, local);
  EXPECT_EQ(configs.first().presetID, QStringLiteral("local"));
  EXPECT_EQ(configs.first().displayName, QStringLiteral("本机转写"));
  EXPECT_TRUE(configs.first().isDefault);
  EXPECT_EQ(LocalTranscriptionUI::language(local, engine), QStringLiteral("zh_CN"));

  const QString cloud = saveCloud(*english, OpenAICompatibleASR::descriptor());
  EXPECT_FALSE(LocalTranscriptionUI::setLanguage(QStringLiteral("en_US"), QStringLiteral("NO-SUCH-ID"), engine));
  EXPECT_FALSE(LocalTranscriptionUI::setLanguage(QStringLiteral("en_US"), cloud, engine));
  EXPECT_EQ(LocalTranscriptionUI::language(local, engine), QStringLiteral("zh_CN"));
  EXPECT_EQ(LocalTranscriptionUI::language(cloud, engine), std::nullopt);
}

// What is recorded with the on-device configuration in a language the engine has no model
// for is kept untranscribed; in English, with a cloud service, or with a configuration that
// is gone, the words are transcribed (or the failure is another one).
TEST_F(LocalTranscriptionSetupTest, TellsWhichConfigurationLeavesRecordingsUntranscribed) {
  const auto english = rig(QStringLiteral("en-US"));
  const QString local = *configure(*english);
  const QString cloud = saveCloud(*english, OpenAICompatibleASR::descriptor());
  const EngineEnvironment& engine = *english->engine;
  struct Case {
    const char* language;
    QString configID;
    bool untranscribed;
  };
  for (const Case& c : {Case{"zh_CN", local, true}, Case{"yue_CN", local, true},
                        Case{"en_US", local, false}, Case{"zh_CN", cloud, false},
                        Case{"zh_CN", QStringLiteral("NO-SUCH-ID"), false}}) {
    SCOPED_TRACE(std::string(c.language) + " " + c.configID.toStdString());
    ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QString::fromLatin1(c.language), local, engine));
    EXPECT_EQ(runToEnd(LocalTranscriptionUI::leavesUntranscribed(c.configID, engine)), c.untranscribed);
  }
  // Without the on-device engine there is no on-device configuration to leave anything.
  ConfigRig cloudOnly;
  EXPECT_FALSE(runToEnd(LocalTranscriptionUI::leavesUntranscribed(local, *cloudOnly.engine)));
}

// How screens tell the on-device configuration from the cloud ones.
TEST_F(LocalTranscriptionSetupTest, ScreensTellOnDeviceFromCloud) {
  const auto english = rig(QStringLiteral("en-US"));
  const QString cloud = saveCloud(*english, OpenAICompatibleASR::descriptor());
  const QString local = *configure(*english);
  const QList<ProviderConfigRecord> configs = english->configs(ProviderKind::asr);

  EXPECT_EQ(LocalTranscriptionUI::localConfigID(configs), local);
  QList<ProviderConfigRecord> cloudOnly = configs;
  cloudOnly.removeIf([&](const ProviderConfigRecord& c) { return c.id == local; });
  EXPECT_EQ(LocalTranscriptionUI::localConfigID(cloudOnly), std::nullopt);
  for (const ProviderConfigRecord& config : configs) {
    SCOPED_TRACE(config.displayName.toStdString());
    const bool isLocal = config.id == local;
    EXPECT_EQ(LocalTranscriptionUI::isLocal(config), isLocal);
    EXPECT_EQ(LocalTranscriptionUI::configLabel(config),
              isLocal ? QStringLiteral("本机转写（免费）") : QStringLiteral("云端"));
  }
  const QList<ProviderDescriptor> cloudServices = LocalTranscriptionUI::cloudDescriptors(english->engine->registry());
  ASSERT_FALSE(cloudServices.isEmpty());
  for (const ProviderDescriptor& descriptor : cloudServices) {
    EXPECT_NE(descriptor.id, localID);
    EXPECT_TRUE(descriptor.isAvailable) << descriptor.id.toStdString();
    EXPECT_EQ(descriptor.kind, ProviderKind::asr);
  }
  EXPECT_NE(cloud, local);
}

} // namespace
} // namespace tov
