/*
 * Checks how services are listed and how stored text values become provider objects or a
 * ProviderError. Values go to a registry, which finds the service by kind and id, checks the
 * required fields and calls that service's factory; the tests then cast the result to its concrete
 * type and read its settings. Other tests call the factories directly, to reach checks that the
 * registry would otherwise make first. The last ones cover the presets and the sites they point
 * to. Providers are built here but never asked to transcribe or chat, so the example addresses are
 * just text.
 */
#include "ProvidersTestSupport.h"

#include "TovProviders/Catalog/HostedService.h"
#include "TovProviders/Catalog/KimiPresets.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"
#include "TovProviders/Http/HttpExchange.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/LocalSpeechASRProvider.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovProviders/Speech/OpenAIChatAudioASRProvider.h"
#include "TovProviders/Speech/OpenAICompatibleASRProvider.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using Values = QMap<QString, QString>;

// Stands in for a speech engine so that a registry offers local-speech. Its coroutines finish at
// once with fixed answers; the tests here need the engine to exist, not to work.
class IdleEngine final : public LocalSpeechEngine {
public:
  QCoro::Task<LocalSpeechModelStatus> modelStatus(QString) override { co_return LocalSpeechModelStatus::ready; }
  QCoro::Task<void> prepareModel(QString) override { co_return; }
  QCoro::Task<QList<TimedText>> transcribe(QString, QString, CancelToken) override { co_return {}; }
};

// Keeps the order of the descriptors, so comparing the result checks the sorting as well as the
// members.
QStringList ids(const QList<ProviderDescriptor>& descriptors) {
  QStringList list;
  for (const ProviderDescriptor& d : descriptors)
    list.append(d.id);
  return list;
}

// Holds two registries that differ in their engine and locale list. The session and the engine are
// declared first because members are initialised in that order and both registries take them.
// GoogleTest builds a new fixture for each test.
class Registry : public ::testing::Test {
protected:
  std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
  std::shared_ptr<IdleEngine> engine = std::make_shared<IdleEngine>();
  ProviderRegistry withEngine{session, engine, {QStringLiteral("zh-Hans-CN")}};
  // Without an engine local-speech is not registered at all. That differs from the hosted
  // services, which are listed but marked as not available.
  ProviderRegistry withoutEngine{session, nullptr, {QStringLiteral("en-US")}};
};

// The order is not that of the ids, which would put hosted-asr first. The hosted services appear
// in descriptors() and are missing from availableDescriptors().
TEST_F(Registry, ListsServicesByDisplayName) {
  EXPECT_EQ(ids(withEngine.descriptors(ProviderKind::asr)),
            (QStringList{"openai-compatible-asr", "openai-chat-audio-asr", "hosted-asr", "local-speech"}));
  EXPECT_EQ(ids(withEngine.availableDescriptors(ProviderKind::asr)),
            (QStringList{"openai-compatible-asr", "openai-chat-audio-asr", "local-speech"}));
  EXPECT_EQ(ids(withEngine.descriptors(ProviderKind::llm)), (QStringList{"openai-chat-llm", "hosted-llm"}));
  EXPECT_EQ(ids(withEngine.availableDescriptors(ProviderKind::llm)), QStringList{"openai-chat-llm"});
  // Across kinds the list is sorted as one: the two hosted services come next to each other at the
  // end instead of each following its own kind.
  EXPECT_EQ(ids(withoutEngine.allDescriptors()),
            (QStringList{"openai-chat-llm", "openai-compatible-asr", "openai-chat-audio-asr", "hosted-llm",
                         "hosted-asr"}));
  // The default language comes from the locale given to the registry: zh-Hans-CN becomes zh_CN,
  // without the script and with an underscore.
  EXPECT_EQ(withEngine.descriptor(QStringLiteral("local-speech"))->fields[0].defaultValue, QStringLiteral("zh_CN"));
}

