// The settings' configuration actions over a database file and the real Secret Service, and
// their connection test against the loopback server.

#include "PrivateSessionBus.h"

#include "TovEngine/ProviderConfigActions.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "tests/TovEngine/ConfigTestSupport.h"
#include "tests/TovProviders/ProvidersTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;
using Reply = TestHttpServer::Reply;

// Each call gives a new random key, so a key read back can be matched to the one save that wrote
// it. The `sk-` prefix matters as well: the round-trip test searches the stored rows for it to
// show that no key got in.
QString freshSecret() {
  return "sk-" + QUuid::createUuid().toString(QUuid::Id128);
}

// Two required fields around an optional one, so that order and blanks show.
ProviderDescriptor formDescriptor() {
  // `endpoint` has no default while `note` has an empty one, and the defaults test tells these
  // apart: the first yields no entry, the second an entry with an empty value. The preset
  // overrides `model` and brings `region`, which is not a field of the form at all.
  return {QStringLiteral("form-llm"),
          ProviderKind::llm,
          QStringLiteral("表单服务"),
          {{QStringLiteral("endpoint"), QStringLiteral("服务地址"), ConfigFieldKind::url, true, std::nullopt, {}},
           {QStringLiteral("note"), QStringLiteral("备注"), ConfigFieldKind::text, false, QString(), {}},
           {QStringLiteral("model"), QStringLiteral("模型"), ConfigFieldKind::text, true, QStringLiteral("m-1"), {}}},
          {{QStringLiteral("preset"), QStringLiteral("预设"),
            {{QStringLiteral("model"), QStringLiteral("m-2")}, {QStringLiteral("region"), QStringLiteral("cn")}},
            std::nullopt}},
          true};
}

// Starts from the defaults merged with the descriptor's second preset, so the descriptor needs at
// least two presets. The draft has no `id`, which makes `save` create a configuration; a caller
// that wants to edit one sets `id` afterwards.
ConfigDraft chatDraft(const QString& apiKey, const QString& name) {
  const ProviderDescriptor& descriptor = OpenAIChatLLM::descriptor();
  ConfigDraft draft{.descriptorID = descriptor.id,
                    .presetID = descriptor.presets.at(1).id,
                    .displayName = name,
                    .values = ConfigDraft::defaultValues(descriptor, &descriptor.presets.at(1))};
  draft.values.insert(QStringLiteral("apiKey"), apiKey);
  return draft;
}

// `ADD_FAILURE` records the failure text but does not leave the test, so the caller gets an empty
// id and has to check for it before using it.
QString savedID(const std::variant<QString, ProviderConfigFailure>& result) {
  if (const auto* failure = std::get_if<ProviderConfigFailure>(&result)) {
    ADD_FAILURE() << failure->text.toStdString();
    return {};
  }
  return std::get<QString>(result);
}

TEST(ConfigDraft, DefaultValuesTakeFieldDefaultsThenThePreset) {
  const ProviderDescriptor descriptor = formDescriptor();
  EXPECT_EQ(ConfigDraft::defaultValues(descriptor, nullptr),
            (QMap<QString, QString>{{"note", ""}, {"model", "m-1"}}));
  // The preset is applied last: `m-2` replaces the field default `m-1`, `note` keeps its empty
  // default, and `region` is taken over although no field declares it.
  EXPECT_EQ(ConfigDraft::defaultValues(descriptor, &descriptor.presets.first()),
            (QMap<QString, QString>{{"note", ""}, {"model", "m-2"}, {"region", "cn"}}));
}

