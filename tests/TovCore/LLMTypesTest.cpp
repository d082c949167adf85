/*
 * Pins down the value types exchanged with a language model: how finish reasons and modes are read
 * from text, how usage counts are added and stored as JSON, and what makes two messages, requests
 * or responses equal. Text is matched exactly, so a change of case or a stray space gives a
 * different result. An unknown finish reason is kept as it came, while an unknown mode or role is
 * refused. The tests share no state and can run in any order.
 */
#include "TovCore/LLM/LLMTypes.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(FinishReason, ReadsServiceTextsExactly) {
  struct Case {
    const char* name;
    std::optional<QString> raw;
    FinishReason expected;
  };
  // Two service texts, "length" and "max_tokens", lead to the same reason. Anything unrecognised
  // keeps its spelling inside other, so "Stop" stays "Stop" and does not become stop. An absent
  // value and an empty one both end up as other with empty text.
  const Case cases[] = {
      {"absent", std::nullopt, FinishReason::other({})},
      {"stop", QStringLiteral("stop"), FinishReason::stop()},
      {"length", QStringLiteral("length"), FinishReason::length()},
      {"max_tokens", QStringLiteral("max_tokens"), FinishReason::length()},
      {"capitalised", QStringLiteral("Stop"), FinishReason::other(QStringLiteral("Stop"))},
      {"upper case", QStringLiteral("LENGTH"), FinishReason::other(QStringLiteral("LENGTH"))},
      {"empty", QString(), FinishReason::other({})},
      {"own reason", QStringLiteral("content_filter"), FinishReason::other(QStringLiteral("content_filter"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FinishReason(c.raw), c.expected);
  }
}

TEST(FinishReason, RawValueRoundTripsExceptReservedOtherTexts) {
  EXPECT_EQ(FinishReason::length().rawValue(), QStringLiteral("length"));
  EXPECT_EQ(FinishReason::stop().rawValue(), QStringLiteral("stop"));
  EXPECT_EQ(FinishReason::other(QStringLiteral(" tool_calls")).rawValue(), QStringLiteral(" tool_calls"));
  for (const auto& reason : {FinishReason::stop(), FinishReason::length(), FinishReason::other({}),
                             FinishReason::other(QStringLiteral("safety"))})
    EXPECT_EQ(FinishReason(reason.rawValue()), reason) << reason.rawValue().toStdString();
  // The exception to the round trip: other("max_tokens") writes out "max_tokens", and reading that
  // text back gives length.
  EXPECT_EQ(FinishReason(FinishReason::other(QStringLiteral("max_tokens")).rawValue()), FinishReason::length());

  EXPECT_TRUE(FinishReason::length().isTruncated());
  EXPECT_FALSE(FinishReason::stop().isTruncated());
  // The trailing space keeps this text in other, so it does not count as truncated even though it
  // resembles "length".
  EXPECT_FALSE(FinishReason::other(QStringLiteral("length ")).isTruncated());
  EXPECT_NE(FinishReason::other(QStringLiteral("a")), FinishReason::other(QStringLiteral("b")));
  EXPECT_EQ(FinishReason(), FinishReason(std::nullopt));
}

TEST(ThinkingMode, StoredTextAndJsonAreExact) {
  EXPECT_EQ(fromStored<ThinkingMode>(u"providerDefault"), ThinkingMode::providerDefault);
  // Unknown stored text gives an empty optional, whereas the JSON conversion further down throws
  // for the same kind of mismatch.
  EXPECT_EQ(fromStored<ThinkingMode>(u"providerdefault"), std::nullopt);
  EXPECT_EQ(json::recordText(json::Json(ThinkingMode::providerDefault)), "\"providerDefault\"");
  EXPECT_EQ(json::Json("off").get<ThinkingMode>(), ThinkingMode::off);
  EXPECT_THROW((void)json::Json("Off").get<ThinkingMode>(), json::JsonError);
  EXPECT_EQ(toStored(LLMMessage::Role::assistant), QStringLiteral("assistant"));
  EXPECT_EQ(fromStored<LLMMessage::Role>(u"System"), std::nullopt);
}

TEST(LLMMessage, FactoriesSetTheRole) {
  EXPECT_EQ(LLMMessage::system(QStringLiteral("s")), (LLMMessage{LLMMessage::Role::system, QStringLiteral("s")}));
  EXPECT_EQ(LLMMessage::user(QStringLiteral("u")).role, LLMMessage::Role::user);
  EXPECT_EQ(LLMMessage::assistant(QStringLiteral("a")).role, LLMMessage::Role::assistant);
  EXPECT_NE(LLMMessage::user(QStringLiteral("x")), LLMMessage::assistant(QStringLiteral("x")));
}

TEST(LLMRequest, AbsentLimitDiffersFromZero) {
  // An empty optional means that no limit was given. It must stay distinct from a limit of 0, so
  // equality has to compare the optional itself and not a number with a default filled in.
  const LLMRequest unlimited{{LLMMessage::user(QStringLiteral("q"))}, std::nullopt, ThinkingMode::on};
  LLMRequest zero = unlimited;
  zero.maxOutputTokens = 0;
  EXPECT_NE(unlimited, zero);
  LLMRequest otherMode = unlimited;
  otherMode.thinking = ThinkingMode::off;
  EXPECT_NE(unlimited, otherMode);
  EXPECT_EQ(unlimited, (LLMRequest{{LLMMessage::user(QStringLiteral("q"))}, std::nullopt, ThinkingMode::on}));
}

TEST(LLMUsage, AddsFieldByField) {
  const LLMUsage usage{1, 2, 3, 6};
  EXPECT_EQ(usage + LLMUsage::zero(), usage);
  EXPECT_EQ((usage + LLMUsage{10, 20, 30, 60}), (LLMUsage{11, 22, 33, 66}));
  // total is the services' own figure, summed, not recomputed.
  EXPECT_EQ((LLMUsage{1, 1, 0, 5} + LLMUsage{1, 1, 0, 7}).total, 12);
}

TEST(LLMUsage, JsonHasFourRequiredIntegers) {
  // The record text lists keys alphabetically, while the ordered text below keeps the order
  // prompt, completion, reasoning, total.
  EXPECT_EQ(json::recordText(json::Json(LLMUsage::zero())),
            R"({"completion":0,"prompt":0,"reasoning":0,"total":0})");
  EXPECT_EQ(json::orderedText(json::OrderedJson(LLMUsage{1, 2, 3, 6})),
            R"({"prompt":1,"completion":2,"reasoning":3,"total":6})");
  // This is 2^53 + 1. A detour through double would round it to 9007199254740992 and the
  // comparison would fail, so the counts must stay integers all the way.
  const std::int64_t big = 9007199254740993;  // not representable as a double
  EXPECT_EQ(json::parse(json::recordText(json::Json(LLMUsage{big, 0, 0, big}))).get<LLMUsage>(),
            (LLMUsage{big, 0, 0, big}));

  // Each row breaks one rule: a missing key, a string, a fraction, a boolean, a null, an array in
  // place of the object, and two integers too large for a signed 64-bit field. The last one, 2^63,
  // is just one above the maximum. A plain numeric cast would turn 1.5 or true into 1.
  for (const char* bad : {R"({"prompt":1,"completion":2,"reasoning":0})",
                          R"({"prompt":1,"completion":2,"reasoning":0,"total":"3"})",
                          R"({"prompt":1.5,"completion":2,"reasoning":0,"total":3})",
                          R"({"prompt":true,"completion":2,"reasoning":0,"total":3})",
                          R"({"prompt":1,"completion":2,"reasoning":0,"total":null})", R"([1,2,3,4])",
                          R"({"prompt":18446744073709551615,"completion":2,"reasoning":0,"total":3})",
                          R"({"prompt":1,"completion":2,"reasoning":0,"total":9223372036854775808})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)json::parse(std::string_view(bad)).get<LLMUsage>(), json::JsonError);
  }
}

TEST(LLMResponse, EqualityCoversAllFields) {
  // The spaces around the text matter: the response keeps them, so the trimmed "text" below is
  // unequal.
  const LLMResponse response{QStringLiteral(" text "), FinishReason::stop(), LLMUsage{1, 1, 0, 2}};
  EXPECT_EQ(response, (LLMResponse{QStringLiteral(" text "), FinishReason::stop(), LLMUsage{1, 1, 0, 2}}));
  EXPECT_NE(response, (LLMResponse{QStringLiteral("text"), FinishReason::stop(), LLMUsage{1, 1, 0, 2}}));
  EXPECT_NE(response, (LLMResponse{QStringLiteral(" text "), FinishReason::length(), LLMUsage{1, 1, 0, 2}}));
  EXPECT_NE(LLMCapabilities{}, LLMCapabilities{0});
}