TEST_F(Registry, KeepsTheKindsApart) {
  EXPECT_EQ(withEngine.descriptor(QStringLiteral("openai-chat-llm"))->kind, ProviderKind::llm);
  EXPECT_EQ(withEngine.descriptor(QStringLiteral("hosted-asr"))->isAvailable, false);
  EXPECT_EQ(withoutEngine.descriptor(QStringLiteral("local-speech")), std::nullopt);
  struct Case {
    const char* name;
    // Kept as a function so that the throwing call runs inside providerErrorOf and not while the
    // table is being built.
    std::function<void()> build;
    ProviderError expected;
  };
  // Complete for the services that need an address and a model, so in the two rows with the wrong
  // kind the id alone causes the error.
  const Values values{{QStringLiteral("endpoint"), QStringLiteral("https://example.com/v1")},
                      {QStringLiteral("model"), QStringLiteral("m")}};
  // A value of blanks counts as missing, so " \n" for the model is reported together with the
  // absent endpoint, in the order of the fields. The hosted rows show that required fields are
  // checked before the factory runs: without a token the missing field is named, and with one the
  // factory's own refusal comes through.
  const Case cases[] = {
      {"language model id for speech", [&] { (void)withEngine.makeASRProvider(QStringLiteral("openai-chat-llm"), values); },
       ProviderError::permanent(QStringLiteral("未知的转写服务类型：openai-chat-llm"))},
      {"speech id for a language model", [&] { (void)withEngine.makeLLMProvider(QStringLiteral("local-speech"), values); },
       ProviderError::permanent(QStringLiteral("未知的大模型服务类型：local-speech"))},
      {"no engine", [&] { (void)withoutEngine.makeASRProvider(QStringLiteral("local-speech"), {}); },
       ProviderError::permanent(QStringLiteral("未知的转写服务类型：local-speech"))},
      {"two missing fields in field order",
       [&] { (void)withEngine.makeASRProvider(QStringLiteral("openai-compatible-asr"),
                                              {{QStringLiteral("model"), QStringLiteral(" \n")}}); },
       ProviderError::permanent(QStringLiteral("配置缺少必填项：endpoint、model"))},
      {"hosted without a token", [&] { (void)withEngine.makeLLMProvider(QStringLiteral("hosted-llm"), {}); },
       ProviderError::permanent(QStringLiteral("配置缺少必填项：accountToken"))},
      {"hosted with a token",
       [&] { (void)withEngine.makeASRProvider(QStringLiteral("hosted-asr"), {{QStringLiteral("accountToken"), QStringLiteral("t")}}); },
       ProviderError::permanent(QStringLiteral("托管服务尚未开放"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::providerErrorOf(c.build), c.expected);
  }
}

TEST_F(Registry, BuildsEachServiceFromStoredValues) {
  // The cast gives null when the registry built some other type, and the ASSERT then ends the test
  // before the pointer is used.
  const auto compatible = std::dynamic_pointer_cast<OpenAICompatibleASRProvider>(withEngine.makeASRProvider(
      QStringLiteral("openai-compatible-asr"),
      {{QStringLiteral("endpoint"), QStringLiteral(" https://asr.example.com/v1/audio/transcriptions\n")},
       {QStringLiteral("model"), QStringLiteral("sense")},
       {QStringLiteral("apiKey"), QStringLiteral(" sk ")}}));
  ASSERT_TRUE(compatible);
  // Blanks and line breaks around a stored value are gone by now: " sk " has become "sk", and the
  // address has lost its leading blank and trailing line break.
  EXPECT_EQ(compatible->settings().endpoint, QUrl(QStringLiteral("https://asr.example.com/v1/audio/transcriptions")));
  EXPECT_EQ(compatible->settings().apiKey, QStringLiteral("sk"));
  EXPECT_EQ(compatible->capabilities().maxChunkDuration, std::chrono::seconds(3600));

  // The key may go over plain http here because the address is loopback. The stored names of the
  // thinking style and limit parameter are turned into enum values, and the limit "+0016000" reads
  // as 16000, so a plus sign and leading zeros are accepted.
  const auto chat = std::dynamic_pointer_cast<OpenAIChatLLMProvider>(withEngine.makeLLMProvider(
      QStringLiteral("openai-chat-llm"),
      {{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:8080/v1/chat/completions")},
       {QStringLiteral("model"), QStringLiteral("local")},
       {QStringLiteral("apiKey"), QStringLiteral("sk")},
       {QStringLiteral("thinkingStyle"), QStringLiteral("reasoning_effort")},
       {QStringLiteral("maxTokensParam"), QStringLiteral("max_completion_tokens")},
       {QStringLiteral("maxOutputTokens"), QStringLiteral("+0016000")}}));
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->settings().thinkingStyle, ChatThinkingStyle::reasoningEffort);
  EXPECT_EQ(chat->settings().maxTokensParam, MaxTokensParam::maxCompletionTokens);
  EXPECT_EQ(chat->capabilities().maxOutputTokens, 16000);

  // The stored en_US wins over the default, which for this registry is zh_CN.
  const auto local = std::dynamic_pointer_cast<LocalSpeechASRProvider>(
      withEngine.makeASRProvider(QStringLiteral("local-speech"), {{QStringLiteral("language"), QStringLiteral("en_US")}}));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->localeID(), QStringLiteral("en_US"));
}

// The values reach a factory exactly as passed in, keys it does not know included.
TEST_F(Registry, HandsTheValuesOnUntouched) {
  ProviderRegistry registry = withoutEngine;
  std::optional<ResolvedProviderConfig> seen;
  // Keeps the id of a built-in service and changes the display name, so the registration below has
  // to replace that entry. The size of 3 at the end shows that none was added.
  ProviderDescriptor replacement = *registry.descriptor(QStringLiteral("openai-compatible-asr"));
  replacement.displayName = QStringLiteral("Replaced");
  // The factory records what it was given and builds nothing. If it were not called, seen would
  // stay empty and the ASSERT would stop the test before reading it.
  registry.registerASR(replacement, [&](const ResolvedProviderConfig& config) -> std::shared_ptr<ASRProvider> {
    seen = config;
    return nullptr;
  });
  // Both required fields are filled, so the call gets as far as the factory. The blanks in " x "
  // and "m\n" must still be there, which means that trimming is the job of each factory and not of
  // the registry.
  const Values values{{QStringLiteral("endpoint"), QStringLiteral(" x ")},
                      {QStringLiteral("model"), QStringLiteral("m\n")},
                      {QStringLiteral("extra"), QStringLiteral("kept")}};
  (void)registry.makeASRProvider(QStringLiteral("openai-compatible-asr"), values);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->descriptorID, QStringLiteral("openai-compatible-asr"));
  EXPECT_EQ(seen->values, values);
  EXPECT_EQ(registry.descriptors(ProviderKind::asr).front().displayName, QStringLiteral("Replaced"));
  EXPECT_EQ(registry.descriptors(ProviderKind::asr).size(), 3);
}

