#include "TovCore/Knowledge/SedimentCandidate.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

json::Json parsed(const char* text) {
  return json::parse(std::string_view(text));
}

} // namespace

TEST(SedimentCandidate, CardTypesAreStoredAsTheirChineseNames) {
  // Listed in the order of allCases, since the loop below compares by position; reordering the
  // cases breaks the test even if the texts stay the same.
  const QStringList stored = {QStringLiteral("概念"), QStringLiteral("机制"),
                              QStringLiteral("案例"), QStringLiteral("问答"),
                              QStringLiteral("追问"), QStringLiteral("观点")};
  // Has to be an ASSERT: the loop indexes six entries, and a shorter list would be read past its
  // end.
  ASSERT_EQ(allCases<LearningCardType>().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(toStored(allCases<LearningCardType>()[i].value), stored[qsizetype(i)]);
  EXPECT_EQ(fromStored<LearningCardType>(u"概念"), LearningCardType::conceptCard);
  // The stored text is the Chinese name; the English word is not accepted as an alternative, and
  // neither is a capitalised category.
  EXPECT_EQ(fromStored<LearningCardType>(u"concept"), std::nullopt);
  EXPECT_EQ(fromStored<HotwordCategory>(u"Terms"), std::nullopt);
  EXPECT_EQ(fromStored<SedimentGroup>(u"correction"), SedimentGroup::correction);
  // JSON uses the same Chinese text as toStored, not a number or a case name.
  EXPECT_EQ(json::recordText(json::Json(LearningCardType::opinion)), "\"观点\"");
}

TEST(SedimentCandidate, ReadsTheCardTypeAModelWrites) {
  struct Case {
    const char* name;
    QString input;
    LearningCardType expected;
  };
  // Blanks, tabs and the ideographic space are trimmed from the ends before the lookup, but a line
  // break is not, so "问答\n" falls back. Inner blanks stay, so "Q & A" differs from "Q&A".
  // Unrecognized text gives the concept type rather than an error.
  const Case cases[] = {
      {"raw value with blanks", QStringLiteral(" 观点 "), LearningCardType::opinion},
      {"ideographic space", QStringLiteral("\u3000机制\t"), LearningCardType::mechanism},
      {"qa lower", QStringLiteral("qa"), LearningCardType::qa},
      {"q&a lower", QStringLiteral("q&a"), LearningCardType::qa},
      {"Q&A", QStringLiteral("Q&A"), LearningCardType::qa},
      {"spaced Q & A", QStringLiteral("Q & A"), LearningCardType::conceptCard},
      {"English case name", QStringLiteral("opinion"), LearningCardType::conceptCard},
      {"line break is not trimmed", QStringLiteral("问答\n"), LearningCardType::conceptCard},
      {"empty", QString(), LearningCardType::conceptCard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(learningCardTypeFrom(c.input), c.expected);
  }
}

// People are handled as candidates of their own group here, yet the category remains a valid value
// with a display name.
TEST(SedimentCandidate, SelectableCategoriesLeavePeopleOut) {
  EXPECT_EQ(selectableHotwordCategories(),
            (QList<HotwordCategory>{HotwordCategory::brands, HotwordCategory::projects,
                                    HotwordCategory::terms, HotwordCategory::other}));
  EXPECT_EQ(displayName(HotwordCategory::people), QStringLiteral("人名"));
  EXPECT_EQ(displayName(HotwordCategory::other), QStringLiteral("其他"));
}

TEST(SedimentCandidate, JsonWritesEveryKeyAndReadsItBack) {
  // Aggregate order matters: type, title, summary, holder, sourceTime, tags, reusableLine.
  // Swapping two text fields would still compile.
  const CardCandidate card{LearningCardType::caseStudy, QStringLiteral("A/B 测试"),
                           QStringLiteral("先小流量"), QString(), QStringLiteral("12:34"),
                           {QStringLiteral("实验")}, QString()};
  // The text is compared byte for byte: keys come out in alphabetical order, "/" is escaped as
  // "\/" and empty fields are written rather than left out. The decoder needs those empty fields,
  // because a missing key is an error to it.
  EXPECT_EQ(json::recordText(json::Json(card)),
            R"({"holder":"","reusableLine":"","sourceTime":"12:34","summary":"先小流量",)"
            R"("tags":["实验"],"title":"A\/B 测试","type":"案例"})");
  EXPECT_EQ(json::Json(card).get<CardCandidate>(), card);

  const PersonCandidate person{QStringLiteral("张三"), {}, {}, {}, {}, {}};
  EXPECT_EQ(json::recordText(json::Json(person)),
            R"({"aliases":[],"evidence":[],"name":"张三","note":"","organization":"","role":""})");
  const TodoCandidate todo{QStringLiteral("发周报"), {}, {}, {}, {}, {QStringLiteral("汇总")}};
  EXPECT_EQ(json::Json(todo).get<TodoCandidate>(), todo);
  const HotwordCandidate hotword{HotwordCategory::brands, QStringLiteral("OpenAI")};
  EXPECT_EQ(json::recordText(json::Json(hotword)), R"({"category":"brands","term":"OpenAI"})");
  const CorrectionCandidate correction{QStringLiteral("鸡器"), QStringLiteral("机器")};
  EXPECT_EQ(json::Json(correction).get<CorrectionCandidate>(), correction);
}

// Extra keys are ignored, as the "x" in the first row shows, but a missing key, a null, a wrong
// element type or an unknown enum text fails the whole decode. An empty list is fine as long as
// its key is there.
TEST(SedimentCandidate, DecodingRequiresEveryKeyWithItsType) {
  struct Case {
    const char* name;
    const char* json;
    bool decodes;
  };
  // The decoded value is discarded because only the throwing matters. These lambdas capture
  // nothing, so they convert to plain function pointers and one table can drive three candidate
  // types.
  const auto person = [](const json::Json& j) { (void)j.get<PersonCandidate>(); };
  const auto card = [](const json::Json& j) { (void)j.get<CardCandidate>(); };
  const auto hotword = [](const json::Json& j) { (void)j.get<HotwordCandidate>(); };
  const std::pair<Case, void (*)(const json::Json&)> cases[] = {
      {{"person with empty evidence",
        R"({"name":"a","aliases":[],"role":"","organization":"","note":"","evidence":[],"x":1})",
        true},
       person},
      {{"person without evidence",
        R"({"name":"a","aliases":[],"role":"","organization":"","note":""})", false},
       person},
      {{"null role",
        R"({"name":"a","aliases":[],"role":null,"organization":"","note":"","evidence":[]})",
        false},
       person},
      {{"number in a list",
        R"({"name":"a","aliases":[1],"role":"","organization":"","note":"","evidence":[]})",
        false},
       person},
      {{"card type by case name",
        R"({"type":"concept","title":"t","summary":"s","holder":"","sourceTime":"","tags":[],"reusableLine":""})",
        false},
       card},
      {{"capitalised category", R"({"category":"Terms","term":"x"})", false}, hotword},
      {{"numeric term", R"({"category":"terms","term":5})", false}, hotword},
  };
  for (const auto& [c, decode] : cases) {
    SCOPED_TRACE(c.name);
    if (c.decodes)
      EXPECT_NO_THROW(decode(parsed(c.json)));
    else
      EXPECT_THROW(decode(parsed(c.json)), json::JsonError);
  }
}

TEST(SedimentCandidate, DecodingFailureNamesTheKey) {
  try {
    (void)parsed(R"({"task":"a","owner":"","due":"","sourceTime":"","note":""})")
        .get<TodoCandidate>();
    // Reached when the decode did not throw; without it a decoder that accepts the incomplete
    // object would pass unnoticed.
    FAIL() << "decoded without subtasks";
  } catch (const json::JsonError& e) {
    // Checks for the name of the missing key and leaves the rest of the message free to change.
    EXPECT_TRUE(e.description().contains(QStringLiteral("subtasks"))) << e.what();
  }
}
