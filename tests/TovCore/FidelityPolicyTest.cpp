/*
 * Checks the length rules for generated notes: which limits a policy sets for each note form and
 * detail level, and how an output is measured against them. The policies made by
 * FidelityPolicy::make feed FidelityAssessment::assess, which counts the output, derives a floor
 * and a target from the source length and says whether the output falls short.
 */
#include "TovCore/Notes/FidelityPolicy.h"

#include <gtest/gtest.h>

using namespace tov;

TEST(FidelityPolicy, OnlyTheDetailedFormEnforcesAFloor) {
  for (const auto& detail : allCases<DetailLevel>()) {
    SCOPED_TRACE(toStored(detail.value).toStdString());
    const auto synthesis = FidelityPolicy::make(NoteForm::synthesis, detail.value);
    const auto detailed = FidelityPolicy::make(NoteForm::detailed, detail.value);
    EXPECT_FALSE(synthesis.enforceLengthFloor);
    EXPECT_EQ(synthesis.minimumOutputRatio, 0);
    EXPECT_EQ(synthesis.absoluteMinimumChars, 0);
    EXPECT_TRUE(detailed.enforceLengthFloor);
    EXPECT_EQ(synthesis.detail, detail.value);
    EXPECT_EQ(detailed.detail, detail.value);
  }
  // Whole policies are compared here, so a change to any one limit shows up.
  EXPECT_EQ(FidelityPolicy::make(NoteForm::detailed, DetailLevel::detailed),
            (FidelityPolicy{DetailLevel::detailed, 14000, 0.48, 0.62, 1600, true}));
  EXPECT_EQ(FidelityPolicy::make(NoteForm::synthesis, DetailLevel::balanced),
            (FidelityPolicy{DetailLevel::balanced, 22000, 0, 0.30, 0, false}));
}

TEST(FidelityAssessment, FloorAndTargetAreCappedBySourceLength) {
  // With this policy the floor is 30 % of the source and the target 42 %: 10000 characters give
  // 3000 and 4200.
  const auto detailedBalanced = FidelityPolicy::make(NoteForm::detailed, DetailLevel::balanced);
  const auto detailedDetailed = FidelityPolicy::make(NoteForm::detailed, DetailLevel::detailed);
  const auto synthesisDetailed = FidelityPolicy::make(NoteForm::synthesis, DetailLevel::detailed);
  struct Case {
    const char* name;
    std::int64_t sourceChars;
    QString output;
    FidelityPolicy policy;
    FidelityAssessment expected;
  };
  // With 1000 source characters the absolute minimum would exceed the source's 92 %, so floor and
  // target both become 920. With 2000 under the detailed policy, 0.48 gives 960 and 0.62 gives
  // 1240; the absolute minimum lifts both to 1600, still below the 92 % cap of 1840. An output
  // exactly at the floor passes. A negative source length counts as 0, and an empty source gives
  // ratio 0 instead of dividing by zero.
  const Case cases[] = {
      {"one short of the floor", 10000, QString(2999, u'字'), detailedBalanced,
       {10000, 2999, 0.2999, 3000, 4200, true}},
      {"at the floor", 10000, QString(3000, u'字'), detailedBalanced,
       {10000, 3000, 0.3, 3000, 4200, false}},
      {"absolute minimum capped at 92 %", 1000, QStringLiteral("短"), detailedBalanced,
       {1000, 1, 0.001, 920, 920, true}},
      {"absolute minimum raises the floor", 2000, QString(1600, u'x'), detailedDetailed,
       {2000, 1600, 0.8, 1600, 1600, false}},
      {"synthesis never expands", 10000, QStringLiteral("x"), synthesisDetailed,
       {10000, 1, 0.0001, 0, 4200, false}},
      {"empty source", 0, QStringLiteral(" 纪要 "), detailedBalanced, {0, 2, 0, 0, 0, false}},
      {"negative source", -4, QString(), detailedBalanced, {0, 0, 0, 0, 0, false}},
      // Characters, not UTF-16 units; white space at both ends does not count.
      {"graphemes, trimmed", 1, QStringLiteral("\n 👍🏽中 \n"), detailedBalanced,
       {1, 2, 2.0, 1, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FidelityAssessment::assess(c.sourceChars, c.output, c.policy), c.expected);
  }
}