// Calls the factory directly, with an empty descriptor id. Through the registry a blank model
// would be reported as a missing field; here it reaches the factory's own check and message.
TEST(BuiltInServices, ChecksTheChatModelSettings) {
  struct Case {
    const char* name;
    Values values;
    std::optional<QString> expected;  // the error's message; none: builds
  };
  const Values base{{QStringLiteral("endpoint"), QStringLiteral("https://api.example.com/v1/chat/completions")},
                    {QStringLiteral("model"), QStringLiteral("m")}};
  // Copies the valid base and overwrites one value, so each row has a single reason to fail. The
  // value is read as UTF-8 because one row uses full-width digits.
  const auto with = [&](const char* key, const char* value) {
    Values values = base;
    values.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    return values;
  };
  // The limit takes ASCII digits for a positive number and nothing else: no fraction, inner blank
  // or thousands comma. Twenty nines are more than a signed 64-bit number can hold, whose largest
  // value has 19 digits, and must be refused rather than wrapped. A blank limit is different from
  // a wrong one and means that none is set.
  const Case cases[] = {
      {"ftp endpoint", with("endpoint", "ftp://example.com/x"), QStringLiteral("服务地址无效")},
      {"not a URL", with("endpoint", "not a url"), QStringLiteral("服务地址无效")},
      {"local http", with("endpoint", "http://localhost:11434/v1/chat/completions"), std::nullopt},
      {"key over http to the network", [&] {
         // This row changes two values, which the helper cannot do in one call. The next row uses
         // the same address without a key and builds, so it is the key that makes plain http
         // unacceptable.
         Values values = with("endpoint", "http://192.168.1.20:8000/v1/chat/completions");
         values.insert(QStringLiteral("apiKey"), QStringLiteral("sk"));
         return values;
       }(),
       QStringLiteral("带 API Key 的服务地址必须使用 https（本机地址除外）")},
      {"keyless http on the network", with("endpoint", "http://192.168.1.20:8000/v1/chat/completions"), std::nullopt},
      {"no model", with("model", "  "), QStringLiteral("缺少模型名称")},
      {"thinking style", with("thinkingStyle", "Enable_thinking"), QStringLiteral("关闭思考的参数写法无效")},
      {"limit parameter", with("maxTokensParam", "max_output_tokens"), QStringLiteral("输出上限参数名无效")},
      {"zero limit", with("maxOutputTokens", "0"), QStringLiteral("输出上限必须是正整数")},
      {"negative limit", with("maxOutputTokens", "-5"), QStringLiteral("输出上限必须是正整数")},
      {"fraction", with("maxOutputTokens", "1.5"), QStringLiteral("输出上限必须是正整数")},
      {"inner blank", with("maxOutputTokens", "16 000"), QStringLiteral("输出上限必须是正整数")},
      {"comma", with("maxOutputTokens", "16,000"), QStringLiteral("输出上限必须是正整数")},
      {"beyond 64 bits", with("maxOutputTokens", "99999999999999999999"), QStringLiteral("输出上限必须是正整数")},
      {"full-width digits", with("maxOutputTokens", "１６"), QStringLiteral("输出上限必须是正整数")},
      {"blank limit means none", with("maxOutputTokens", " "), std::nullopt},
  };
  const auto session = std::make_shared<HttpSession>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected)
      EXPECT_EQ(test::providerErrorOf([&] { (void)OpenAIChatLLM::make({QString(), c.values}, session); }),
                ProviderError::permanent(*c.expected));
    else
      EXPECT_NO_THROW((void)OpenAIChatLLM::make({QString(), c.values}, session));
  }
}

