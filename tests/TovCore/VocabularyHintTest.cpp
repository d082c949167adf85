/*
 * Checks how a vocabulary library becomes a bounded hint, and how that hint is worded for a
 * transcriber and a language model. The builder turns people and terms into one flat entry list
 * plus separate people and term lists. The hint's two text forms are then compared character by
 * character, and the reference step puts one of them into a chat request. Most tests start from
 * the same fixture, so changing one of its rows shifts the expected order, count and texts in
 * several tests.
 */
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Knowledge/VocabularyReference.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString hintText(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Keep the minute within 0 to 59: QTime(9, 60) is invalid, so such a row would not sort as the
// newest. UTC keeps the order independent of the machine's time zone.
QDateTime minuteAt(int minute) {
  return QDateTime(QDate(2025, 3, 1), QTime(9, minute), Qt::UTC);
}

// The minute is the third argument here but goes last in the braces, so that role and organization
// can be left out.
VocabularyPerson person(const char* name, QStringList aliases, int minute,
                        const char* role = "", const char* organization = "") {
  return {hintText(name), std::move(aliases), hintText(role), hintText(organization), minuteAt(minute)};
}

// A project library: people and terms in store order, updated at various minutes.
VocabularySource fixtureLibrary() {
  VocabularySource source;
  // Store order differs from time order on purpose: the minutes run 10, 30, 20, 5, 40, so a
  // builder that kept store order would fail. Some aliases repeat a name or another alias except
  // for case, spaces or dots, and must collapse into it.
  source.people = {
      person("甲", {hintText("阿甲"), hintText("甲工"), hintText("  ")}, 10, "", "研发部"),
      person(" 王五 ", {hintText("老王"), hintText("Wang-Wu"), hintText("老 王")}, 30, "产品经理", "增长组"),
      person("Alice", {hintText("ALICE"), hintText("a.l.i.c.e")}, 20, "Designer"),
      person("老王", {}, 5),                 // the key of 王五's alias: left out
      person("  \n", {hintText("无名")}, 40),        // blank: left out with its aliases
  };
  // The flag is false for a project term and true for a global one. "gpt 4o" is the newest row at
  // minute 59, yet it loses to the project's "GPT-4o" from minute 9, because project terms are
  // taken first. "alice" falls to the person of that name.
  source.terms = {
      {hintText("RAG"), true, minuteAt(50)},       {hintText("飞轮效应"), false, minuteAt(1)},
      {hintText("GPT-4o"), false, minuteAt(9)},    {hintText("gpt 4o"), true, minuteAt(59)},
      {hintText("alice"), false, minuteAt(30)},    {hintText("增长飞轮"), true, minuteAt(2)},
      {hintText("  "), false, minuteAt(45)},
  };
  return source;
}

} // namespace

TEST(VocabularyBuilder, TakesNewestPeopleThenProjectTermsThenGlobalTerms) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  // Three people with two, no and two surviving aliases give 7 entries, and four terms make 11.
  // Within each group of terms the newer comes first: minute 9 before 1, then 50 before 2.
  EXPECT_EQ(hint.entries, (QStringList{hintText("王五"), hintText("老王"), hintText("Wang-Wu"), hintText("Alice"), hintText("甲"),
                                       hintText("阿甲"), hintText("甲工"), hintText("GPT-4o"), hintText("飞轮效应"), hintText("RAG"),
                                       hintText("增长飞轮")}));
  ASSERT_EQ(hint.people.size(), 3);
  EXPECT_EQ(hint.people[0], person("王五", {hintText("老王"), hintText("Wang-Wu")}, 30, "产品经理", "增长组"));
  // Both of Alice's aliases reduce to her own name, so none is left.
  EXPECT_EQ(hint.people[1].aliases, QStringList());
  EXPECT_EQ(hint.terms, (QStringList{hintText("GPT-4o"), hintText("飞轮效应"), hintText("RAG"), hintText("增长飞轮")}));
  EXPECT_EQ(hint.count(), 11);
}

