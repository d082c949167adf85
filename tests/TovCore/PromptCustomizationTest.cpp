/*
 * Checks that a prompt customization survives JSON unchanged, that incomplete or mistyped input is
 * refused, and that equality looks at its members.
 */
#include "TovCore/LLM/PromptCustomization.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(PromptCustomization, JsonKeepsNameModeTextInOrder) {
  const PromptCustomization c{QStringLiteral("周会/模板"), PromptMode::replace, QStringLiteral("只写要点")};
  EXPECT_EQ(json::orderedText(json::OrderedJson(c)),
            R"({"name":"周会/模板","mode":"replace","text":"只写要点"})");
  // The round trip uses the other JSON type, so decoding must find members by key and not by
  // position.
  EXPECT_EQ(json::parse(json::recordText(json::Json(c))).get<PromptCustomization>(), c);
}

TEST(PromptCustomization, DecodingNeedsAllThreeKeysWithValidValues) {
  // Between them the texts lack a key, spell the mode with a capital, hold a number or null where
  // text belongs, or are no object at all.
  for (const char* bad : {R"({"name":"a","mode":"append"})", R"({"name":"a","mode":"Append","text":"t"})",
                          R"({"name":"a","mode":"append","text":3})", R"({"name":null,"mode":"append","text":"t"})",
                          R"({"mode":"append","text":"t"})", R"("append")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)json::parse(std::string_view(bad)).get<PromptCustomization>(), json::JsonError);
  }
}

TEST(PromptCustomization, EqualityAndUnenforcedLimit) {
  const PromptCustomization a{QStringLiteral("a"), PromptMode::append, QStringLiteral("t")};
  EXPECT_NE(a, (PromptCustomization{QStringLiteral("b"), PromptMode::append, QStringLiteral("t")}));
  PromptCustomization changed = a;
  changed.mode = PromptMode::replace;
  EXPECT_NE(a, changed);

  // One character over maxChars still encodes and decodes whole, so code that needs the limit must
  // check it itself.
  const PromptCustomization longText{QStringLiteral("长"), PromptMode::append,
                                     QString(PromptCustomization::maxChars + 1, u'字')};
  EXPECT_EQ(json::parse(json::recordText(json::Json(longText))).get<PromptCustomization>(), longText);
  EXPECT_EQ(toStored(PromptKind::outline), QStringLiteral("outline"));
  EXPECT_EQ(allCases<PromptMode>()[1].value, PromptMode::replace);
}