// A key goes over plain http only where no name lookup can send it off this machine.
TEST(BuiltInServices, SendsAKeyOverPlainHttpOnlyToLoopback) {
  struct Case {
    const char* endpoint;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1/chat/completions", true},
      {"http://LocalHost/v1/chat/completions", true},
      {"http://127.0.0.1:8000/v1/chat/completions", true},
      {"http://127.45.6.7/v1/chat/completions", true},
      {"http://[::1]:8000/v1/chat/completions", true},
      {"https://api.example.com/v1/chat/completions", true},
      {"https://models.localhost/v1/chat/completions", true},
      {"http://models.localhost/v1/chat/completions", false},
      {"http://a.b.localhost:11434/v1/chat/completions", false},
      {"http://localhost.example.com/v1/chat/completions", false},
      {"http://localhost./v1/chat/completions", false},
      {"http://mylocalhost/v1/chat/completions", false},
      {"http://128.0.0.1/v1/chat/completions", false},
      {"http://0.0.0.0:8000/v1/chat/completions", false},
      {"http://[::2]/v1/chat/completions", false},
      {"http://192.168.1.20:8000/v1/chat/completions", false},
  };
  const auto session = std::make_shared<HttpSession>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // Checks the rule by itself and then through the factory with a key set, so a factory that
    // stopped asking the rule would fail here.
    EXPECT_EQ(keyMayTravelTo(QUrl(QString::fromLatin1(c.endpoint))), c.allowed);
    const Values values{{QStringLiteral("endpoint"), QString::fromLatin1(c.endpoint)},
                        {QStringLiteral("model"), QStringLiteral("m")},
                        {QStringLiteral("apiKey"), QStringLiteral("sk")}};
    if (c.allowed)
      EXPECT_NO_THROW((void)OpenAIChatLLM::make({QString(), values}, session));
    else
      EXPECT_EQ(test::providerErrorOf([&] { (void)OpenAIChatLLM::make({QString(), values}, session); }),
                ProviderError::permanent(QStringLiteral("带 API Key 的服务地址必须使用 https（本机地址除外）")));
  }
}