TEST(ProviderConfigActions, SaveNamesTheMissingRequiredFieldsInFieldOrder) {
  struct Case {
    const char* name;
    QMap<QString, QString> values;
    QString expected;
  };
  // A value made only of blanks and line breaks counts as missing, just like an absent key. The
  // message uses the fields' labels, not their ids, and leaves out `note` because it is optional.
  const QList<Case> cases{
      {"both blank", {{"model", " \n\t"}, {"endpoint", "\r\n"}}, QStringLiteral("❌ 请填写：服务地址、模型")},
      {"both absent", {{"note", "x"}}, QStringLiteral("❌ 请填写：服务地址、模型")},
      {"one missing", {{"endpoint", "http://127.0.0.1:9/v1"}}, QStringLiteral("❌ 请填写：模型")},
  };
  ConfigRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigDraft draft{.descriptorID = QStringLiteral("form-llm"), .displayName = "表单", .values = c.values};
    EXPECT_EQ(ProviderConfigActions::save(*rig.engine, formDescriptor(), draft),
              (std::variant<QString, ProviderConfigFailure>(ProviderConfigFailure{c.expected})));
  }
  // Checked once for all three cases: a refused draft must not leave a row behind, not even the
  // one with a valid address.
  EXPECT_TRUE(rig.configs(ProviderKind::llm).isEmpty());
}

class ProviderConfigActionsKeyring : public ::testing::Test {
protected:
  // gtest does not run a test's body when `SetUp` skips or fails fatally, so a requirement placed
  // here holds for each test of the fixture.
  void SetUp() override { REQUIRE_SERVICE(Service::secretService); }

  // Opens its own store on the same service name instead of asking the rig's, so the answer comes
  // from the keyring and not from anything the rig's store object may hold.
  [[nodiscard]] std::optional<QString> storedKey(const QString& configID) const {
    return KeychainCredentialStore(keyringService).read(configID, QStringLiteral("apiKey"));
  }
  [[nodiscard]] std::optional<QString> defaultID() const {
    const auto config = m_rig->database->fetchDefaultProviderConfig(ProviderKind::llm);
    return config ? std::optional(config->id) : std::nullopt;
  }

  std::unique_ptr<ConfigRig> m_rig =
      std::make_unique<ConfigRig>(std::make_shared<KeychainCredentialStore>(keyringService));
};

// Save, make default, edit and delete each reach both the row and the keyring; the key never
// enters the row, and after delete it is gone from the keyring too.
TEST_F(ProviderConfigActionsKeyring, SaveMakeDefaultAndDeleteRoundTrip) {
  const ProviderDescriptor& descriptor = OpenAIChatLLM::descriptor();
  const EngineEnvironment& engine = *m_rig->engine;
  const QString firstKey = freshSecret();
  const QString secondKey = freshSecret();

  const QString first = savedID(ProviderConfigActions::save(engine, descriptor, chatDraft(firstKey, "甲")));
  const QString second = savedID(ProviderConfigActions::save(engine, descriptor, chatDraft(secondKey, "乙")));
  // `savedID` returns an empty id on failure; stopping here keeps the later steps from working on
  // a configuration that was never saved.
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);
  EXPECT_EQ(storedKey(first), firstKey);
  EXPECT_EQ(storedKey(second), secondKey);
  // The search depends on the prefix given by `freshSecret`. If that changes, this check has to
  // change with it or it would pass without proving anything.
  for (const ProviderConfigRecord& row : m_rig->configs(ProviderKind::llm))
    EXPECT_FALSE(row.fieldsJSON.contains(QStringLiteral("sk-")));
  EXPECT_EQ(defaultID(), first);  // the first of its kind

  EXPECT_EQ(ProviderConfigActions::makeDefault(engine, second, descriptor), std::nullopt);
  EXPECT_EQ(defaultID(), second);
  EXPECT_EQ(storedKey(second), secondKey);  // saved again with the key it had

  // A third key and a new name under the first id: the save must return the same id and overwrite
  // the key, not add a configuration.
  ConfigDraft edit = chatDraft(freshSecret(), "甲（新）");
  edit.id = first;
  EXPECT_EQ(ProviderConfigActions::save(engine, descriptor, edit),
            (std::variant<QString, ProviderConfigFailure>(first)));
  EXPECT_EQ(storedKey(first), edit.values.value("apiKey"));

  // The second configuration is the default at this point. Deleting it has to pass the default on,
  // which is why `defaultID` is expected to be `first` again below.
  EXPECT_EQ(ProviderConfigActions::deleteConfig(engine, second, descriptor), std::nullopt);
  EXPECT_EQ(storedKey(second), std::nullopt);
  const QList<ProviderConfigRecord> left = m_rig->configs(ProviderKind::llm);
  // `first()` needs a list that is not empty, so the size check has to end the test when it fails.
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left.first().id, first);
  EXPECT_EQ(left.first().displayName, "甲（新）");
  EXPECT_EQ(defaultID(), first);

  // A form still open on the deleted configuration cannot bring it back.
  ConfigDraft stale = chatDraft(freshSecret(), "乙");
  stale.id = second;
  EXPECT_EQ(ProviderConfigActions::save(engine, descriptor, stale),
            (std::variant<QString, ProviderConfigFailure>(
                ProviderConfigFailure{QStringLiteral("服务配置保存失败：这个服务配置已被删除")})));
  // The refused save carried a new key; it must not stay in the keyring without a row that owns
  // it.
  EXPECT_EQ(storedKey(second), std::nullopt);
  EXPECT_EQ(ProviderConfigActions::makeDefault(engine, second, descriptor),
            ProviderConfigFailure{QStringLiteral("配置不存在")});
}

