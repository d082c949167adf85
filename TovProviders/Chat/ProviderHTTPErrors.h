#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QByteArrayView>
#include <QNetworkReply>
#include <QString>

#include <optional>

// Turns a failed HTTP exchange with a model service into a ProviderError the user can read.
// Shared by the chat client and both cloud speech clients. Stateless; any thread; never throws.
namespace tov::ProviderHTTPErrors {

// `text` with every occurrence of a present, non-empty `apiKey` replaced by "***".
[[nodiscard]] QString masked(QString text, const std::optional<QString>& apiKey);

// The service's own message in an error body; "（无响应内容）" when there is none.
[[nodiscard]] QString serverMessage(QByteArrayView body);
// Whether a message says that the account's balance or quota is used up. A per-minute or
// per-day rate limit ("quota exceeded for requests per minute") is not an empty balance.
[[nodiscard]] bool looksLikeQuota(const QString& message);
// Seconds from a Retry-After value in its number form (at least 1); absent for none, a date
// form, a negative or non-finite number or any other text.
[[nodiscard]] std::optional<double> retryAfterSeconds(const std::optional<QString>& header);

[[nodiscard]] ProviderError errorForStatus(int status, const std::optional<QString>& retryAfter,
                                           QByteArrayView body,
                                           const std::optional<QString>& apiKey);
// A transport failure: `code` as Qt reported it and its description.
[[nodiscard]] ProviderError errorForTransport(QNetworkReply::NetworkError code,
                                              const QString& description,
                                              const std::optional<QString>& apiKey);

} // namespace tov::ProviderHTTPErrors