// Every preset passes its own factory, with a key and without.
TEST(BuiltInServices, EveryPresetBuilds) {
  const auto session = std::make_shared<HttpSession>();
  const ProviderRegistry registry(session, nullptr, {QStringLiteral("en")});
  // Services that are not available stay out, since the hosted factory refuses to build even with
  // its field filled. The joined list is a temporary that the loop keeps alive until it ends.
  for (const ProviderDescriptor& descriptor : registry.availableDescriptors(ProviderKind::asr) +
                                                  registry.availableDescriptors(ProviderKind::llm)) {
    for (const ProviderPreset& preset : descriptor.presets) {
      for (const QString& key : {QString(), QStringLiteral("sk-preset")}) {
        SCOPED_TRACE((descriptor.id + u' ' + preset.id + u' ' + key).toStdString());
        Values values = preset.defaults;
        // Fills in the defaults of fields that the preset leaves open. A value from the preset
        // must win, hence the contains check before the insert.
        for (const ConfigField& field : descriptor.fields)
          if (field.defaultValue && !values.contains(field.key))
            values.insert(field.key, *field.defaultValue);
        // Inserted last, so it replaces any default under the same name and both rounds use
        // exactly the key meant for them. The empty key has to build too.
        values.insert(QStringLiteral("apiKey"), key);
        if (descriptor.kind == ProviderKind::asr)
          EXPECT_TRUE(registry.makeASRProvider(descriptor.id, values));
        else
          EXPECT_TRUE(registry.makeLLMProvider(descriptor.id, values));
      }
    }
  }
}

TEST(BuiltInServices, ResolvesTheChatAudioContextMode) {
  // Takes the addresses from the presets, so the test follows when one changes. It does rely on
  // their order: Bailian first, MiMo second.
  const QString bailian = OpenAIChatAudioASR::descriptor().presets.at(0).defaults.value(QStringLiteral("endpoint"));
  const QString mimo = OpenAIChatAudioASR::descriptor().presets.at(1).defaults.value(QStringLiteral("endpoint"));
  struct Case {
    const char* name;
    Values values;
    ChatAudioContextMode expected;
  };
  // A stored mode is tried first, then the host of the endpoint, and none is what remains. "不支持"
  // therefore beats the Bailian host, while "system" is not a known stored text and leaves the
  // decision to the host, which again gives the system mode.
  const Case cases[] = {
      {"no values", {}, ChatAudioContextMode::none},
      {"Bailian host", {{QStringLiteral("endpoint"), bailian}}, ChatAudioContextMode::system},
      {"MiMo host", {{QStringLiteral("endpoint"), mimo}}, ChatAudioContextMode::none},
      {"stored mode wins", {{QStringLiteral("endpoint"), bailian}, {QStringLiteral("contextMode"), QStringLiteral("不支持")}},
       ChatAudioContextMode::none},
      {"English text falls through", {{QStringLiteral("endpoint"), bailian}, {QStringLiteral("contextMode"), QStringLiteral("system")}},
       ChatAudioContextMode::system},
      {"no usable endpoint", {{QStringLiteral("contextMode"), QStringLiteral("x")}}, ChatAudioContextMode::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenAIChatAudioASR::resolvedContextMode(c.values), c.expected);
  }
  const auto session = std::make_shared<HttpSession>();
  // The word auto, trimmed and in any letter case, means that no language is set. Another language
  // is kept as typed, so "ZH" below is not lowered. Hotwords are supported when the resolved mode
  // is system, so the Bailian address has them and the MiMo one does not.
  const auto built = std::dynamic_pointer_cast<OpenAIChatAudioASRProvider>(OpenAIChatAudioASR::make(
      {QString(), {{QStringLiteral("endpoint"), bailian}, {QStringLiteral("model"), QStringLiteral("m")},
                   {QStringLiteral("language"), QStringLiteral(" AUTO ")}}},
      session));
  EXPECT_TRUE(built->capabilities().supportsHotwords);
  EXPECT_EQ(built->settings().language, std::nullopt);
  const auto upper = std::dynamic_pointer_cast<OpenAIChatAudioASRProvider>(OpenAIChatAudioASR::make(
      {QString(), {{QStringLiteral("endpoint"), mimo}, {QStringLiteral("model"), QStringLiteral("m")},
                   {QStringLiteral("language"), QStringLiteral("ZH")}}},
      session));
  EXPECT_FALSE(upper->capabilities().supportsHotwords);
  EXPECT_EQ(upper->settings().language, QStringLiteral("ZH"));
  // The text form of the mode is Chinese, which fits the table above, where the English word is
  // not recognised.
  EXPECT_EQ(label(ChatAudioContextMode::system), QStringLiteral("系统消息"));
}

