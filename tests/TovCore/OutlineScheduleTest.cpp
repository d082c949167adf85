/*
 * Checks the choice between skipping, running and waiting for an outline step, and the delay after
 * repeated failures. Pending text is judged first; if there is enough, the later of the pacing
 * after the last success and an imposed hold settles whether to wait, and until when. The current
 * time is part of the input, so the tests need no clock.
 */
#include "TovCore/Outline/OutlineSchedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tov;

namespace {

// A fixed UTC instant keeps the expected waits exact wherever and whenever the test runs.
const QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::UTC);

QDateTime secondsAhead(int secondsFromNow) {
  return now.addSecs(secondsFromNow);
}

} // namespace

TEST(OutlineSchedule, DecidesFromPendingTextPacingAndHold) {
  // Pacing leaves 30 s between live steps: after a success 10 s ago the next is due 20 s ahead.
  // With a hold 60 s ahead the wait lasts until the hold, with one 5 s ahead until the pacing
  // ends. A limit that falls exactly on now no longer blocks.
  struct Case {
    const char* name;
    OutlineScheduleInput input;
    OutlineDecision expected;
  };
  using Mode = OutlineRunMode;
  const std::nullopt_t none = std::nullopt;
  // A live step without an outline needs 120 characters; with one, 200 characters or two segments
  // are enough. A drain step ignores these thresholds and the pacing, but still needs a segment
  // and some characters, and still waits for a hold. Too little text means skip, even when a hold
  // is set.
  const Case cases[] = {
      {"no segments, characters pending", {Mode::live, false, 0, 300, none, none, now}, OutlineDecision::skip()},
      {"segments without characters", {Mode::live, false, 3, 0, none, none, now}, OutlineDecision::skip()},
      {"drain without segments", {Mode::drain, true, 0, 50, none, none, now}, OutlineDecision::skip()},
      {"drain without characters", {Mode::drain, true, 2, 0, none, none, now}, OutlineDecision::skip()},
      {"empty outline, 119 characters", {Mode::live, false, 1, 119, none, none, now}, OutlineDecision::skip()},
      {"empty outline, 120 characters", {Mode::live, false, 1, 120, none, none, now}, OutlineDecision::run()},
      {"outline, 199 characters", {Mode::live, true, 1, 199, none, none, now}, OutlineDecision::skip()},
      {"outline, 200 characters", {Mode::live, true, 1, 200, none, none, now}, OutlineDecision::run()},
      {"outline, two short segments", {Mode::live, true, 2, 20, none, none, now}, OutlineDecision::run()},
      {"short segment skipped despite a hold", {Mode::live, true, 1, 10, none, secondsAhead(60), now}, OutlineDecision::skip()},
      {"last success 10 s ago", {Mode::live, true, 3, 900, secondsAhead(-10), none, now}, OutlineDecision::wait(secondsAhead(20))},
      {"last success exactly 30 s ago", {Mode::live, true, 3, 900, secondsAhead(-30), none, now}, OutlineDecision::run()},
      {"later hold wins", {Mode::live, true, 3, 900, secondsAhead(-10), secondsAhead(60), now}, OutlineDecision::wait(secondsAhead(60))},
      {"later pacing wins", {Mode::live, true, 3, 900, secondsAhead(-10), secondsAhead(5), now}, OutlineDecision::wait(secondsAhead(20))},
      {"hold equal to pacing", {Mode::live, true, 3, 900, secondsAhead(-10), secondsAhead(20), now}, OutlineDecision::wait(secondsAhead(20))},
      {"hold equal to now", {Mode::live, true, 3, 900, none, now, now}, OutlineDecision::run()},
      {"hold in the past", {Mode::live, true, 3, 900, none, secondsAhead(-1), now}, OutlineDecision::run()},
      {"hold ahead", {Mode::live, false, 3, 900, none, secondsAhead(30), now}, OutlineDecision::wait(secondsAhead(30))},
      {"drain, short segment right after success", {Mode::drain, true, 1, 5, secondsAhead(-1), none, now}, OutlineDecision::run()},
      {"drain waits for the hold", {Mode::drain, true, 1, 5, secondsAhead(-1), secondsAhead(45), now}, OutlineDecision::wait(secondsAhead(45))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutlineDecision decision = OutlineSchedule::decide(c.input);
    // Kind and instant are compared one by one, so a failure shows which of them is off.
    EXPECT_EQ(decision.kind(), c.expected.kind());
    EXPECT_EQ(decision.until(), c.expected.until());
  }
}

TEST(OutlineSchedule, RetryDelayDoublesUpToFiveMinutes) {
  struct Case {
    std::int64_t failures;
    double seconds;
  };
  // The delay starts at 30 s and doubles to 60, 120 and 240; the fifth step would be 480 and is
  // capped at 300. Counts of zero or less give no delay, and 100 failures must reach the cap
  // without the doubling overflowing.
  const Case cases[] = {{-3, 0}, {0, 0}, {1, 30}, {2, 60}, {3, 120}, {4, 240}, {5, 300}, {6, 300}, {100, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(OutlineSchedule::retryDelay(c.failures), c.seconds);
  }
}

TEST(OutlineDecision, WaitsAreEqualOnlyForTheSameInstant) {
  // 10:00:05 UTC and 18:00:05 in Shanghai are the same moment, so equality must go by the instant
  // and not by zone or wall time.
  EXPECT_EQ(OutlineDecision::wait(secondsAhead(5)), OutlineDecision::wait(secondsAhead(5).toTimeZone(QTimeZone("Asia/Shanghai"))));
  EXPECT_NE(OutlineDecision::wait(secondsAhead(5)), OutlineDecision::wait(secondsAhead(6)));
  EXPECT_NE(OutlineDecision::run(), OutlineDecision::skip());
}
