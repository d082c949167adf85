/*
 * Saves service configurations to a database file and has a `ProviderResolver` turn their ids back
 * into speech services and chat models, checking the provider, the model name, the hotword answer
 * or the error that comes out. The fixture holds the database, the registry and an in-memory
 * credential store; its helpers save rows and return ids, and `resolver` builds a resolver over
 * the same parts. Handing it a failing store moves the failure to the step that reads the key.
 * Speech and chat resolution report the same cause with different categories and texts. Where a
 * test damages a row by SQL, it does so after saving it normally.
 */
#include "TovCore/LLM/LLMTypes.h"
#include "TovEngine/ProviderResolver.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "tests/TovProviders/ProvidersTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace tov;
using namespace tov::test;

namespace {

// These texts are compared whole, so a change of wording in the resolver has to be made here too.
// A missing configuration has one text for speech and another for chat, while `apiKeyText` serves
// both.
const QString gone = QStringLiteral("这场会议使用的转写服务配置已不存在（可能已被删除），无法转写此片段");
const QString llmGone = QStringLiteral("大模型服务配置已不存在，请重新生成并选择其他服务");
const QString apiKeyText = QStringLiteral("读取已保存的 API Key 失败，请在设置中重新填写");

// A credential store whose every call fails, as a store that is there and refuses or one
// that does not run at all.
class FailingCredentialStore final : public CredentialStore {
public:
  // `reach` decides which text the resolver gives: `answered` leads to the advice to enter the key
  // again, `unavailable` to the one about the Secret Service not running.
  explicit FailingCredentialStore(CredentialStoreError::Reach reach) : m_reach(reach) {}
  std::optional<QString> read(const QString&, const QString&) override { fail(); }
  void write(const std::optional<QString>&, const QString&, const QString&) override { fail(); }
  void remove(const QString&, const QStringList&) override { fail(); }

private:
  // `[[noreturn]]` lets `read` end without returning a value. The code and the word `refused`
  // appear in none of the expected messages: the resolver words the failure itself.
  [[noreturn]] void fail() const { throw CredentialStoreError(9, QStringLiteral("refused"), m_reach); }
  CredentialStoreError::Reach m_reach;
};

// A descriptor the catalog does not know, as a configuration made by another version.
ProviderDescriptor retiredDescriptor(const QString& id, ProviderKind kind) {
  // The descriptor declares no fields, so a configuration of it lacks no required value and a
  // failure has to come from its type or its factory.
  ProviderDescriptor descriptor;
  descriptor.id = id;
  descriptor.kind = kind;
  descriptor.displayName = id;
  return descriptor;
}

class ProviderResolverTest : public ::testing::Test {
protected:
  // The registry already exists here, because member initializers run before the constructor's
  // body. Of the made-up speech types only `slow-asr` is registered; `local-speech` is left out on
  // purpose by the tests that need a type nobody can build.
  ProviderResolverTest() {
    // A service whose factory refuses with a rate limit: its message, not its delay, counts.
    registry->registerASR(retiredDescriptor(QStringLiteral("slow-asr"), ProviderKind::asr),
                          [](const ResolvedProviderConfig&) -> std::shared_ptr<ASRProvider> {
                            throw ProviderError::rateLimited(std::chrono::seconds(5), QStringLiteral("服务繁忙"));
                          });
  }

