/*
 * Builds the configuration fields for address, model and key afresh on each call; the key differs
 * by its secret kind, its false flag and its untranslated label.
 */
#include "TovProviders/Catalog/ServiceFields.h"

#include "TovCore/Support/Localized.h"

namespace tov::ServiceFields {

ConfigField endpoint() {
  return {QStringLiteral("endpoint"), localized("服务地址"), ConfigFieldKind::url, true, std::nullopt, {}};
}

ConfigField model() {
  return {QStringLiteral("model"), localized("模型"), ConfigFieldKind::text, true, std::nullopt, {}};
}

ConfigField apiKey() {
  return {QStringLiteral("apiKey"), QStringLiteral("API Key"), ConfigFieldKind::secret, false, std::nullopt, {}};
}

} // namespace tov::ServiceFields