// Make-default finds a configuration only under its own descriptor.
TEST_F(ProviderConfigActionsKeyring, MakeDefaultOfAnotherDescriptorFindsNothing) {
  const EngineEnvironment& engine = *m_rig->engine;
  const QString chat = savedID(
      ProviderConfigActions::save(engine, OpenAIChatLLM::descriptor(), chatDraft(freshSecret(), "甲")));
  // The id exists, but the answer is the same as for a deleted one.
  EXPECT_EQ(ProviderConfigActions::makeDefault(engine, chat, OpenAICompatibleASR::descriptor()),
            ProviderConfigFailure{QStringLiteral("配置不存在")});
}

// Run in a child process whose keyring daemon was stopped (see below): the save says that the
// keyring is gone, and nothing is stored.
TEST(ProviderConfigWithoutKeyring, DISABLED_SaveSaysTheKeyringIsGone) {
  // gtest leaves out tests named `DISABLED_` unless told to run them. That keeps this body out of
  // an ordinary run, where a keyring may answer and the expected failure would not come.
  ConfigRig rig(std::make_shared<KeychainCredentialStore>(keyringService));
  EXPECT_EQ(ProviderConfigActions::save(*rig.engine, OpenAIChatLLM::descriptor(), chatDraft(freshSecret(), "甲")),
            (std::variant<QString, ProviderConfigFailure>(ProviderConfigFailure{QStringLiteral(
                "服务配置保存失败：系统钥匙串不可用：没有正在运行的 Secret Service（例如 gnome-keyring）")})));
  EXPECT_TRUE(rig.configs(ProviderKind::llm).isEmpty());
}

TEST(ProviderConfigWithoutKeyring, SaveSaysTheKeyringIsGoneOnceTheDaemonStopped) {
  // The order counts: the keyring is started and then stopped on a private bus, and the child runs
  // only once the Secret Service no longer answers there. `session` has to live until the child
  // has ended, since the child uses its environment.
  PrivateSessionBus session;
  ASSERT_TRUE(session.isRunning());
  ASSERT_TRUE(session.startKeyring());
  session.stopKeyring();
  ASSERT_FALSE(session.secretServiceAnswers());
  // The pattern matches the disabled test but not this one, so the child does not start further
  // children.
  expectChildTestPasses(QStringLiteral("ProviderConfigWithoutKeyring.DISABLED_*"), session.environment());
}

class ProviderConfigTest : public ::testing::Test {
protected:
  QMap<QString, QString> chatValues(const QString& apiKey) const {
    QMap<QString, QString> values = chatDraft(apiKey, "甲").values;
    // Replaces the preset's address with the loopback server, so that the request arrives where
    // the test can see it.
    values.insert(QStringLiteral("endpoint"), m_server.url().toString());
    return values;
  }

