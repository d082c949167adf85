/*
 * Checks the JSON helpers: two ways of writing text, three ways of parsing it, and typed access to
 * the fields of an object. The record form is canonical, with sorted keys and escaped slashes,
 * while the ordered form keeps insertion order. Every fault, whether in the text, in a field's
 * type or in its range, has to surface as JsonError, so that callers need to catch one type only.
 */
#include "TovCore/Support/Json.h"

#include <gtest/gtest.h>

using namespace tov::json;

TEST(Json, RecordFormSortsKeysEscapesSlashesAndKeepsNumbersExact) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through one
  // would turn it into 9007199254740992. The keys are given out of order on purpose, in the nested
  // object too.
  Json value = {{"zeta", "a/b"},
                {"alpha", std::int64_t{9007199254740993}},
                {"rate", 16000.0},
                {"half", 0.5},
                {"text", "换行\n\"引号\"\u0001"},
                {"nested", {{"b", true}, {"a", nullptr}}}};
  // 16000.0 is written without a fraction, and text outside ASCII stays readable instead of
  // becoming escapes.
  EXPECT_EQ(recordText(value),
            R"({"alpha":9007199254740993,"half":0.5,"nested":{"a":null,"b":true},)"
            R"("rate":16000,"text":"换行\n\"引号\"\u0001","zeta":"a\/b"})");
}

TEST(Json, OrderedFormKeepsInsertionOrderAndPlainSlashes) {
  OrderedJson value;
  value["title"] = "a/b";
  value["children"] = OrderedJson::array();
  value["id"] = 3;
  EXPECT_EQ(orderedText(value), R"({"title":"a/b","children":[],"id":3})");
  EXPECT_EQ(orderedText(value, Slash::escaped), R"({"title":"a\/b","children":[],"id":3})");
}

TEST(Json, NonFiniteNumbersAreRefused) {
  // JSON has no notation for NaN, so writing must fail rather than put something else in its
  // place.
  EXPECT_THROW((void)recordText(Json(std::numeric_limits<double>::quiet_NaN())), JsonError);
}

TEST(Json, ParsesRoundTripAndReportsFaults) {
  // The number is the largest std::uint64_t, too big for a signed integer and not exact as a
  // double. The escaped slash is decoded on reading and escaped again on writing, so the text
  // comes back unchanged.
  const Json parsed = parse(std::string_view(R"({"big":18446744073709551615,"q":"\/x"})"));
  EXPECT_EQ(parsed["big"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(recordText(parsed), R"({"big":18446744073709551615,"q":"\/x"})");
  EXPECT_THROW((void)parse(std::string_view("{\"a\":")), JsonError);
}

// Every fault of the text, numbers out of range included, is the kit's own error, in each
// of the three parse forms.
TEST(Json, EveryTextThatDoesNotParseFailsWithJsonError) {
  // 1e999 is valid JSON grammar but exceeds the range of a double, and the last text is half of a
  // surrogate pair, which stands for no character. The rest are incomplete, empty or have a
  // trailing comma.
  for (const char* text :
       {"[1e999]", R"({"model":1e999})", "-1e999", "{\"a\":", "", "[1,]", "\"\\ud800\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)parse(std::string_view(text)), JsonError);
    EXPECT_THROW((void)parse(QString::fromUtf8(text)), JsonError);
    EXPECT_THROW((void)parseOrdered(std::string_view(text)), JsonError);
  }
}

TEST(Json, FieldsAreOptionalOrRequiredByName) {
  const Json object = parse(std::string_view(R"({"a":1,"n":null,"f":1.5,"s":"x"})"));
  // A null and a missing key both read as absent, so an optional field cannot tell them apart.
  EXPECT_EQ(optionalField<int>(object, "a"), 1);
  EXPECT_EQ(optionalField<int>(object, "n"), std::nullopt);
  EXPECT_EQ(optionalField<int>(object, "missing"), std::nullopt);
  EXPECT_EQ(requiredField<QString>(object, "s"), QStringLiteral("x"));
  EXPECT_THROW((void)requiredField<int>(object, "missing"), JsonError);
  EXPECT_THROW((void)requiredField<int>(object, "f"), JsonError);
  EXPECT_THROW((void)requiredField<QString>(object, "a"), JsonError);
  const Json flags = parse(std::string_view(R"({"t":true,"one":1})"));
  // Booleans and numbers do not convert into each other: true is not 1, and 1 is not true.
  EXPECT_THROW((void)requiredField<int>(flags, "t"), JsonError);
  EXPECT_THROW((void)requiredField<double>(flags, "t"), JsonError);
  EXPECT_THROW((void)requiredField<bool>(flags, "one"), JsonError);

  Json out = Json::object();
  // An absent value leaves its key out; no null is written for it.
  putOptional(out, "present", std::optional<QString>(QStringLiteral("v")));
  putOptional(out, "absent", std::optional<QString>());
  EXPECT_EQ(recordText(out), R"({"present":"v"})");
}

// An integer field holds only what fits its type: a larger or smaller value, written as an
// integer or as a number with an exponent, fails rather than wrapping around.
TEST(Json, IntegerFieldsOutsideTheirRangeFail) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> asInt64;  // absent: decoding fails
    std::optional<int> asInt;
  };
  // The rows sit on both sides of each limit. 2^64 - 1 still parses as an unsigned integer but
  // does not fit std::int64_t; 2^64 and 1e19 are beyond it too. 2147483648 fits 64 bits but is one
  // too many for int. The exponent form is not refused as such: 1e3 is whole and in range, so it
  // reads as 1000.
  const Case cases[] = {
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"1e19", std::nullopt, std::nullopt},
      {"9.3e18", std::nullopt, std::nullopt},
      {"9223372036854775807", std::int64_t{9223372036854775807}, std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"2147483648", std::int64_t{2147483648}, std::nullopt},
      {"-2147483649", std::int64_t{-2147483649}, std::nullopt},
      {"2147483647", std::int64_t{2147483647}, 2147483647},
      {"-2147483648", std::int64_t{-2147483648}, std::numeric_limits<int>::min()},
      {"1e3", std::int64_t{1000}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The number is pasted in as text so that the parser meets each spelling as written, not a
    // value C++ has already converted.
    const Json object = parse(std::string(R"({"prompt":)") + c.text + "}");
    if (c.asInt64)
      EXPECT_EQ(requiredField<std::int64_t>(object, "prompt"), *c.asInt64);
    else
      EXPECT_THROW((void)requiredField<std::int64_t>(object, "prompt"), JsonError);
    if (c.asInt)
      EXPECT_EQ(requiredField<int>(object, "prompt"), *c.asInt);
    else
      EXPECT_THROW((void)requiredField<int>(object, "prompt"), JsonError);
  }
  // A plain conversion would wrap -1 round to 4294967295.
  EXPECT_THROW((void)requiredField<std::uint32_t>(parse(std::string_view(R"({"n":-1})")), "n"),
               JsonError);
}