TEST(KimiPresets, FollowTheRegionAndKnowTheirSites) {
  struct Case {
    QLocale locale;
    bool china;
  };
  // The territory decides and not the language: Chinese in Hong Kong or Taiwan gets the global
  // site, and so does the C locale, which names no territory.
  const Case cases[] = {{QLocale(QLocale::Chinese, QLocale::China), true},
                        {QLocale(QLocale::Chinese, QLocale::HongKong), false},
                        {QLocale(QLocale::Chinese, QLocale::Taiwan), false},
                        {QLocale(QLocale::English, QLocale::UnitedStates), false},
                        {QLocale::c(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    EXPECT_EQ(KimiPresets::prefersChinaSite(c.locale), c.china);
  }
  const ProviderPreset china = KimiPresets::moonshotPreset(true);
  const ProviderPreset global = KimiPresets::moonshotPreset(false);
  // The sites are stored with the China one first, and the preset's flag picks between index 0 and
  // 1. Changing their order would swap the endpoints.
  EXPECT_EQ(china.defaults.value(QStringLiteral("endpoint")), KimiPresets::moonshotSites().at(0).endpoint);
  EXPECT_EQ(global.defaults.value(QStringLiteral("endpoint")), KimiPresets::moonshotSites().at(1).endpoint);
  EXPECT_NE(china.setupGuide->signupURL.host(), global.setupGuide->signupURL.host());
  // Unlike the other preset, this one sends both regions to the same sign-up page.
  EXPECT_EQ(KimiPresets::kimiCodePreset(true).setupGuide->signupURL, KimiPresets::kimiCodePreset(false).setupGuide->signupURL);
  // QMap returns its keys sorted, so the expected list is alphabetical. It is also complete, so a
  // default added to the preset has to be added here.
  EXPECT_EQ(china.defaults.keys(), (QStringList{"endpoint", "maxTokensParam", "model", "thinkingStyle"}));

  // The ids are UTF-16 constants and have to be converted before they can be passed as QString.
  const QString moonshot = QString::fromUtf16(KimiPresets::moonshotID);
  const QString code = QString::fromUtf16(KimiPresets::kimiCodeID);
  const QString endpoint = china.defaults.value(QStringLiteral("endpoint"));
  EXPECT_EQ(KimiPresets::matchingSite(moonshot, endpoint)->id, QStringLiteral("cn"));
  // Blanks around the address are ignored, but the rest must match exactly: a trailing slash or
  // upper-case letters give no site. The id counts as well, so the right address under the other
  // preset finds nothing.
  EXPECT_EQ(KimiPresets::matchingSite(moonshot, QStringLiteral("  ") + endpoint + QStringLiteral("\n"))->id, QStringLiteral("cn"));
  EXPECT_EQ(KimiPresets::matchingSite(moonshot, endpoint + u'/'), std::nullopt);
  EXPECT_EQ(KimiPresets::matchingSite(moonshot, endpoint.toUpper()), std::nullopt);
  EXPECT_EQ(KimiPresets::matchingSite(code, endpoint), std::nullopt);
  // An id that belongs to neither preset gives an empty list and no error.
  EXPECT_EQ(KimiPresets::sites(QStringLiteral("deepseek-llm")), QList<ProviderSite>());
  EXPECT_EQ(KimiPresets::note(moonshot), std::nullopt);
  EXPECT_TRUE(KimiPresets::note(code));
  EXPECT_EQ(KimiPresets::sites(code).size(), 2);
}

} // namespace
} // namespace tov
