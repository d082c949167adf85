/*
 * Checks how extracted candidates are matched against what a project library holds and what was
 * already decided for the meeting. Texts become normalized keys; prepare drops candidates whose
 * key is unusable, known, ignored or decided, and returns the rest in group order. People are the
 * exception: one already in the library is kept and carries the matching person IDs. The last
 * tests cover the payload that stores a single candidate under the name of its group.
 */
#include "TovCore/Knowledge/SedimentMatcher.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString s(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Fills the name and aliases and leaves the other fields empty, as matching here rests on those
// two.
PersonCandidate person(const char* name, QStringList aliases = {}) {
  return {s(name), aliases, {}, {}, {}, {}};
}
TodoCandidate todo(const char* task) {
  return {s(task), {}, {}, {}, {}, {}};
}
// The type is a parameter so that a test can show that it plays no part in the key.
CardCandidate card(const char* title, LearningCardType type = LearningCardType::conceptCard) {
  return {type, s(title), s("摘要"), {}, {}, {}, {}};
}

// A small project library: two people sharing the alias "老王", one with an alias "Lao Li".
SedimentLibraryIndex library() {
  SedimentLibraryIndex index;
  // People are stored with their names as written, while the sets below already hold normalized
  // keys. A raw spelling such as "GPT-4o" in those sets would not equal the key built from a
  // candidate.
  index.people = {{s("P1"), s("王五"), {s("老王")}},
                  {s("P2"), s("李四"), {s("Lao Li")}},
                  {s("P3"), s("王小五"), {s("老王")}}};
  index.ignoredPersonKeys = {s("赵六"), s("小赵")};
  index.todoKeys = {s("发周报")};
  index.cardKeys = {s("飞轮效应")};
  index.hotwordKeys = {s("terms:gpt4o")};
  index.correctionKeys = {s("鸡器")};
  return index;
}

// Uses the same key form as the decided set, so the expected lists below can be read against it.
QStringList keysOf(const QList<PreparedCandidate>& prepared) {
  QStringList keys;
  for (const PreparedCandidate& c : prepared)
    keys.append(SedimentMatcher::decisionKey(c.group, c.stableKey));
  return keys;
}

} // namespace

TEST(SedimentMatcher, KeysCarryTheirGroupOrCategory) {
  EXPECT_EQ(SedimentMatcher::hotwordKey(HotwordCategory::brands, u"Open AI"), s("brands:openai"));
  // A term without usable characters still gives a non-empty key, "terms:", so testing this key
  // for emptiness would not detect it.
  EXPECT_EQ(SedimentMatcher::hotwordKey(HotwordCategory::terms, u"!!"), s("terms:"));
  EXPECT_EQ(SedimentMatcher::decisionKey(SedimentGroup::todo, u"x"), s("todo:x"));
  // decisionKey joins the group and the key as given; "A B" is not normalized, so the caller has
  // to pass a finished key.
  EXPECT_EQ(SedimentMatcher::decisionKey(SedimentGroup::person, u"A B"), s("person:A B"));
  EXPECT_EQ(SedimentMatcher::stableKey(SedimentPayload{CorrectionCandidate{s("Chat G P T"), s("ChatGPT")}}),
            s("chatgpt"));
  // The key comes from the name alone; the alias leaves no trace in it.
  EXPECT_EQ(SedimentMatcher::stableKey(SedimentPayload{person("Zhang San", {s("老张")})}),
            s("zhangsan"));
}

TEST(SedimentMatcher, PeopleMatchByAnyShareOfNameOrAliasKeys) {
  const SedimentLibraryIndex index = library();
  // Both holders of the shared alias are returned, in library order.
  EXPECT_EQ(SedimentMatcher::matchingPeople(person("老王"), index.people),
            (QStringList{s("P1"), s("P3")}));
  // The name "Li Si" matches nobody; the alias does, since "lao-li" and "Lao Li" both become
  // "laoli".
  EXPECT_EQ(SedimentMatcher::matchingPeople(person("Li Si", {s("lao-li")}), index.people),
            QStringList{s("P2")});
  // An empty key matches no one; otherwise two names made of punctuation would count as the same
  // person.
  EXPECT_EQ(SedimentMatcher::matchingPeople(person("！！"), index.people), QStringList());
  // "A B" and "a-b" collapse into one key, and "..." adds none.
  EXPECT_EQ(SedimentMatcher::personKeys(u"A B", {s("a-b"), s("..."), s("C")}),
            (QSet<QString>{s("ab"), s("c")}));

  // An ID is returned when exactly one person fits; the alias "老王" belongs to two, so the answer
  // is nullopt rather than the first of them.
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"老王", index.people), std::nullopt);
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"  ", index.people), std::nullopt);
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"lao li", index.people), s("P2"));
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"王五", index.people), s("P1"));
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"钱七", index.people), std::nullopt);
}