TEST(VocabularyBuilder, AliasesComeAllOrNothingWithinTheLimit) {
  VocabularySource source;
  source.people = {person("甲", {hintText("阿甲"), hintText("甲工")}, 2), person("乙", {}, 1)};
  // The first person needs 1 + 2 = 3 places, which uses up the limit and leaves none for the
  // second.
  EXPECT_EQ(VocabularyBuilder::build(source, 3).entries,
            (QStringList{hintText("甲"), hintText("阿甲"), hintText("甲工")}));
  // With two places the name fits but its two aliases do not. Both are dropped rather than one
  // kept, and the free place goes to the next person.
  const VocabularyHint two = VocabularyBuilder::build(source, 2);
  EXPECT_EQ(two.entries, (QStringList{hintText("甲"), hintText("乙")}));
  EXPECT_EQ(two.people[0].aliases, QStringList());
  EXPECT_TRUE(VocabularyBuilder::build(source, 0).isEmpty());
  // A negative limit acts like zero.
  EXPECT_TRUE(VocabularyBuilder::build(source, -5).isEmpty());
}

TEST(VocabularyBuilder, StopsAtOneHundredEntries) {
  VocabularySource source;
  // Every row has the same time, so the expected result also relies on ties keeping store order.
  // Each person takes two places, so numbers 0 to 49 fill the 100 and no term is reached.
  for (int i = 0; i < 60; ++i)
    source.people.append({hintText("人") + QString::number(i), {hintText("别") + QString::number(i)}, {}, {}, minuteAt(0)});
  for (int i = 0; i < 30; ++i)
    source.terms.append({hintText("词") + QString::number(i), false, minuteAt(0)});
  const VocabularyHint hint = VocabularyBuilder::build(source, VocabularyBuilder::limit);
  EXPECT_EQ(hint.count(), 100);
  EXPECT_EQ(hint.people.size(), 50);
  EXPECT_EQ(hint.entries.last(), hintText("别49"));
  EXPECT_TRUE(hint.terms.isEmpty());

  source.people.resize(49);  // 98 entries, then two terms fit
  const VocabularyHint withTerms = VocabularyBuilder::build(source, VocabularyBuilder::limit);
  EXPECT_EQ(withTerms.count(), 100);
  EXPECT_EQ(withTerms.terms, (QStringList{hintText("词0"), hintText("词1")}));
}

// Names, aliases and terms lose the line breaks around them as well as the blanks, in the
// entries and in both forms the hint is handed on.
TEST(VocabularyBuilder, TrimsLineBreaksAsWellAsBlanks) {
  VocabularySource source;
  source.people = {person("丙\n", {hintText("\t小丙\r\n")}, 1)};
  // U+2028 is the Unicode line separator, so trimming has to cover more than ASCII whitespace.
  source.terms = {{hintText("\u2028北极星\n"), false, minuteAt(1)}};
  const VocabularyHint hint = VocabularyBuilder::build(source, VocabularyBuilder::limit);
  EXPECT_EQ(hint.entries, (QStringList{hintText("丙"), hintText("小丙"), hintText("北极星")}));
  EXPECT_EQ(hint.transcriptionText(), hintText("本场会议可能出现的人名和专有名词：丙、小丙、北极星"));
  EXPECT_EQ(hint.llmReference(), hintText("人员：\n- 丙（别名：小丙）\n专有名词：北极星"));
}

TEST(VocabularyHint, TranscriptionTextListsEveryEntry) {
  VocabularyHint hint;
  // QString compares null and empty as equal, so this accepts either. What matters is that no
  // introductory phrase appears without entries.
  EXPECT_EQ(hint.transcriptionText(), QString());
  // Only the flat list is filled, which shows that this text needs neither people nor terms.
  hint.entries = {hintText("甲"), hintText("乙")};
  EXPECT_EQ(hint.transcriptionText(), hintText("本场会议可能出现的人名和专有名词：甲、乙"));
}

