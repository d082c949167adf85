/*
 * Checks the stored state of a notes job and its parts: what the constructors fill in, how parts
 * are summarised, how statuses turn into text and back, and what equality notices. Two helpers
 * build a part and a set of options with fixed contents, so a test varies just the fields it is
 * about. The equality test changes one object step by step and brings both back to equal values
 * between steps, so its statements must stay in order.
 */
#include "TovCore/Notes/BriefingContext.h"
#include "TovCore/Notes/BriefingJobState.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

// Position, hash and size are the same on each call, so two parts built here differ only by status
// and quality.
BriefingPartState partWith(BriefingPartStatus status, PartQuality quality) {
  BriefingPartState part(0, 0, 3, 0, 60'000, QStringLiteral("0123456789abcdef"), 900);
  part.status = status;
  part.quality = quality;
  return part;
}

BriefingOptions someOptions() {
  return {NoteForm::detailed, DetailLevel::balanced, QStringLiteral("model-x"), std::nullopt,
          OutputLanguage::automatic};
}

} // namespace

TEST(BriefingJobState, InitializersSetIdentityAndDefaults) {
  // Each number is different, so two swapped constructor arguments would show up in the comparison
  // below.
  const BriefingPartState part(2, 10, 20, 1000, 2000, QStringLiteral("aaaabbbbccccdddd"), 500);
  BriefingPartState expectedPart;
  expectedPart.index = 2;
  expectedPart.segmentStart = 10;
  expectedPart.segmentEnd = 20;
  expectedPart.startMs = 1000;
  expectedPart.endMs = 2000;
  expectedPart.sourceHash = QStringLiteral("aaaabbbbccccdddd");
  expectedPart.sourceChars = 500;
  // expectedPart was default-constructed and then given just the seven identity fields, so this
  // equality also proves that the constructor leaves the remaining compared fields at their
  // defaults.
  EXPECT_EQ(part, expectedPart);
  EXPECT_EQ(part.status, BriefingPartStatus::pending);
  EXPECT_EQ(part.quality, PartQuality::pending);
  EXPECT_EQ(part.usage, LLMUsage::zero());
  EXPECT_FALSE(part.awaitingRepair);

  // The eighth argument, 2, must come back as missingChunkCount.
  const BriefingJobState job(QStringLiteral("JOB-1"), 1, someOptions(),
                             ResolvedOutputLanguage::english, QStringLiteral("0123456789abcdef"),
                             36000, 7'200'000, 2, {part}, ConsolidationStatus::pending,
                             QStringLiteral("## Meeting Topic Index"));
  EXPECT_EQ(job.status, BriefingJobStatus::pending);
  EXPECT_EQ(job.parts, QList{part});
  EXPECT_EQ(job.consolidationStatus, ConsolidationStatus::pending);
  EXPECT_EQ(job.resolvedLanguage, ResolvedOutputLanguage::english);
  EXPECT_EQ(job.missingChunkCount, 2);
  EXPECT_TRUE(job.stopReason.isEmpty());
  EXPECT_TRUE(job.consolidationBody.isEmpty());
  EXPECT_TRUE(job.consolidationError.isEmpty());
  EXPECT_EQ(job.consolidationAttempts, 0);
  EXPECT_EQ(job.consolidationAutoRetries, 0);
  EXPECT_EQ(job.usage, LLMUsage::zero());
  EXPECT_EQ(job.retryDelay, std::nullopt);
}