TEST(SedimentMatcher, PrepareDropsWhatTheLibraryOrTheMeetingAlreadyHas) {
  SedimentExtraction extraction;
  extraction.people = {person("王五"),                      // in the library: kept, matched
                       person("孙八", {s("小赵")}),          // an ignored alias: dropped
                       person("——", {s("阿九")}),            // no usable name: dropped
                       person("周九"),                       // decided for this meeting
                       person("吴十", {s("老王")})};          // alias of two library people
  extraction.todos = {todo("发 周报！"), todo("X"), todo("准备材料")};
  // The first title is known to the library although the type differs, and "？" has no usable
  // characters.
  extraction.cards = {card("飞轮 效应", LearningCardType::opinion), card("x"), card("？")};
  // Three different reasons to drop: "terms:gpt4o" is in the library, "brands:gpt4o" was decided,
  // and "!!" leaves no usable term.
  extraction.hotwords = {{HotwordCategory::terms, s("GPT-4o")},
                         {HotwordCategory::brands, s("GPT 4o")},
                         {HotwordCategory::other, s("!!")}};
  // The first pair goes even though its replacement, "机械", is new: a correction is keyed by its
  // wrong text.
  extraction.corrections = {{s("鸡器"), s("机械")}, {s("在线"), s("再现")}};
  // A hotword entry has three parts, group, category and term, because its stable key already
  // starts with the category.
  const QSet<QString> decided = {s("person:周九"), s("todo:x"), s("hotword:brands:gpt4o")};

  const QList<PreparedCandidate> prepared =
      SedimentMatcher::prepare(extraction, library(), decided);
  EXPECT_EQ(keysOf(prepared), (QStringList{s("person:王五"), s("person:吴十"),
                                           s("todo:准备材料"), s("card:x"),
                                           s("correction:在线")}));
  // Stops before the indexed checks below if a candidate is missing.
  ASSERT_EQ(prepared.size(), 5);
  EXPECT_EQ(prepared[0].matchedPersonIDs, QStringList{s("P1")});
  // An ambiguous person is kept with both IDs, leaving the choice between them open.
  EXPECT_EQ(prepared[1].matchedPersonIDs, (QStringList{s("P1"), s("P3")}));
  EXPECT_EQ(prepared[2].matchedPersonIDs, QStringList());
  EXPECT_EQ(prepared[3].payload, SedimentPayload{card("x")});
  EXPECT_EQ(prepared[4].group, SedimentGroup::correction);

  EXPECT_TRUE(SedimentMatcher::prepare({}, library(), decided).isEmpty());
}

// The library knows this term under "terms"; under "brands" it is another key and is therefore
// kept.
TEST(SedimentMatcher, HotwordsAreKeyedByCategory) {
  SedimentExtraction extraction;
  extraction.hotwords = {{HotwordCategory::brands, s("GPT-4o")}};
  const auto prepared = SedimentMatcher::prepare(extraction, library(), {});
  ASSERT_EQ(prepared.size(), 1);
  EXPECT_EQ(prepared[0].stableKey, s("brands:gpt4o"));
}

TEST(SedimentMatcher, CanonicallyEquivalentKeysMatch) {
  SedimentLibraryIndex index;
  index.todoKeys = {s("cafe\u0301")};
  index.people = {{s("P1"), s("Café"), {}}};
  SedimentExtraction extraction;
  extraction.todos = {todo("Café")};
  extraction.people = {person("Cafe\u0301")};
  const auto prepared = SedimentMatcher::prepare(extraction, index, {});
  ASSERT_EQ(prepared.size(), 1);
  EXPECT_EQ(prepared[0].matchedPersonIDs, QStringList{s("P1")});
  EXPECT_EQ(SedimentMatcher::uniquePersonID(u"CAFÉ", index.people), s("P1"));
}

TEST(SedimentPayload, StoredFormWrapsTheCandidateUnderItsGroup) {
  const SedimentPayload payload{
      TodoCandidate{s("发周报"), s("张三"), s("周五"), s("12:34"), s("见 3/4 页"), {s("汇总")}}};
  EXPECT_EQ(payload.group(), SedimentGroup::todo);
  const std::string stored = json::recordText(json::Json(payload));
  // The outer key names the group and "_0" wraps the candidate. Text already stored depends on
  // this exact shape, including sorted keys and the escaped slash, if it is compared as text.
  EXPECT_EQ(stored,
            R"({"todo":{"_0":{"due":"周五","note":"见 3\/4 页","owner":"张三","sourceTime":"12:34",)"
            R"("subtasks":["汇总"],"task":"发周报"}}})");
  EXPECT_EQ(json::parse(stored).get<SedimentPayload>(), payload);

  const SedimentPayload hotword{HotwordCandidate{HotwordCategory::terms, s("RAG")}};
  EXPECT_EQ(json::recordText(json::Json(hotword)),
            R"({"hotword":{"_0":{"category":"terms","term":"RAG"}}})");
}

TEST(SedimentPayload, DecodingNeedsExactlyOneGroupKey) {
  const std::string todo =
      R"({"task":"a","owner":"","due":"","sourceTime":"","note":"","subtasks":[]})";
  const std::string card =
      R"({"type":"概念","title":"t","summary":"s","holder":"","sourceTime":"","tags":[],"reusableLine":""})";
  // Two known group keys are ambiguous, so decoding fails instead of taking the first.
  try {
    (void)json::parse(R"({"todo":{"_0":)" + todo + R"(},"card":{"_0":)" + card + "}}")
        .get<SedimentPayload>();
    FAIL() << "two group keys decoded";
  } catch (const json::JsonError& e) {
    EXPECT_EQ(e.description(), s("Invalid number of keys found, expected one."));
  }
  EXPECT_THROW((void)json::parse(std::string_view(R"({"other":1})")).get<SedimentPayload>(),
               json::JsonError);
  const auto decoded =
      json::parse(R"({"todo":{"_0":)" + todo + R"(},"extra":{"_0":1}})").get<SedimentPayload>();
  EXPECT_EQ(decoded.group(), SedimentGroup::todo);
  // The group key alone is not enough; the candidate must sit under "_0" and be complete, as the
  // next check shows.
  EXPECT_THROW((void)json::parse(R"({"todo":{"_1":)" + todo + "}}").get<SedimentPayload>(),
               json::JsonError);
  EXPECT_THROW((void)json::parse(std::string_view(R"({"card":{"_0":{"title":"t"}}})"))
                   .get<SedimentPayload>(),
               json::JsonError);
}
