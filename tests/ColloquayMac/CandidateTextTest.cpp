// What a knowledge candidate row shows: its title, its time link and its step text.

#include "ColloquayMac/Model/CandidateText.h"
#include "TovCore/Knowledge/SedimentPayload.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using std::chrono::milliseconds;

TEST(ParseSourceTime, ReadsTwoOrThreeDigitRunsAndRejectsTheRest) {
  struct Case {
    const char* name;
    QString text;
    std::optional<milliseconds> expected;
  };
  const Case cases[] = {
      {"minutes and seconds", QStringLiteral("12:05"), milliseconds(725000)},
      {"hours with full-width colons and blanks", QStringLiteral(" \u30001：02：03\t"),
       milliseconds(3723000)},
      {"no upper bound on seconds", QStringLiteral("0:75"), milliseconds(75000)},
      {"leading space", QStringLiteral(" 12:34"), milliseconds(754000)},
      {"a single number", QStringLiteral("5"), std::nullopt},
      {"four parts", QStringLiteral("1:2:3:4"), std::nullopt},
      {"an empty part", QStringLiteral("12: "), std::nullopt},
      {"a letter", QStringLiteral("1a:00"), std::nullopt},
      {"full-width digits", QStringLiteral("１２:３４"), std::nullopt},
      {"a sign", QStringLiteral("-1:00"), std::nullopt},
      {"a line break is not trimmed", QStringLiteral("12:34\n"), std::nullopt},
      {"beyond 64 bits", QStringLiteral("99999999999999999999:00"), std::nullopt},
      {"overflow by folding", QStringLiteral("153722867280912930:0:0"), std::nullopt},
      {"empty", QString(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseSourceTime(c.text), c.expected);
  }
}

TEST(CandidateTitle, ReadsEachKindAsTheRowShowsIt) {
  struct Case {
    const char* name;
    SedimentPayload payload;
    QString expected;
  };
  const Case cases[] = {
      {"todo without owner",
       {TodoCandidate{QStringLiteral("整理报价"), {}, QStringLiteral("周五"), {}, {}, {}}},
       QStringLiteral("整理报价\u3000负责人 — · 截止 周五")},
      {"todo without due",
       {TodoCandidate{QStringLiteral("整理报价"), QStringLiteral("张三"), {}, {}, {}, {}}},
       QStringLiteral("整理报价\u3000负责人 张三 · 截止 —")},
      {"todo without task, blank owner shown",
       {TodoCandidate{{}, QStringLiteral(" "), {}, {}, {}, {}}},
       QStringLiteral("\u3000负责人   · 截止 —")},
      {"opinion card",
       {CardCandidate{LearningCardType::opinion, QStringLiteral("长期主义"), {}, {}, {}, {}, {}}},
       QStringLiteral("【观点】长期主义")},
      {"hotword", {HotwordCandidate{HotwordCategory::terms, QStringLiteral("向量库")}},
       QStringLiteral("向量库（术语）")},
      {"correction", {CorrectionCandidate{QStringLiteral("篮牙"), QStringLiteral("蓝牙")}},
       QStringLiteral("篮牙 → 蓝牙")},
      {"person", {PersonCandidate{QStringLiteral("张三"), {}, {}, {}, {}, {}}},
       QStringLiteral("张三")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(candidateTitle(c.payload), c.expected);
  }
}

// Only todos and cards carry a source time; an empty one is none.
TEST(CandidateSourceTime, ComesFromTodosAndCardsOnly) {
  TodoCandidate todo;
  todo.sourceTime = QStringLiteral(" 12:34");
  EXPECT_EQ(candidateSourceTime({todo}), QStringLiteral(" 12:34"));
  CardCandidate card;
  EXPECT_EQ(candidateSourceTime({card}), std::nullopt);
  card.sourceTime = QStringLiteral("1:00");
  EXPECT_EQ(candidateSourceTime({card}), QStringLiteral("1:00"));
  EXPECT_EQ(candidateSourceTime({HotwordCandidate{HotwordCategory::terms, QStringLiteral("1:00")}}),
            std::nullopt);
}

TEST(StepText, DropsEmptyLinesAndKeepsBlankOnes) {
  EXPECT_EQ(stepsFromText(QStringLiteral("a\n\nb")), (QStringList{"a", "b"}));
  EXPECT_EQ(stepsFromText(QString()), QStringList());
  EXPECT_EQ(stepsFromText(QStringLiteral("  \nx ")), (QStringList{"  ", "x "}));
  EXPECT_EQ(stepText({"a", "b"}), QStringLiteral("a\nb"));
}

} // namespace
} // namespace tov
