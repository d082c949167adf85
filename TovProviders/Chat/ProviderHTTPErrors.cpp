/*
 * Turns HTTP statuses, error bodies and Qt network errors into ProviderError values. For a status,
 * the service's message is extracted, masked and checked for signs of an exhausted balance before
 * the status alone decides the kind; a 429 also carries the Retry-After delay if it can be read.
 * Transport failures skip the body and are sorted by Qt's error code. The functions share no
 * changing state.
 */
#include "TovProviders/Chat/ProviderHTTPErrors.h"

#include "TovCore/Support/Json.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tov::ProviderHTTPErrors {

namespace {

constexpr qsizetype messageLimit = 200;

// A "quota" that is really a rate: per minute, per second, per day of requests or tokens.
bool speaksOfRate(const QString& lowered) {
  // The Latin patterns are lower-case, so the caller must pass lowered text. The word boundaries
  // keep a short form such as "rpm" from matching inside a longer word.
  static const QRegularExpression rate = text::regex(QStringLiteral(
      "(per|每)\\s*(second|minute|hour|day|秒|分钟|小时|天)|\\b(rpm|tpm|rps|qps|rpd|tpd)\\b|"
      "rate[ _-]?limit|requests? per|tokens? per|频率|速率"));
  return lowered.contains(rate);
}

} // namespace

QString masked(QString text, const std::optional<QString>& apiKey) {
  // Replacing an empty string would insert the stars around every character, so an empty key is
  // left out.
  if (apiKey && !apiKey->isEmpty())
    text.replace(*apiKey, QStringLiteral("***"));
  return text;
}

QString serverMessage(QByteArrayView body) {
  // With exceptions switched off, malformed input gives a discarded value that is not an object,
  // and the raw body is used below.
  const json::Json object =
      json::Json::parse(std::string_view(body.data(), static_cast<size_t>(body.size())), nullptr,
                        false);
  if (object.is_object()) {
    // The type is checked before the value is fetched, because get would throw on a number or
    // null.
    const auto stringAt = [](const json::Json& holder, const char* key) -> std::optional<QString> {
      const auto found = holder.find(key);
      if (found != holder.end() && found->is_string())
        return QString::fromStdString(found->get<std::string>());
      return std::nullopt;
    };
    if (auto message = stringAt(object, "message"))
      return *message;
    // Tried after a top-level "message": both {"error":{"message":"bad key"}} and {"error":"bad
    // key"} give "bad key".
    const auto error = object.find("error");
    if (error != object.end()) {
      if (error->is_object())
        if (auto message = stringAt(*error, "message"))
          return *message;
      if (error->is_string())
        return QString::fromStdString(error->get<std::string>());
    }
  }
  // Plain text, HTML and JSON without a usable message end up here and are shown as they came,
  // trimmed.
  QString text = text::trimmed(QString::fromUtf8(body));
  return text.isEmpty() ? localized("（无响应内容）") : text;
}

bool looksLikeQuota(const QString& message) {
  const QString lowered = message.toLower();
  // An exhausted balance is a quota; a limit per minute or per day is a rate limit that
  // passes, whatever word the service chose for it.
  if (text::containsAny(lowered, {"insufficient_quota", "insufficient balance", "insufficient credit",
                            "exceeded your current quota", "余额不足", "额度不足", "余额", "欠费",
                            "account is in good standing"}))
    return true;
  // "Quota exceeded for requests per minute" speaks of a rate, so it does not count here and,
  // without "insufficient", ends as false.
  if (lowered.contains(QStringLiteral("quota exceeded")) && !speaksOfRate(lowered))
    return true;
  const qsizetype insufficient = lowered.indexOf(QStringLiteral("insufficient"));
  if (insufficient < 0)
    return false;
  // Catches wordings with something in between, such as "insufficient account balance". Only text
  // from the first "insufficient" on is searched, so a balance named before it does not count.
  const QStringView after = QStringView(lowered).sliced(insufficient);
  for (const char* word : {"balance", "credit", "funds", "quota"})
    if (after.contains(QLatin1StringView(word)))
      return true;
  return false;
}

std::optional<double> retryAfterSeconds(const std::optional<QString>& header) {
  if (!header)
    return std::nullopt;
  const std::string text = header->toStdString();
  // The empty check comes first because front, back and the later *begin need at least one
  // character.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      std::isspace(static_cast<unsigned char>(text.back())))
    return std::nullopt;
  // Decimal or exponent notation only, with a point whatever the user's locale: from_chars
  // reads neither a decimal comma nor hexadecimal, "inf" and "nan" are kept out here.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-'))
      return std::nullopt;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // "+5" is read as 5. "+-5" keeps its plus, so from_chars rejects it instead of reading a
  // negative number.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
    ++begin;  // a sign the C number form allows and from_chars does not
  double seconds = 0;
  const auto [stop, error] = std::from_chars(begin, end, seconds, std::chars_format::general);
  // The whole value must be consumed: "1.2.3" stops after 1.2 and is rejected. "1e999" fails as
  // out of range.
  if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds < 0)
    return std::nullopt;
  // "0" becomes 1, so a given delay is never shorter than a second; "2.5" stays 2.5.
  return std::max(seconds, 1.0);
}

ProviderError errorForStatus(int status, const std::optional<QString>& retryAfter,
                             QByteArrayView body, const std::optional<QString>& apiKey) {
  // Masking comes before truncation: a key cut in half at the limit would no longer match and part
  // of it would show.
  const QString message = masked(serverMessage(body), apiKey);
  // The message is inserted last, so a "%1" in the service's own text stays as it is.
  const QString text = QStringLiteral("HTTP %1：%2").arg(status).arg(text::truncated(message, messageLimit));

  if (status == 402)
    return ProviderError::quotaExceeded(text);
  // Must come before the switch, which would call these invalid input, an authentication failure
  // or a rate limit. A 429 saying "insufficient_quota" becomes quotaExceeded and its Retry-After
  // is not used. The full message is searched, not the shortened one.
  if ((status == 400 || status == 403 || status == 429) && looksLikeQuota(message))
    return ProviderError::quotaExceeded(text);

  switch (status) {
  case 400:
  case 413:
  case 415:
  case 422:
    return ProviderError::invalidInput(text);
  case 401:
  case 403:
    return ProviderError::authentication(text);
  case 404:
    return ProviderError::permanent(localized("%1（服务地址不存在，请检查设置）").arg(text));
  case 429:
    if (const std::optional<double> seconds = retryAfterSeconds(retryAfter))
      return ProviderError::rateLimited(std::chrono::duration<double>(*seconds), text);
    // A missing or unreadable Retry-After still gives a rate limit, only without a delay.
    return ProviderError::rateLimited(std::nullopt, text);
  default:
    break;
  }
  if (status >= 500 && status <= 599)
    return ProviderError::transient(text);
  // Whatever no rule above names, such as 409, counts as permanent.
  return ProviderError::permanent(text);
}

ProviderError errorForTransport(QNetworkReply::NetworkError code, const QString& description,
                                const std::optional<QString>& apiKey) {
  const QString text = masked(description, apiKey);
  switch (code) {
  case QNetworkReply::ProtocolUnknownError:
    return ProviderError::permanent(localized("服务地址无效：%1").arg(text));
  case QNetworkReply::AuthenticationRequiredError:
    return ProviderError::authentication(text);
  // Time-outs, refused connections and failed host lookups all land here as transient.
  default:
    return ProviderError::transient(text);
  }
}

} // namespace tov::ProviderHTTPErrors