  QString save(const ProviderDescriptor& descriptor, const QMap<QString, QString>& values,
               const QString& name = QStringLiteral("我的服务")) {
    // Without an id the store creates a new row. The secret goes to the fixture's `credentials`,
    // whatever store a resolver is given later. Required values are not checked here, which lets
    // the failure test save a chat configuration with none.
    return database
        ->saveProviderConfig(std::nullopt, descriptor, std::nullopt, name, values, false,
                             *credentials, instant())
        .id;
  }
  QString transcriberConfig(const QMap<QString, QString>& extra = {}) {
    QMap<QString, QString> values{{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions")},
                                  {QStringLiteral("model"), QStringLiteral("whisper")},
                                  {QStringLiteral("apiKey"), QStringLiteral("sk-test")}};
    // Entries of `extra` replace those above that have the same key.
    values.insert(extra);
    return save(OpenAICompatibleASR::descriptor(), values);
  }
  QString llmConfig(const QMap<QString, QString>& values, const QString& name = QStringLiteral("我的模型")) {
    return save(OpenAIChatLLM::descriptor(), values, name);
  }
  ProviderResolver resolver(std::shared_ptr<CredentialStore> store = {}) const {
    // Another store changes only where keys are read; the rows and the registry stay the same, so
    // one saved configuration can be resolved with a working store and with a failing one.
    return ProviderResolver(database, registry, store ? store : credentials);
  }

  // Has to come before `database`, which is opened from it. Members are destroyed in reverse
  // order, so the fixture also lets go of the database before the folder goes.
  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database = folder.open();
  std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
  std::shared_ptr<ProviderRegistry> registry =
      std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);
};

// No model leaves the key out, which is not the same as an empty model. There is no `apiKey`
// either, and such a configuration still resolves.
QMap<QString, QString> llmValues(const std::optional<QString>& model) {
  QMap<QString, QString> values{{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:9/v1/chat/completions")},
                                {QStringLiteral("thinkingStyle"), QStringLiteral("enable_thinking")},
                                {QStringLiteral("maxTokensParam"), QStringLiteral("max_tokens")}};
  if (model)
    values.insert(QStringLiteral("model"), *model);
  return values;
}

// A working configuration gives the service it names, its secret read from the store.
TEST_F(ProviderResolverTest, ResolvesAStoredConfigurationIntoItsService) {
  const QString asr = transcriberConfig();
  EXPECT_EQ(resolver().resolveTranscriber(asr)->capabilities(), OpenAICompatibleASR::capabilities());
  EXPECT_EQ(credentials->read(asr, QStringLiteral("apiKey")), QStringLiteral("sk-test"));

  // The blanks around the stored model are trimmed: ` qwen-plus ` with its line break becomes
  // `qwen-plus`.
  const auto resolved = resolver().resolveLLM(llmConfig(llmValues(QStringLiteral(" qwen-plus \n"))));
  EXPECT_NE(resolved.provider, nullptr);
  EXPECT_EQ(resolved.modelName, QStringLiteral("qwen-plus"));
}

// A model that is absent, empty or blank is named by the configuration's display name.
TEST_F(ProviderResolverTest, ModelNameFallsBackToTheDisplayName) {
  for (const std::optional<QString>& model :
       {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral(" \n "))}) {
    // The factory needs a model: a separate service type without that need stands in.
    ProviderDescriptor descriptor = retiredDescriptor(QStringLiteral("any-llm"), ProviderKind::llm);
    // The factory may return null because the test looks only at `modelName`, which is worked out
    // without the provider.
    registry->registerLLM(descriptor, [](const ResolvedProviderConfig&) -> std::shared_ptr<LLMProvider> {
      return std::shared_ptr<LLMProvider>();
    });
    // An absent model is saved as an empty map, the other two as a `model` entry with an empty or
    // blank value; all three must end at the display name.
    const QString id = save(descriptor, model ? QMap<QString, QString>{{"model", *model}} : QMap<QString, QString>{},
                            QStringLiteral("公司模型"));
    EXPECT_EQ(resolver().resolveLLM(id).modelName, QStringLiteral("公司模型"));
  }
}

// Every failure of both operations, with its case and text.
TEST_F(ProviderResolverTest, FailuresCarryTheCaseAndTextOfTheirStep) {
  const auto refusing = std::make_shared<FailingCredentialStore>(CredentialStoreError::Reach::answered);
  const auto missing = std::make_shared<FailingCredentialStore>(CredentialStoreError::Reach::unavailable);
  const QString asr = transcriberConfig();
  // Saved without a key, yet the failing stores below still make it fail: the store is asked for
  // the key even when none was given.
  const QString llm = llmConfig(llmValues(QStringLiteral("m")));
  const QString incompleteLLM = llmConfig({});
  const QString onDevice = save(retiredDescriptor(QStringLiteral("local-speech"), ProviderKind::asr), {});
  const QString retiredLLM = save(retiredDescriptor(QStringLiteral("retired-llm"), ProviderKind::llm), {});
  const QString slow = save(retiredDescriptor(QStringLiteral("slow-asr"), ProviderKind::asr), {});
  const QString keyring = QStringLiteral(
      "系统钥匙串不可用，无法读取已保存的 API Key：请确认 Secret Service（例如 gnome-keyring）正在运行");

  struct Case {
    const char* name;
    std::function<void()> call;
    ProviderError expected;
  };
  // For speech only the missing configuration is permanent and every later failure is an
  // authentication error; for chat each one is permanent. `openai-chat-llm` is a known type but no
  // speech service, so its text has the configuration prefix, while `local-speech` is known
  // nowhere and gets the unsupported text. The rate limit loses its own category on the way and
  // keeps only its message.
  const Case cases[] = {
      {"transcriber of no configuration", [&] { (void)resolver().resolveTranscriber("NOPE"); },
       ProviderError::permanent(gone)},
      {"transcriber of a chat configuration (the kind is not checked)",
       [&] { (void)resolver().resolveTranscriber(llm); },
       ProviderError::authentication(QStringLiteral("转写服务配置有误：未知的转写服务类型：openai-chat-llm"))},
      {"transcriber of a service type this system lacks",
       [&] { (void)resolver().resolveTranscriber(onDevice); },
       ProviderError::authentication(QStringLiteral("不支持的服务类型：local-speech"))},
      {"transcriber whose key store refuses", [&] { (void)resolver(refusing).resolveTranscriber(asr); },
       ProviderError::authentication(apiKeyText)},
      {"transcriber with no keyring running", [&] { (void)resolver(missing).resolveTranscriber(asr); },
       ProviderError::authentication(keyring)},
      {"transcriber refused with a rate limit", [&] { (void)resolver().resolveTranscriber(slow); },
       ProviderError::authentication(QStringLiteral("转写服务配置有误：服务繁忙"))},
      {"chat model of no configuration", [&] { (void)resolver().resolveLLM("NOPE"); },
       ProviderError::permanent(llmGone)},
      {"chat model of a speech configuration", [&] { (void)resolver().resolveLLM(asr); },
       ProviderError::permanent(llmGone)},
      {"chat model of a service type this system lacks", [&] { (void)resolver().resolveLLM(retiredLLM); },
       ProviderError::permanent(QStringLiteral("不支持的大模型服务类型：retired-llm"))},
      {"chat model whose key store refuses", [&] { (void)resolver(refusing).resolveLLM(llm); },
       ProviderError::permanent(apiKeyText)},
      {"chat model with no keyring running", [&] { (void)resolver(missing).resolveLLM(llm); },
       ProviderError::permanent(keyring)},
      {"chat model missing required values", [&] { (void)resolver().resolveLLM(incompleteLLM); },
       ProviderError::permanent(QStringLiteral("大模型服务配置有误：配置缺少必填项：endpoint、model、thinkingStyle、maxTokensParam"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = providerErrorOf(c.call);
    // Ends the test when a call did not throw, since the lines below read the error.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->category(), c.expected.category());
    EXPECT_EQ(failure->message(), c.expected.message());
  }

  // A read that fails (a row that does not decode) is transient for both.
  database->write([&](Transaction& tx) {
    // Damages the row of `slow`, but the calls below resolve `asr` and `llm`, whose rows are
    // intact: one row that does not decode fails the lookup of the others. This has to stay after
    // the loop, or cases there would turn transient as well.
    tx.execute(QStringLiteral("UPDATE providerConfig SET kind = 'tts' WHERE id = ?"), slow);
  });
  const auto transcriberFailure = providerErrorOf([&] { (void)resolver().resolveTranscriber(asr); });
  const auto llmFailure = providerErrorOf([&] { (void)resolver().resolveLLM(llm); });
  ASSERT_TRUE(transcriberFailure && llmFailure);
  EXPECT_EQ(transcriberFailure->category(), ProviderErrorCategory::transient);
  // Only the start is compared, as the rest is the text of the read error.
  EXPECT_TRUE(transcriberFailure->message().startsWith(QStringLiteral("读取服务配置失败：")));
  EXPECT_EQ(llmFailure->category(), ProviderErrorCategory::transient);
}

// A chat-model configuration that is gone (or names a speech service) is the runners' "no
// model" type, which the title runner answers as such; a gone transcriber is not.
TEST_F(ProviderResolverTest, AMissingChatModelIsTheRunnersNoModelError) {
  const QString asr = transcriberConfig();
  for (const QString& id : {QStringLiteral("NOPE"), asr}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW((void)resolver().resolveLLM(id), ModelConfigurationMissingError);
  }
  // Handlers are tried in order, so the narrower type stands first. A missing chat model also
  // counts as a provider error in the table above, and a `ProviderError` handler placed first
  // could hide the mix-up this looks for.
  try {
    (void)resolver().resolveTranscriber(QStringLiteral("NOPE"));
    ADD_FAILURE() << "resolved a transcriber of no configuration";
  } catch (const ModelConfigurationMissingError&) {
    ADD_FAILURE() << "a missing transcriber reads as a missing chat model";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error.message(), gone);
  }
}

// Hotword support is told without any secret; what cannot be told is absent.
TEST_F(ProviderResolverTest, TellsHotwordSupportWithoutReadingSecrets) {
  // Every call to this store throws, so a definite answer below shows that no key was needed for
  // it.
  const auto refusing = std::make_shared<FailingCredentialStore>(CredentialStoreError::Reach::unavailable);
  const QString multipart = transcriberConfig();
  const QMap<QString, QString> chatAudio{{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:9/v1/chat/completions")},
                                         {QStringLiteral("model"), QStringLiteral("qwen3-asr-flash")},
                                         {QStringLiteral("contextMode"), QStringLiteral("系统消息")}};
  const QString withContext = save(OpenAIChatAudioASR::descriptor(), chatAudio);
  const QString llm = llmConfig(llmValues(QStringLiteral("m")));
  const QString onDevice = save(retiredDescriptor(QStringLiteral("local-speech"), ProviderKind::asr), {});
  const QString broken = transcriberConfig();
  database->write([&](Transaction& tx) {
    // `[1` is not complete JSON. Unlike the damaged kind in the failure test, this spoils only its
    // own row: the other configurations are still answered.
    tx.execute(QStringLiteral("UPDATE providerConfig SET fieldsJSON = '[1' WHERE id = ?"), broken);
  });

  const ProviderResolver noSecrets = resolver(refusing);
  // The answer is an optional: `false` means known not to support hotwords and differs from the
  // absent answer expected further down.
  EXPECT_EQ(noSecrets.transcriberSupportsHotwords(multipart), false);
  EXPECT_EQ(noSecrets.transcriberSupportsHotwords(withContext), true);
  // Four reasons for no answer: a chat configuration, a type that is not registered, fields that
  // do not decode and an id without a row. None of them may throw.
  for (const QString& id : {llm, onDevice, broken, QStringLiteral("NOPE")})
    EXPECT_EQ(noSecrets.transcriberSupportsHotwords(id), std::nullopt) << id.toStdString();
}

} // namespace
