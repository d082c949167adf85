/*
 * Reads the endpoint and model from a resolved configuration and turns an unusable value into a
 * permanent ProviderError, so a factory that calls these first works with a parsed URL and a
 * present model name.
 */
#include "TovProviders/Catalog/ConfigChecks.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Http/HttpExchange.h"

namespace tov::ConfigChecks {

QUrl endpoint(const ResolvedProviderConfig& config) {
  const std::optional<QString> text = config.value(QStringLiteral("endpoint"));
  // An absent value becomes an empty QUrl, which is invalid, so the next test covers absent,
  // malformed and wrong-scheme text alike.
  const QUrl url = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
  if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
    throw ProviderError::permanent(localized("服务地址无效"));
  const std::optional<QString> key = config.value(QStringLiteral("apiKey"));
  if (key && !keyMayTravelTo(url))
    throw ProviderError::permanent(localized("带 API Key 的服务地址必须使用 https（本机地址除外）"));
  return url;
}

QString model(const ResolvedProviderConfig& config) {
  const std::optional<QString> value = config.value(QStringLiteral("model"));
  if (!value)
    throw ProviderError::permanent(localized("缺少模型名称"));
  return *value;
}

} // namespace tov::ConfigChecks
