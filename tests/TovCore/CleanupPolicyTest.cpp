/*
 * Pins when the audio of a meeting may be deleted. blocker names the first reason against
 * deletion, or nothing; isExpired then asks whether the retention period has passed, and answers
 * false while a blocker holds. Both work on a plain set of facts and a given instant, so no stored
 * meeting or real clock is needed.
 */
#include "TovCore/Meeting/CleanupPolicy.h"

#include <gtest/gtest.h>

using namespace tov;

namespace {

const QDateTime ended = QDateTime(QDate(2024, 1, 10), QTime(15, 30), Qt::UTC);

// Facts that no blocker applies to, for a meeting one hour long. Tests change single fields from
// here, so a failure points at the field changed.
MeetingAudioFacts deletable() {
  MeetingAudioFacts facts;
  facts.allChunksDone = true;
  facts.hasCurrentNote = true;
  facts.hasLiveRecording = true;
  facts.startedAt = ended.addSecs(-3600);
  facts.endedAt = ended;
  return facts;
}

} // namespace

// Several blockers can hold at once, and the order of the checks decides which one is reported:
// recording, unfinished transcription, absent notes, then nothing left to delete.
TEST(CleanupPolicy, FirstBlockerThatHoldsWins) {
  struct Case {
    const char* name;
    bool isRecording, allChunksDone, hasCurrentNote, hasLiveRecording;
    std::optional<CleanupBlocker> expected;
  };
  const Case cases[] = {
      {"recording beats everything", true, false, false, false, CleanupBlocker::recording},
      {"recording with all else done", true, true, true, true, CleanupBlocker::recording},
      {"chunks pending", false, false, false, false, CleanupBlocker::transcriptionIncomplete},
      {"chunks pending, notes present", false, false, true, true,
       CleanupBlocker::transcriptionIncomplete},
      {"no notes", false, true, false, true, CleanupBlocker::noNotes},
      {"already purged", false, true, true, false, CleanupBlocker::nothingToDelete},
      {"deletable", false, true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeetingAudioFacts facts = deletable();
    facts.isRecording = c.isRecording;
    facts.allChunksDone = c.allChunksDone;
    facts.hasCurrentNote = c.hasCurrentNote;
    facts.hasLiveRecording = c.hasLiveRecording;
    EXPECT_EQ(CleanupPolicy::blocker(facts), c.expected);
    if (c.expected) {
      // Five years is far beyond either period, so a false answer can come only from the blocker.
      for (const RetentionPolicy policy : {RetentionPolicy::days30, RetentionPolicy::days90})
        EXPECT_FALSE(CleanupPolicy::isExpired(facts, policy, ended.addYears(5)));
    }
  }
}

TEST(CleanupPolicy, BlockerMessages) {
  EXPECT_EQ(message(CleanupBlocker::recording), QStringLiteral("正在录音"));
  EXPECT_EQ(message(CleanupBlocker::transcriptionIncomplete), QStringLiteral("转写尚未完成"));
  EXPECT_EQ(message(CleanupBlocker::noNotes), QStringLiteral("尚未生成纪要"));
  EXPECT_EQ(message(CleanupBlocker::nothingToDelete), QStringLiteral("录音已清理"));
}

// The period must be exceeded, not just reached, and it is compared in milliseconds: one more than
// 30 days is enough.
TEST(CleanupPolicy, ExpiresStrictlyAfterFixedSecondPeriods) {
  struct Case {
    const char* name;
    RetentionPolicy policy;
    qint64 elapsedMs;  // from the reference instant to now
    bool expected;
  };
  // Held as qint64 because 30 days are 2'592'000'000 ms, more than a 32-bit int can hold.
  constexpr qint64 day = 86'400'000;
  const Case cases[] = {
      {"30 days exactly", RetentionPolicy::days30, 30 * day, false},
      {"30 days and 1 ms", RetentionPolicy::days30, 30 * day + 1, true},
      {"30 days and 1 s", RetentionPolicy::days30, 30 * day + 1000, true},
      {"1 ms short of 30 days", RetentionPolicy::days30, 30 * day - 1, false},
      {"90 days exactly", RetentionPolicy::days90, 90 * day, false},
      {"90 days and 1 s", RetentionPolicy::days90, 90 * day + 1000, true},
      {"60 days under days90", RetentionPolicy::days90, 60 * day, false},
      {"forever never expires", RetentionPolicy::forever, 3650 * day, false},
      {"reference in the future", RetentionPolicy::days30, -31 * day, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanupPolicy::isExpired(deletable(), c.policy, ended.addMSecs(c.elapsedMs)),
              c.expected);
  }
}

// Without an end the period counts from the start, which comes an hour earlier in these facts.
TEST(CleanupPolicy, MeetingWithoutEndIsJudgedByItsStart) {
  MeetingAudioFacts facts = deletable();
  facts.endedAt.reset();
  // 30 days of 86'400 s each, counted from the start.
  const QDateTime boundary = facts.startedAt.addSecs(2'592'000);
  EXPECT_FALSE(CleanupPolicy::isExpired(facts, RetentionPolicy::days30, boundary));
  EXPECT_TRUE(CleanupPolicy::isExpired(facts, RetentionPolicy::days30, boundary.addSecs(1)));
  // With its end, the same instant is an hour short of the period.
  EXPECT_FALSE(CleanupPolicy::isExpired(deletable(), RetentionPolicy::days30, boundary.addSecs(1)));
}

// Two absent ends compare equal, and an absent end differs from a present one.
TEST(CleanupPolicy, FactsCompareMemberWise) {
  MeetingAudioFacts noEnd = deletable();
  noEnd.endedAt.reset();
  EXPECT_EQ(deletable(), deletable());
  EXPECT_NE(noEnd, deletable());
  MeetingAudioFacts otherNoEnd = noEnd;
  EXPECT_EQ(noEnd, otherNoEnd);
  // With both ends absent the remaining fields must still be compared.
  otherNoEnd.hasLiveRecording = false;
  EXPECT_NE(noEnd, otherNoEnd);
}
