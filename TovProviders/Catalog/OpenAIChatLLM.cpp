/*
 * Defines chat-completion language models for the catalog and turns stored text into typed
 * provider settings. Enum choices make a round trip: presets and field defaults write them with
 * toStored(), and the factory reads them back with fromStored(). The factory finishes every check
 * before it creates a provider, so a refused configuration leaves nothing behind.
 */
#include "TovProviders/Catalog/OpenAIChatLLM.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovProviders/Catalog/ConfigChecks.h"
#include "TovProviders/Catalog/KimiPresets.h"
#include "TovProviders/Catalog/ServiceFields.h"
#include "TovProviders/Catalog/ServiceGuides.h"
#include "TovProviders/Catalog/ServiceSites.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"

#include <QRegularExpression>

namespace tov::OpenAIChatLLM {

namespace {

// Takes the enums rather than their text, so a preset cannot hold a spelling that the factory
// would refuse. The name is a QString because some callers pass a localized one.
ProviderPreset preset(const char* id, QString name, const char* endpoint, const char* model,
                      ChatThinkingStyle style, MaxTokensParam param, ProviderSetupGuide guide) {
  return {QString::fromLatin1(id),
          std::move(name),
          {{QStringLiteral("endpoint"), QString::fromLatin1(endpoint)},
           {QStringLiteral("model"), QString::fromLatin1(model)},
           {QStringLiteral("thinkingStyle"), toStored(style)},
           {QStringLiteral("maxTokensParam"), toStored(param)}},
          std::move(guide)};
}

// Collects the stored texts of an enum's cases in their given order, so the choices offered by a
// field follow the enum's case table without a second list to maintain.
QStringList casesOf(const auto& cases) {
  QStringList texts;
  for (const auto& c : cases)
    texts.append(c.text.toString());
  return texts;
}

} // namespace

const ProviderDescriptor& descriptor() {
  static const ProviderDescriptor built = [] {
    // Read once, so that both Kimi presets below get the same site.
    const bool china = KimiPresets::prefersChinaSite();
    ProviderDescriptor d;
    d.id = QString::fromUtf16(descriptorID);
    d.kind = ProviderKind::llm;
    d.displayName = localized("OpenAI 兼容大模型");
    // The defaults given here for the thinking style and the limit parameter are repeated as
    // fallbacks in make(). Change both places together, or a configuration lacking the value will
    // behave differently from what the field shows.
    d.fields = {ServiceFields::endpoint(), ServiceFields::model(), ServiceFields::apiKey(),
                {QStringLiteral("thinkingStyle"), localized("关闭思考的参数写法"), ConfigFieldKind::choice, true,
                 toStored(ChatThinkingStyle::enableThinking), casesOf(allCases<ChatThinkingStyle>())},
                {QStringLiteral("maxTokensParam"), localized("输出上限参数名"), ConfigFieldKind::choice, true,
                 toStored(MaxTokensParam::maxTokens), casesOf(allCases<MaxTokensParam>())},
                {QStringLiteral("maxOutputTokens"), localized("输出上限（可空，正整数）"), ConfigFieldKind::text,
                 false, std::nullopt, {}}};
    d.presets = {
        preset("xiaomi-mimo-llm", localized("小米 MiMo"), ServiceSites::mimoChat, "mimo-v2.6-pro",
               ChatThinkingStyle::thinkingType, MaxTokensParam::maxCompletionTokens, ServiceGuides::mimo()),
        preset("aliyun-bailian-llm", localized("阿里云百炼"), ServiceSites::bailianChat, "qwen-plus",
               ChatThinkingStyle::enableThinking, MaxTokensParam::maxTokens, ServiceGuides::bailian()),
        preset("siliconflow-llm", localized("硅基流动"), ServiceSites::siliconFlowChat,
               "deepseek-ai/DeepSeek-V4-Flash", ChatThinkingStyle::enableThinking, MaxTokensParam::maxTokens,
               ServiceGuides::siliconFlow()),
        preset("deepseek-llm", QStringLiteral("DeepSeek"), ServiceSites::deepSeekChat, "deepseek-flash",
               ChatThinkingStyle::thinkingType, MaxTokensParam::maxTokens, ServiceGuides::deepSeek()),
        KimiPresets::moonshotPreset(china),
        KimiPresets::kimiCodePreset(china)};
    d.isAvailable = true;
    return d;
  }();
  return built;
}

std::shared_ptr<LLMProvider> make(const ResolvedProviderConfig& config,
                                  std::shared_ptr<const HttpSession> session) {
  OpenAIChatLLMProvider::Settings settings;
  settings.endpoint = ConfigChecks::endpoint(config);
  settings.model = ConfigChecks::model(config);

  // The fallback covers only an absent value. Text that is present but names no style is refused
  // below rather than replaced, so a mistyped setting does not silently change the request.
  const auto style = fromStored<ChatThinkingStyle>(
      config.value(QStringLiteral("thinkingStyle")).value_or(toStored(ChatThinkingStyle::enableThinking)));
  if (!style)
    throw ProviderError::permanent(localized("关闭思考的参数写法无效"));
  // Same rule as for the style: absent means maxTokens, unknown text is an error.
  const auto param = fromStored<MaxTokensParam>(
      config.value(QStringLiteral("maxTokensParam")).value_or(toStored(MaxTokensParam::maxTokens)));
  if (!param)
    throw ProviderError::permanent(localized("输出上限参数名无效"));

  // Without a value the block is skipped and capabilities.maxOutputTokens keeps the default of
  // Settings.
  if (const std::optional<QString> limit = config.value(QStringLiteral("maxOutputTokens"))) {
    // The anchors demand that the entire text is an optional sign and ASCII digits. The number
    // conversion alone would also accept surrounding whitespace, and a $ anchor would let a final
    // line break through.
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    bool ok = false;
    // When the pattern fails, the conversion is not run and ok stays false; a number too large for
    // 64 bits also leaves ok false. So "+8192" gives 8192, "1e4" fails the pattern, "0" and "-5"
    // convert but fail the range test, and twenty nines overflow. All four bad cases end in the
    // same error.
    const qlonglong value = whole.match(*limit).hasMatch() ? limit->toLongLong(&ok) : 0;
    if (!ok || value < 1)
      throw ProviderError::permanent(localized("输出上限必须是正整数"));
    settings.capabilities.maxOutputTokens = value;
  }

  settings.thinkingStyle = *style;
  settings.maxTokensParam = *param;
  settings.apiKey = config.value(QStringLiteral("apiKey"));
  return std::make_shared<OpenAIChatLLMProvider>(std::move(settings), std::move(session),
                                                 LLMOutputLimitMemory::shared(), MonotonicClock::steady());
}

} // namespace tov::OpenAIChatLLM
