/*
 * Checks how a failed HTTP call becomes a ProviderError by calling the mapping functions directly
 * with plain values, so no server takes part. A status, an optional Retry-After header, a reply
 * body and the key go in, and the resulting error is compared with an expected one built by hand.
 * Further tests take single steps of that mapping on their own: cutting long text, masking the
 * key, reading the delay and telling a spent quota from a rate limit. Transport failures, which
 * carry no status, come last.
 */
#include "ProvidersTestSupport.h"

#include "TovProviders/Chat/ProviderHTTPErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

namespace errors = ProviderHTTPErrors;

// Begins with sk- so that PrintTo in the support header hides it when a comparison fails.
const QString key = QStringLiteral("sk-secret");

// Gives the nested form, {"error":{"message":"..."}}. The table below also has a top-level
// message, a plain string under error and bodies that are not JSON, and expects the bare text from
// each.
QByteArray errorBody(const QString& message) {
  return QByteArray::fromStdString(json::Json{{"error", {{"message", message.toStdString()}}}}.dump());
}

TEST(ProviderHTTPErrors, PicksTheCaseAndTextByStatus) {
  struct Case {
    const char* name;
    int status;
    std::optional<QString> retryAfter;
    QByteArray body;
    ProviderError expected;
  };
  // Status and wording decide together. "insufficient funds" turns a 403 into a spent quota, while
  // a 401 with the same words stays authentication. A 429 with the header "30" is a spent quota
  // when the current quota is exceeded, but a rate limit with a 30 s delay when the quota is one
  // per minute.
  const Case cases[] = {
      {"400 balance", 400, {}, errorBody(QStringLiteral("Insufficient Balance")),
       ProviderError::quotaExceeded(QStringLiteral("HTTP 400：Insufficient Balance"))},
      {"400 plain", 400, {}, R"({"message":"bad field"})",
       ProviderError::invalidInput(QStringLiteral("HTTP 400：bad field"))},
      {"402", 402, {}, R"({"error":"pay up"})", ProviderError::quotaExceeded(QStringLiteral("HTTP 402：pay up"))},
      {"403 funds", 403, {}, errorBody(QStringLiteral("insufficient funds")),
       ProviderError::quotaExceeded(QStringLiteral("HTTP 403：insufficient funds"))},
      {"401 funds stays authentication", 401, {}, errorBody(QStringLiteral("insufficient funds")),
       ProviderError::authentication(QStringLiteral("HTTP 401：insufficient funds"))},
      {"429 daily quota used up", 429, QStringLiteral("30"), errorBody(QStringLiteral("You exceeded your current quota")),
       ProviderError::quotaExceeded(QStringLiteral("HTTP 429：You exceeded your current quota"))},
      {"429 per-minute quota is a rate", 429, QStringLiteral("30"),
       errorBody(QStringLiteral("quota exceeded for requests per minute")),
       ProviderError::rateLimited(std::chrono::seconds(30), QStringLiteral("HTTP 429：quota exceeded for requests per minute"))},
      {"429 RPM quota is a rate", 429, {}, errorBody(QStringLiteral("Quota exceeded: RPM limit")),
       ProviderError::rateLimited(std::nullopt, QStringLiteral("HTTP 429：Quota exceeded: RPM limit"))},
      {"404", 404, {}, "", ProviderError::permanent(QStringLiteral("HTTP 404：（无响应内容）（服务地址不存在，请检查设置）"))},
      {"413", 413, {}, "too big", ProviderError::invalidInput(QStringLiteral("HTTP 413：too big"))},
      {"503", 503, {}, "busy", ProviderError::transient(QStringLiteral("HTTP 503：busy"))},
      {"302", 302, {}, "moved", ProviderError::permanent(QStringLiteral("HTTP 302：moved"))},
      {"418", 418, {}, "teapot", ProviderError::permanent(QStringLiteral("HTTP 418：teapot"))},
      {"key masked", 401, {}, errorBody(QStringLiteral("key sk-secret is wrong, sk-secret")),
       ProviderError::authentication(QStringLiteral("HTTP 401：key *** is wrong, ***"))},
      {"white space body", 500, {}, " \n\t", ProviderError::transient(QStringLiteral("HTTP 500：（无响应内容）"))},
      {"invalid UTF-8 replaced", 500, {}, "bad \xff byte", ProviderError::transient(QStringLiteral("HTTP 500：bad \uFFFD byte"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::errorForStatus(c.status, c.retryAfter, c.body, key), c.expected);
  }
}

TEST(ProviderHTTPErrors, CutsLongMessagesButTestsTheWholeOneForQuota) {
  // The quota words start after 1000 characters, far beyond the 200 that are kept. A check on the
  // cut text would miss them and give invalidInput, as for other 400 replies.
  const QString message = QString(1000, u'字') + QStringLiteral(" insufficient balance");
  const ProviderError error = errors::errorForStatus(400, {}, errorBody(message), {});
  EXPECT_EQ(error, ProviderError::quotaExceeded(QStringLiteral("HTTP 400：") + QString(200, u'字')));
}

// The limit counts what a reader sees as one character: an emoji with its skin tone is four
// UTF-16 units and a letter with a combining accent two, and neither may be split.
TEST(ProviderHTTPErrors, CutsLongMessagesAtWholeCharacters) {
  const struct {
    const char* name;
    QString character;
  } cases[] = {
      {"emoji outside the basic plane with a modifier", QStringLiteral("\U0001F44D\U0001F3FD")},
      {"letter with a combining accent", QStringLiteral("e\u0301")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 250 characters go in and 200 must remain. For the emoji that is 1000 UTF-16 units cut to
    // 800, so a limit counted in units would keep just 50 of them.
    const QString message = c.character.repeated(250);
    const ProviderError error = errors::errorForStatus(500, {}, errorBody(message), {});
    EXPECT_EQ(error, ProviderError::transient(QStringLiteral("HTTP 500：") + c.character.repeated(200)));
  }
}

// Replacing an empty string in a QString inserts the mask between all the characters, so an empty
// key has to be treated like a missing one.
TEST(ProviderHTTPErrors, AnEmptyKeyMasksNothing) {
  EXPECT_EQ(errors::masked(QStringLiteral("a b"), QString()), QStringLiteral("a b"));
  EXPECT_EQ(errors::masked(QStringLiteral("a b"), std::nullopt), QStringLiteral("a b"));
}

TEST(ProviderHTTPErrors, ReadsRetryAfterInItsNumberFormOnly) {
  struct Case {
    std::optional<QString> header;
    std::optional<double> expected;
  };
  // Delays below one second are raised to one, so "0.2" and "0" both give 1.0. An HTTP date, a
  // leading blank, hexadecimal, infinity, a negative number and an overflowing 1e999 all give no
  // delay instead of an error.
  const Case cases[] = {
      {QStringLiteral("0.2"), 1.0},  {QStringLiteral("30"), 30.0},   {QStringLiteral("0"), 1.0},
      {QStringLiteral("1e2"), 100.0}, {QStringLiteral("-5"), {}},     {QStringLiteral("soon"), {}},
      {QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"), {}},          {QStringLiteral(" 30"), {}},
      {QStringLiteral("inf"), {}},   {QStringLiteral("0x10"), {}},   {QStringLiteral("1e999"), {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or(QStringLiteral("(none)")).toStdString());
    EXPECT_EQ(errors::retryAfterSeconds(c.header), c.expected);
  }
}

// The header's number form is the wire's, whatever the user's decimal separator.
TEST(ProviderHTTPErrors, ReadsRetryAfterUnderADecimalCommaLocale) {
  // A named local lives to the end of the test body, so it covers the loop and the check after it.
  const test::CommaDecimalNumbers german;
  struct Case {
    const char* header;
    std::optional<double> expected;
  };
  // "1.5" must stay 1.5 and "1,5" must be refused, the reverse of what a decimal comma would
  // suggest. One leading plus is accepted; "+-1" has two signs and is not.
  const Case cases[] = {{"0.2", 1.0},  {"1.5", 1.5},  {"2.5e1", 25.0}, {"+3.25", 3.25},
                        {"1,5", {}},   {"30", 30.0},  {"-0.5", {}},    {"+-1", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(errors::retryAfterSeconds(QString::fromLatin1(c.header)), c.expected);
  }
  // Takes the same number through the whole status mapping, where the fraction of a second must
  // survive.
  EXPECT_EQ(errors::errorForStatus(429, QStringLiteral("1.5"), "{}", {}).retryAfter(),
            std::chrono::duration<double>(1.5));
}

TEST(ProviderHTTPErrors, TellsAnEmptyBalanceFromARateLimit) {
  struct Case {
    const char* message;
    bool quota;
  };
  // "insufficient" alone is not enough: with "permissions" it is no quota matter until the word
  // quota appears too. A sign of a rate, such as "per minute", "RPM" or "每分钟", outweighs "quota
  // exceeded".
  const Case cases[] = {
      {"insufficient_quota", true},
      {"Your account is not in good standing", false},
      {"please check the account is in good standing", true},
      {"账户余额不足", true},
      {"您已欠费", true},
      {"insufficient permissions for this quota", true},
      {"insufficient permissions", false},
      {"Quota exceeded", true},
      {"Quota exceeded for quota metric 'Requests' per minute", false},
      {"rate limit reached: quota exceeded, 60 RPM", false},
      {"每分钟请求 quota exceeded", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errors::looksLikeQuota(QString::fromUtf8(c.message)), c.quota);
  }
}

// These messages get no "HTTP n" prefix because there was no reply. An unknown protocol is
// permanent, as the address itself is wrong, while a host that was not found is transient.
TEST(ProviderHTTPErrors, MapsTransportFailuresWithTheKeyMasked) {
  EXPECT_EQ(errors::errorForTransport(QNetworkReply::ProtocolUnknownError, QStringLiteral("ftp sk-secret"), key),
            ProviderError::permanent(QStringLiteral("服务地址无效：ftp ***")));
  EXPECT_EQ(errors::errorForTransport(QNetworkReply::AuthenticationRequiredError, QStringLiteral("auth"), key),
            ProviderError::authentication(QStringLiteral("auth")));
  EXPECT_EQ(errors::errorForTransport(QNetworkReply::HostNotFoundError, QStringLiteral("no host sk-secret"), key),
            ProviderError::transient(QStringLiteral("no host ***")));
}

} // namespace
} // namespace tov
