/*
 * Defines multipart transcription services for the catalog and builds their providers. Unlike the
 * chat-audio entry, it has no fields beyond endpoint, model and key, so the factory copies checked
 * values and fixed capabilities straight into the settings.
 */
#include "TovProviders/Catalog/OpenAICompatibleASR.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Catalog/ConfigChecks.h"
#include "TovProviders/Catalog/ServiceFields.h"
#include "TovProviders/Catalog/ServiceGuides.h"
#include "TovProviders/Catalog/ServiceSites.h"
#include "TovProviders/Speech/OpenAICompatibleASRProvider.h"

namespace tov::OpenAICompatibleASR {

const ProviderDescriptor& descriptor() {
  // The values are positional and must follow the member order of ProviderDescriptor; the closing
  // true marks the service as available.
  static const ProviderDescriptor built{
      QString::fromUtf16(descriptorID),
      ProviderKind::asr,
      localized("OpenAI 兼容转写"),
      {ServiceFields::endpoint(), ServiceFields::model(), ServiceFields::apiKey()},
      {{QStringLiteral("siliconflow"), localized("硅基流动"),
        {{QStringLiteral("endpoint"), QString::fromLatin1(ServiceSites::siliconFlowTranscriptions)},
         {QStringLiteral("model"), QStringLiteral("FunAudioLLM/SenseVoiceSmall")}},
        ServiceGuides::siliconFlow()}},
      true};
  return built;
}

ProviderCapabilities capabilities() {
  return {std::chrono::seconds(3600), 50'000'000, AudioFormatSpec::speech16kMono, false, false, false};
}

std::shared_ptr<ASRProvider> make(const ResolvedProviderConfig& config,
                                  std::shared_ptr<const HttpSession> session) {
  OpenAICompatibleASRProvider::Settings settings;
  // The endpoint is checked before the model, so a configuration with both wrong reports the
  // endpoint. The key is optional here and needs no check of its own beyond the one made with the
  // endpoint.
  settings.endpoint = ConfigChecks::endpoint(config);
  settings.model = ConfigChecks::model(config);
  settings.apiKey = config.value(QStringLiteral("apiKey"));
  settings.capabilities = capabilities();
  return std::make_shared<OpenAICompatibleASRProvider>(std::move(settings), std::move(session));
}

} // namespace tov::OpenAICompatibleASR