TEST(VocabularyHint, ReferenceBodiesInBothLanguages) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  // Without an argument the Chinese form is used. A detail that is empty is left out with its
  // label, as for Alice, who has only a role.
  EXPECT_EQ(hint.llmReference(),
            hintText("人员：\n"
              "- 王五（别名：老王、Wang-Wu；角色：产品经理；单位：增长组）\n"
              "- Alice（角色：Designer）\n"
              "- 甲（别名：阿甲、甲工；单位：研发部）\n"
              "专有名词：GPT-4o、飞轮效应、RAG、增长飞轮"));
  // Labels and punctuation change with the language, while names, roles and organizations stay as
  // stored.
  EXPECT_EQ(hint.llmReference(ResolvedOutputLanguage::english),
            hintText("People:\n"
              "- 王五 (Aliases: 老王, Wang-Wu; Role: 产品经理; Org: 增长组)\n"
              "- Alice (Role: Designer)\n"
              "- 甲 (Aliases: 阿甲, 甲工; Org: 研发部)\n"
              "Proper nouns & terms: GPT-4o, 飞轮效应, RAG, 增长飞轮"));

  // A section without content loses its heading too, and no stray line break remains. A person
  // without details gets no brackets.
  VocabularyHint termsOnly;
  termsOnly.entries = termsOnly.terms = {hintText("RAG")};
  EXPECT_EQ(termsOnly.llmReference(), hintText("专有名词：RAG"));
  VocabularyHint bare;
  bare.entries = {hintText("甲")};
  bare.people = {person("甲", {}, 0)};
  EXPECT_EQ(bare.llmReference(ResolvedOutputLanguage::english), hintText("People:\n- 甲"));
  EXPECT_EQ(VocabularyHint().llmReference(), QString());
}

TEST(VocabularyReference, PutsTheBlockBeforeTheLastUserMessageOnly) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  // The system message after the last user message makes sure the target is found by role, not by
  // taking the final message.
  const LLMRequest request{{LLMMessage::system(hintText("S")), LLMMessage::user(hintText("U1")),
                            LLMMessage::assistant(hintText("A")), LLMMessage::user(hintText("M")),
                            LLMMessage::system(hintText("after"))},
                           1234,
                           ThinkingMode::on};

  // Starting from a copy makes the comparison cover the rest of the request as well: the first
  // user message, the 1234 and the thinking mode must come through unchanged.
  LLMRequest expected = request;
  expected.messages[3].content =
      hintText("【参考资料：本项目人员与专有名词】\n"
        "仅用于把转写中可能写错的人名、专有名词写成正确写法；不要因此补充转写里没有的内容，也不要把未出现的人写进纪要。\n"
        "人员：\n"
        "- 王五（别名：老王、Wang-Wu；角色：产品经理；单位：增长组）\n"
        "- Alice（角色：Designer）\n"
        "- 甲（别名：阿甲、甲工；单位：研发部）\n"
        "专有名词：GPT-4o、飞轮效应、RAG、增长飞轮\n"
        "\n"
        "M");
  EXPECT_EQ(VocabularyReference::apply(request, hint, ResolvedOutputLanguage::zhHans), expected);

  expected.messages[3].content =
      hintText("[Reference: Project People & Proper Nouns]\n"
        "Use this list ONLY to spell mentioned people and domain terms accurately; never invent "
        "unmentioned facts or insert unmentioned people into the output.\n"
        "People:\n"
        "- 王五 (Aliases: 老王, Wang-Wu; Role: 产品经理; Org: 增长组)\n"
        "- Alice (Role: Designer)\n"
        "- 甲 (Aliases: 阿甲, 甲工; Org: 研发部)\n"
        "Proper nouns & terms: GPT-4o, 飞轮效应, RAG, 增长飞轮\n"
        "\n"
        "M");
  EXPECT_EQ(VocabularyReference::apply(request, hint, ResolvedOutputLanguage::english), expected);
  EXPECT_TRUE(VocabularyReference::header().startsWith(hintText("【参考资料：本项目人员与专有名词】\n")));
}

TEST(VocabularyReference, LeavesRequestsAloneWithoutHintOrUserMessage) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  const LLMRequest noUser{{LLMMessage::system(hintText("S")), LLMMessage::assistant(hintText("A"))},
                          std::nullopt, ThinkingMode::off};
  EXPECT_EQ(VocabularyReference::apply(noUser, hint, ResolvedOutputLanguage::zhHans), noUser);
  const LLMRequest request{{LLMMessage::user(hintText("M"))}, std::nullopt, ThinkingMode::off};
  // A missing hint and an empty one are both passed over, so the model never gets a heading with
  // no list below it.
  EXPECT_EQ(VocabularyReference::apply(request, std::nullopt, ResolvedOutputLanguage::zhHans),
            request);
  EXPECT_EQ(VocabularyReference::apply(request, VocabularyHint(), ResolvedOutputLanguage::zhHans),
            request);
}
