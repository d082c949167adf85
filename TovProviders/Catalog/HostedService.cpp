/*
 * Describes a speech and a language-model service that share one required secret field and are
 * marked unavailable, while their common factory refuses every configuration.
 */
#include "TovProviders/Catalog/HostedService.h"

#include "TovCore/Support/Localized.h"

namespace tov::HostedService {

QList<ConfigField> fields() {
  return {{QStringLiteral("accountToken"), localized("账户令牌"), ConfigFieldKind::secret, true, std::nullopt, {}}};
}

const ProviderDescriptor& asrDescriptor() {
  static const ProviderDescriptor built{QStringLiteral("hosted-asr"), ProviderKind::asr,
                                        localized("托管转写服务"), fields(), {}, false};
  return built;
}

const ProviderDescriptor& llmDescriptor() {
  static const ProviderDescriptor built{QStringLiteral("hosted-llm"), ProviderKind::llm,
                                        localized("托管大模型服务"), fields(), {}, false};
  return built;
}

ProviderError unavailableError() {
  return ProviderError::permanent(localized("托管服务尚未开放"));
}

// The configuration is not read: one with a token ends in the same error as one without.
void make(const ResolvedProviderConfig&) {
  throw unavailableError();
}

} // namespace tov::HostedService
