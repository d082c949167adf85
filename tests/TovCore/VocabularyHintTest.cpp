#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovCore/Knowledge/VocabularyReference.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

QString s(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QDateTime at(int minute) {
  return QDateTime(QDate(2025, 3, 1), QTime(9, minute), Qt::UTC);
}

VocabularyPerson person(const char* name, QStringList aliases, int minute,
                        const char* role = "", const char* organization = "") {
  return {s(name), std::move(aliases), s(role), s(organization), at(minute)};
}

// A project library: people and terms in store order, updated at various minutes.
VocabularySource fixtureLibrary() {
  VocabularySource source;
  source.people = {
      person("甲", {s("阿甲"), s("甲工"), s("  ")}, 10, "", "研发部"),
      person(" 王五 ", {s("老王"), s("Wang-Wu"), s("老 王")}, 30, "产品经理", "增长组"),
      person("Alice", {s("ALICE"), s("a.l.i.c.e")}, 20, "Designer"),
      person("老王", {}, 5),                 // the key of 王五's alias: left out
      person("  \n", {s("无名")}, 40),        // blank: left out with its aliases
  };
  source.terms = {
      {s("RAG"), true, at(50)},       {s("飞轮效应"), false, at(1)},
      {s("GPT-4o"), false, at(9)},    {s("gpt 4o"), true, at(59)},
      {s("alice"), false, at(30)},    {s("增长飞轮"), true, at(2)},
      {s("  "), false, at(45)},
  };
  return source;
}

} // namespace

TEST(VocabularyBuilder, TakesNewestPeopleThenProjectTermsThenGlobalTerms) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  EXPECT_EQ(hint.entries, (QStringList{s("王五"), s("老王"), s("Wang-Wu"), s("Alice"), s("甲"),
                                       s("阿甲"), s("甲工"), s("GPT-4o"), s("飞轮效应"), s("RAG"),
                                       s("增长飞轮")}));
  ASSERT_EQ(hint.people.size(), 3);
  EXPECT_EQ(hint.people[0], person("王五", {s("老王"), s("Wang-Wu")}, 30, "产品经理", "增长组"));
  EXPECT_EQ(hint.people[1].aliases, QStringList());
  EXPECT_EQ(hint.terms, (QStringList{s("GPT-4o"), s("飞轮效应"), s("RAG"), s("增长飞轮")}));
  EXPECT_EQ(hint.count(), 11);
}

TEST(VocabularyBuilder, AliasesComeAllOrNothingWithinTheLimit) {
  VocabularySource source;
  source.people = {person("甲", {s("阿甲"), s("甲工")}, 2), person("乙", {}, 1)};
  EXPECT_EQ(VocabularyBuilder::build(source, 3).entries,
            (QStringList{s("甲"), s("阿甲"), s("甲工")}));
  const VocabularyHint two = VocabularyBuilder::build(source, 2);
  EXPECT_EQ(two.entries, (QStringList{s("甲"), s("乙")}));
  EXPECT_EQ(two.people[0].aliases, QStringList());
  EXPECT_TRUE(VocabularyBuilder::build(source, 0).isEmpty());
  EXPECT_TRUE(VocabularyBuilder::build(source, -5).isEmpty());
}

TEST(VocabularyBuilder, StopsAtOneHundredEntries) {
  VocabularySource source;
  for (int i = 0; i < 60; ++i)
    source.people.append({s("人") + QString::number(i), {s("别") + QString::number(i)}, {}, {}, at(0)});
  for (int i = 0; i < 30; ++i)
    source.terms.append({s("词") + QString::number(i), false, at(0)});
  const VocabularyHint hint = VocabularyBuilder::build(source, VocabularyBuilder::limit);
  EXPECT_EQ(hint.count(), 100);
  EXPECT_EQ(hint.people.size(), 50);
  EXPECT_EQ(hint.entries.last(), s("别49"));
  EXPECT_TRUE(hint.terms.isEmpty());

  source.people.resize(49);  // 98 entries, then two terms fit
  const VocabularyHint withTerms = VocabularyBuilder::build(source, VocabularyBuilder::limit);
  EXPECT_EQ(withTerms.count(), 100);
  EXPECT_EQ(withTerms.terms, (QStringList{s("词0"), s("词1")}));
}

TEST(VocabularyHint, TranscriptionTextListsEveryEntry) {
  VocabularyHint hint;
  EXPECT_EQ(hint.transcriptionText(), QString());
  hint.entries = {s("甲"), s("乙")};
  EXPECT_EQ(hint.transcriptionText(), s("本场会议可能出现的人名和专有名词：甲、乙"));
}

TEST(VocabularyHint, ReferenceBodiesInBothLanguages) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  EXPECT_EQ(hint.llmReference(),
            s("人员：\n"
              "- 王五（别名：老王、Wang-Wu；角色：产品经理；单位：增长组）\n"
              "- Alice（角色：Designer）\n"
              "- 甲（别名：阿甲、甲工；单位：研发部）\n"
              "专有名词：GPT-4o、飞轮效应、RAG、增长飞轮"));
  EXPECT_EQ(hint.llmReference(ResolvedOutputLanguage::english),
            s("People:\n"
              "- 王五 (Aliases: 老王, Wang-Wu; Role: 产品经理; Org: 增长组)\n"
              "- Alice (Role: Designer)\n"
              "- 甲 (Aliases: 阿甲, 甲工; Org: 研发部)\n"
              "Proper nouns & terms: GPT-4o, 飞轮效应, RAG, 增长飞轮"));

  VocabularyHint termsOnly;
  termsOnly.entries = termsOnly.terms = {s("RAG")};
  EXPECT_EQ(termsOnly.llmReference(), s("专有名词：RAG"));
  VocabularyHint bare;
  bare.entries = {s("甲")};
  bare.people = {person("甲", {}, 0)};
  EXPECT_EQ(bare.llmReference(ResolvedOutputLanguage::english), s("People:\n- 甲"));
  EXPECT_EQ(VocabularyHint().llmReference(), QString());
}

TEST(VocabularyReference, PutsTheBlockBeforeTheLastUserMessageOnly) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  const LLMRequest request{{LLMMessage::system(s("S")), LLMMessage::user(s("U1")),
                            LLMMessage::assistant(s("A")), LLMMessage::user(s("M")),
                            LLMMessage::system(s("after"))},
                           1234,
                           ThinkingMode::on};

  LLMRequest expected = request;
  expected.messages[3].content =
      s("【参考资料：本项目人员与专有名词】\n"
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
      s("[Reference: Project People & Proper Nouns]\n"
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
  EXPECT_TRUE(VocabularyReference::header().startsWith(s("【参考资料：本项目人员与专有名词】\n")));
}

TEST(VocabularyReference, LeavesRequestsAloneWithoutHintOrUserMessage) {
  const VocabularyHint hint = VocabularyBuilder::build(fixtureLibrary(), VocabularyBuilder::limit);
  const LLMRequest noUser{{LLMMessage::system(s("S")), LLMMessage::assistant(s("A"))},
                          std::nullopt, ThinkingMode::off};
  EXPECT_EQ(VocabularyReference::apply(noUser, hint, ResolvedOutputLanguage::zhHans), noUser);
  const LLMRequest request{{LLMMessage::user(s("M"))}, std::nullopt, ThinkingMode::off};
  EXPECT_EQ(VocabularyReference::apply(request, std::nullopt, ResolvedOutputLanguage::zhHans),
            request);
  EXPECT_EQ(VocabularyReference::apply(request, VocabularyHint(), ResolvedOutputLanguage::zhHans),
            request);
}
