/*
 * Checks the provider settings model: which required fields are still missing, which ones are
 * secret, how configured values are read, and what an error carries. Blank values count as absent,
 * both when missing fields are listed and when a value is read.
 */
#include "TovCore/LLM/ProviderModel.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

// Has one field each of the kinds url, secret, text and choice. Only "note" is optional, so it
// must not show up among the missing fields.
ProviderDescriptor descriptor() {
  ProviderDescriptor d;
  d.id = QStringLiteral("openai-compatible");
  d.fields = {
      {QStringLiteral("baseURL"), QStringLiteral("地址"), ConfigFieldKind::url, true, QStringLiteral("https://x"), {}},
      {QStringLiteral("apiKey"), QStringLiteral("密钥"), ConfigFieldKind::secret, true, std::nullopt, {}},
      {QStringLiteral("note"), QStringLiteral("备注"), ConfigFieldKind::text, false, std::nullopt, {}},
      {QStringLiteral("model"), QStringLiteral("模型"), ConfigFieldKind::choice, true, std::nullopt,
       {QStringLiteral("a"), QStringLiteral("b")}},
  };
  return d;
}

} // namespace

TEST(ProviderDescriptor, ListsMissingRequiredFieldsInFieldOrder) {
  const auto d = descriptor();
  EXPECT_EQ(d.missingRequiredFields({}),
            (QStringList{QStringLiteral("baseURL"), QStringLiteral("apiKey"), QStringLiteral("model")}));
  // A value of nothing but whitespace leaves "baseURL" missing, while " k " has content and
  // satisfies "apiKey".
  const QMap<QString, QString> values{{QStringLiteral("baseURL"), QStringLiteral(" \n\t")},
                                      {QStringLiteral("apiKey"), QStringLiteral(" k ")},
                                      {QStringLiteral("model"), QStringLiteral("a")}};
  EXPECT_EQ(d.missingRequiredFields(values), QStringList{QStringLiteral("baseURL")});
  EXPECT_EQ(d.secretKeys(), QStringList{QStringLiteral("apiKey")});
  EXPECT_TRUE(ProviderDescriptor{}.secretKeys().isEmpty());
}

TEST(ResolvedProviderConfig, ValueIsTrimmedAndBlankMeansNone) {
  const ResolvedProviderConfig config{
      QStringLiteral("d"),
      {{QStringLiteral("model"), QStringLiteral("  gpt-x\n")}, {QStringLiteral("blank"), QStringLiteral(" ")}}};
  EXPECT_EQ(config.value(QStringLiteral("model")), QStringLiteral("gpt-x"));
  // A blank value and an absent key give the same result, so a caller cannot tell them apart.
  EXPECT_EQ(config.value(QStringLiteral("blank")), std::nullopt);
  EXPECT_EQ(config.value(QStringLiteral("missing")), std::nullopt);
}

TEST(ProviderError, CategoryMessageAndDelay) {
  const auto limited = ProviderError::rateLimited(std::nullopt, QStringLiteral("慢一点"));
  EXPECT_EQ(limited.category(), ProviderErrorCategory::rateLimited);
  EXPECT_EQ(limited.message(), QStringLiteral("慢一点"));
  // No delay and a delay of zero seconds are different values, even with the same category and
  // message.
  EXPECT_FALSE(limited == ProviderError::rateLimited(std::chrono::seconds(0), QStringLiteral("慢一点")));
  EXPECT_TRUE(limited == ProviderError::rateLimited(std::nullopt, QStringLiteral("慢一点")));
  EXPECT_EQ(ProviderError::transient(QStringLiteral("x")).retryAfter(), std::nullopt);
  EXPECT_EQ(toStored(ProviderErrorCategory::quotaExceeded), QStringLiteral("quotaExceeded"));
}