TEST(BriefingJobState, SummariesCountCompletePartsAndUnderDetailedOnes) {
  struct Case {
    const char* name;
    QList<BriefingPartState> parts;
    std::int64_t completed;
    bool underDetailed;
  };
  // Completion goes by status, not quality: the last case counts 2 although neither part has
  // quality ok. A partial part adds nothing even when its quality is ok, and one under-detailed
  // part is enough to raise the flag.
  const Case cases[] = {
      {"no parts", {}, 0, false},
      {"partial does not count",
       {partWith(BriefingPartStatus::complete, PartQuality::ok),
        partWith(BriefingPartStatus::partial, PartQuality::ok),
        partWith(BriefingPartStatus::failed, PartQuality::pending)},
       1, false},
      {"complete but under-detailed",
       {partWith(BriefingPartStatus::complete, PartQuality::underDetailed),
        partWith(BriefingPartStatus::complete, PartQuality::underGrounded)},
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BriefingJobState job;
    job.parts = c.parts;
    EXPECT_EQ(job.completedPartCount(), c.completed);
    EXPECT_EQ(job.hasUnderDetailedPart(), c.underDetailed);
  }
}

TEST(BriefingJobState, StatusTextsAreExactCaseNames) {
  EXPECT_EQ(fromStored<ConsolidationStatus>(u"notNeeded"), ConsolidationStatus::notNeeded);
  EXPECT_EQ(fromStored<PartQuality>(u"underDetailed"), PartQuality::underDetailed);
  EXPECT_EQ(fromStored<PartQuality>(u"underGrounded"), PartQuality::underGrounded);
  EXPECT_EQ(fromStored<BriefingJobStatus>(u"cancelled"), BriefingJobStatus::cancelled);
  EXPECT_EQ(fromStored<BriefingPartStatus>(u"complete"), BriefingPartStatus::complete);
  // Matching is case-sensitive and exact. Unknown text gives an empty optional instead of a
  // default status, so the caller has to handle it.
  EXPECT_EQ(fromStored<BriefingPartStatus>(u"Complete"), std::nullopt);
  EXPECT_EQ(fromStored<BriefingJobStatus>(u"done"), std::nullopt);
  EXPECT_EQ(fromStored<ConsolidationStatus>(u"not_needed"), std::nullopt);
  // The stored text differs from the enumerator here, since short and long are C++ keywords and
  // cannot name one.
  EXPECT_EQ(fromStored<LengthTier>(u"short"), LengthTier::shortMeeting);
  EXPECT_EQ(toStored(LengthTier::longMeeting), QStringLiteral("long"));
  EXPECT_EQ(fromStored<LengthTier>(u"huge"), std::nullopt);
  EXPECT_EQ(json::recordText(json::Json(BriefingJobStatus::partial)), "\"partial\"");
}

TEST(BriefingJobState, EqualityComparesEveryField) {
  BriefingJobState a(QStringLiteral("JOB-1"), 1, someOptions(), ResolvedOutputLanguage::zhHans,
                     QStringLiteral("0123456789abcdef"), 100, 1000, 0,
                     {partWith(BriefingPartStatus::pending, PartQuality::pending)},
                     ConsolidationStatus::notNeeded, QStringLiteral("## 全程议题索引"));
  BriefingJobState b = a;
  EXPECT_EQ(a, b);
  b.retryDelay = 5.0;
  EXPECT_NE(a, b);
  // Giving both sides the same delay makes them equal again, so the next inequality can only come
  // from the part.
  a.retryDelay = 5.0;
  EXPECT_EQ(a, b);
  b.parts[0].awaitingRepair = true;
  EXPECT_NE(a, b);
  // Undone before the next change; otherwise the leftover flag would keep the objects unequal and
  // hide a usage total that is not compared.
  b.parts[0].awaitingRepair = false;
  b.parts[0].usage.total = 1;
  EXPECT_NE(a, b);

  // Options: the prompt customization counts by presence, name, mode and text.
  const BriefingOptions plain = someOptions();
  BriefingOptions custom = plain;
  custom.prompt = PromptCustomization{QStringLiteral("周会"), PromptMode::append, QStringLiteral("多写风险")};
  EXPECT_NE(plain, custom);
  BriefingOptions replaced = custom;
  // Name and text stay the same, so the mode alone must make the two options differ.
  replaced.prompt->mode = PromptMode::replace;
  EXPECT_NE(custom, replaced);
  BriefingOptions same = custom;
  EXPECT_EQ(custom, same);
  same.outputLanguage = OutputLanguage::english;
  EXPECT_NE(custom, same);

  BriefingContext context;
  BriefingContext other = context;
  // Both contexts start as equal copies, so the ceiling is the sole difference.
  other.ceiling = 4096;
  EXPECT_NE(context, other);
}