  ConfigRig m_rig;
  TestHttpServer m_server;
  ManualClock m_clock;
};

// The test sends the key as typed, stores nothing, and words the service's answer.
TEST_F(ProviderConfigTest, TestsTheTypedValuesWithoutSavingThem) {
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid api key")));
  const QString typed = freshSecret();

  // The service's own text, `invalid api key`, does not appear in the result; the 401 is turned
  // into advice about the key. One request in total also means that the refusal is not retried.
  EXPECT_EQ(runToEnd(ProviderConfigActions::testConnection(*m_rig.engine, OpenAIChatLLM::descriptor(),
                                                           chatValues(typed), m_clock)),
            QStringLiteral("❌ 验证未通过，请检查 API Key"));
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_TRUE(carriesBearerKey(m_server.requests().at(0), typed));
  EXPECT_TRUE(m_rig.configs(ProviderKind::llm).isEmpty());
}

// A service the registry cannot build is worded and nothing is sent.
TEST_F(ProviderConfigTest, UnbuildableServiceSendsNothing) {
  struct Case {
    const char* name;
    ProviderDescriptor descriptor;
    QMap<QString, QString> values;
    QString expected;
  };
  // Only the id differs from a working descriptor, so the values are complete and the lookup of
  // the service type is what fails.
  ProviderDescriptor unknown = OpenAIChatLLM::descriptor();
  unknown.id = QStringLiteral("retired-llm");
  QMap<QString, QString> noModel = chatValues(freshSecret());
  noModel.remove(QStringLiteral("model"));
  const QList<Case> cases{
      {"unknown service", unknown, chatValues(freshSecret()),
       QStringLiteral("服务配置错误：未知的大模型服务类型：retired-llm")},
      {"missing model", OpenAIChatLLM::descriptor(), noModel, QStringLiteral("服务配置错误：配置缺少必填项：model")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runToEnd(ProviderConfigActions::testConnection(*m_rig.engine, c.descriptor, c.values, m_clock)),
              c.expected);
  }
  // Both cases carry the loopback address, so a request sent by either would show up here.
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// Both kinds of service are given 30 s: a silent speech service no longer keeps the form
// busy for as long as its upload may take.
TEST_F(ProviderConfigTest, BothKindsGiveUpAfterThirtySeconds) {
  struct Case {
    const char* name;
    ProviderDescriptor descriptor;
    QMap<QString, QString> values;
  };
  const QList<Case> cases{
      {"language model", OpenAIChatLLM::descriptor(), chatValues(freshSecret())},
      {"speech", OpenAICompatibleASR::descriptor(),
       {{"endpoint", m_server.url(QStringLiteral("/v1/audio/transcriptions")).toString()},
        {"model", "whisper-1"},
        {"apiKey", freshSecret()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.enqueue(Reply::stream().holdOpen());
    // The server is shared by both cases and keeps its list of requests. The second case therefore
    // has to wait for one more than before, not for the first.
    const qsizetype before = m_server.requests().size();
    auto running = startTask(ProviderConfigActions::testConnection(*m_rig.engine, c.descriptor, c.values, m_clock));
    // Waits for the request and for a sleeper on the manual clock. Advancing before the timeout
    // has begun to sleep would not count towards its 30 seconds.
    processEventsUntil([&] { return m_server.requests().size() > before && m_clock.sleeperCount() == 1; });
    // 29 s must not end the test, and events are processed so that an early end could show. One
    // more second makes 30 and must end it.
    m_clock.advance(29s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(running->ended);
    m_clock.advance(1s);
    EXPECT_EQ(finishTask(running), QStringLiteral("❌ 等了 30 秒仍没有回应：服务可能正忙或在排队，请稍后再试"));
  }
}

} // namespace
} // namespace tov
