/*
 * Defines chat-audio speech services for the catalog and builds their providers. The least direct
 * part is the context mode, which decides whether hotwords are supported: an explicit stored
 * choice wins, otherwise the endpoint's host is compared with that of the first built-in preset.
 * The factory and any other caller of that resolution therefore get the same answer for the same
 * values.
 */
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Catalog/ConfigChecks.h"
#include "TovProviders/Catalog/ServiceFields.h"
#include "TovProviders/Catalog/ServiceGuides.h"
#include "TovProviders/Catalog/ServiceSites.h"
#include "TovProviders/Speech/OpenAIChatAudioASRProvider.h"

namespace tov::OpenAIChatAudioASR {

const ProviderDescriptor& descriptor() {
  // The lambda runs once, under the language's guarantee for local statics. It must not reach
  // supportsSystemContext(), which calls descriptor() and would re-enter this initialisation.
  static const ProviderDescriptor built = [] {
    ProviderDescriptor d;
    d.id = QString::fromUtf16(descriptorID);
    d.kind = ProviderKind::asr;
    d.displayName = localized("对话式音频识别");
    d.fields = {ServiceFields::endpoint(), ServiceFields::model(), ServiceFields::apiKey(),
                {QStringLiteral("language"), localized("语言（留空为自动识别；可填 zh / en）"),
                 ConfigFieldKind::text, false, std::nullopt, {}},
                {QStringLiteral("contextMode"), localized("热词（背景说明）"), ConfigFieldKind::choice, false,
                 toStored(ChatAudioContextMode::none),
                 {toStored(ChatAudioContextMode::none), toStored(ChatAudioContextMode::system)}}};
    // Bailian has to stay first, because supportsSystemContext() takes its host from
    // presets.front().
    d.presets = {
        {QStringLiteral("aliyun-bailian"), localized("阿里云百炼"),
         {{QStringLiteral("endpoint"), QString::fromLatin1(ServiceSites::bailianChat)},
          {QStringLiteral("model"), QStringLiteral("qwen3-asr-flash")},
          {QStringLiteral("contextMode"), toStored(ChatAudioContextMode::system)}},
         ServiceGuides::bailian()},
        {QStringLiteral("xiaomi-mimo"), localized("小米 MiMo"),
         {{QStringLiteral("endpoint"), QString::fromLatin1(ServiceSites::mimoChat)},
          {QStringLiteral("model"), QStringLiteral("mimo-v2.5-asr")},
          {QStringLiteral("contextMode"), toStored(ChatAudioContextMode::none)}},
         ServiceGuides::mimo()}};
    d.isAvailable = true;
    return d;
  }();
  return built;
}

ProviderCapabilities capabilities() {
  return {std::chrono::seconds(300), 7'000'000, AudioFormatSpec::speech16kMono, false, false, false};
}

std::shared_ptr<ASRProvider> make(const ResolvedProviderConfig& config,
                                  std::shared_ptr<const HttpSession> session) {
  OpenAIChatAudioASRProvider::Settings settings;
  settings.endpoint = ConfigChecks::endpoint(config);
  settings.model = ConfigChecks::model(config);
  settings.language = config.value(QStringLiteral("language"));
  // "auto" in any letter case is treated as no language, which the field's label describes as
  // automatic recognition, so the word itself is not passed to the provider.
  if (settings.language && settings.language->toLower() == u"auto")
    settings.language.reset();
  settings.contextMode = resolvedContextMode(config.values);
  settings.capabilities = capabilities();
  // Has to follow the assignment above, which replaces the whole struct and would put the flag
  // back to false. A mode of system gives true, none gives false.
  settings.capabilities.supportsHotwords = settings.contextMode == ChatAudioContextMode::system;
  settings.apiKey = config.value(QStringLiteral("apiKey"));
  return std::make_shared<OpenAIChatAudioASRProvider>(std::move(settings), std::move(session));
}

ChatAudioContextMode resolvedContextMode(const QMap<QString, QString>& values) {
  if (values.isEmpty())
    return ChatAudioContextMode::none;
  const auto stored = values.constFind(QStringLiteral("contextMode"));
  // Text that names no mode is not an error: it falls through to the endpoint rule, just as a
  // missing entry does. For example, an unrecognised mode with the Bailian endpoint resolves to
  // system.
  if (stored != values.cend())
    if (const auto mode = fromStored<ChatAudioContextMode>(*stored))
      return *mode;
  // The map is wrapped in a configuration with an empty id only to read the endpoint through the
  // same value() lookup that the factory uses.
  const std::optional<QString> endpoint =
      ResolvedProviderConfig{QString(), values}.value(QStringLiteral("endpoint"));
  const QUrl url = endpoint ? QUrl(*endpoint, QUrl::StrictMode) : QUrl();
  if (!url.isValid())
    return ChatAudioContextMode::none;
  return supportsSystemContext(url) ? ChatAudioContextMode::system : ChatAudioContextMode::none;
}

bool supportsSystemContext(const QUrl& endpoint) {
  // Only hosts are compared, so another path or port on the same host still counts. The emptiness
  // tests keep two URLs without a host from being equal to each other.
  const QString bailianHost =
      QUrl(descriptor().presets.front().defaults.value(QStringLiteral("endpoint"))).host();
  return !endpoint.host().isEmpty() && !bailianHost.isEmpty() && endpoint.host() == bailianHost;
}

} // namespace tov::OpenAIChatAudioASR
