/*
 * Builds the errors model services throw and answers questions about a provider's form and its
 * filled-in values. The descriptor works from its field list, the resolved config from the stored
 * values, and both treat a value that is blank after trimming as absent. A required field that
 * passes missingRequiredFields therefore also yields a value from the config when both see the
 * same map.
 */
#include "TovCore/LLM/ProviderModel.h"

#include "TovCore/Support/Text.h"

namespace tov {

// A delay passed with another category is dropped, so retryAfter() can be set only for
// rateLimited.
ProviderError::ProviderError(ProviderErrorCategory category, QString message,
                             std::optional<std::chrono::duration<double>> retryAfter)
    : Error(std::move(message)), m_category(category),
      m_retryAfter(category == ProviderErrorCategory::rateLimited ? retryAfter : std::nullopt) {}

ProviderError ProviderError::authentication(QString message) {
  return {ProviderErrorCategory::authentication, std::move(message)};
}
ProviderError ProviderError::quotaExceeded(QString message) {
  return {ProviderErrorCategory::quotaExceeded, std::move(message)};
}
ProviderError ProviderError::rateLimited(std::optional<std::chrono::duration<double>> retryAfter,
                                         QString message) {
  return {ProviderErrorCategory::rateLimited, std::move(message), retryAfter};
}
ProviderError ProviderError::invalidInput(QString message) {
  return {ProviderErrorCategory::invalidInput, std::move(message)};
}
ProviderError ProviderError::transient(QString message) {
  return {ProviderErrorCategory::transient, std::move(message)};
}
ProviderError ProviderError::permanent(QString message) {
  return {ProviderErrorCategory::permanent, std::move(message)};
}

// Walks the fields, not the values, so entries under unknown keys are ignored. A required field
// holding two spaces is reported just like one with no entry.
QStringList ProviderDescriptor::missingRequiredFields(const QMap<QString, QString>& values) const {
  QStringList missing;
  for (const ConfigField& field : fields) {
    if (!field.isRequired)
      continue;
    const auto found = values.constFind(field.key);
    if (found == values.cend() || text::trimmed(*found).isEmpty())
      missing.append(field.key);
  }
  return missing;
}

QStringList ProviderDescriptor::secretKeys() const {
  QStringList keys;
  for (const ConfigField& field : fields)
    if (field.isSecret())
      keys.append(field.key);
  return keys;
}

std::optional<QString> ResolvedProviderConfig::value(const QString& key) const {
  const auto found = values.constFind(key);
  if (found == values.cend())
    return std::nullopt;
  // Trims a copy; the map keeps what was entered.
  QString trimmedValue = text::trimmed(*found);
  if (trimmedValue.isEmpty())
    return std::nullopt;
  return trimmedValue;
}

QString ResolvedProviderConfig::secretPlaceholder() {
  return QStringLiteral("colloquay-placeholder-secret");
}

} // namespace tov
