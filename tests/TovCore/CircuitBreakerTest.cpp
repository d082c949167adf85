/*
 * Pins a breaker that opens after three transient failures in a row and stays open for a cooldown
 * that grows with further failures. The caller passes the time in, so these tests run on simulated
 * instants without waiting. A success clears both the count and openUntil.
 */
#include "TovCore/Meeting/CircuitBreaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tov;

namespace {

const QDateTime t0 = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);

// Rounds to whole milliseconds, the resolution of QDateTime, so that computed instants compare
// equal.
QDateTime at(double secondsFromT0) {
  return t0.addMSecs(static_cast<qint64>(std::llround(secondsFromT0 * 1000.0)));
}

} // namespace

TEST(CircuitBreaker, CooldownDoublesFromThresholdUpToMaximum) {
  // From the third failure on the cooldown is 300 s doubled per further failure: the sixth would
  // give 2400 and is held at 1800. The largest count checks that the doubling does not overflow.
  const std::pair<std::int64_t, double> cases[] = {
      {-1, 0}, {0, 0}, {2, 0}, {3, 300}, {4, 600}, {5, 1200}, {6, 1800}, {7, 1800}, {100, 1800},
      {std::numeric_limits<std::int64_t>::max(), 1800}};
  for (const auto& [failures, seconds] : cases) {
    SCOPED_TRACE(failures);
    EXPECT_EQ(CircuitBreaker::cooldown(failures), std::chrono::duration<double>(seconds));
  }
}

// A run of failures and successes over simulated time; after each step the breaker's
// openUntil (seconds from t0, or absent) and its state at a few probe instants are checked.
TEST(CircuitBreaker, OpensFromThirdFailureOverSimulatedTime) {
  enum class Step { failure, success };
  struct Case {
    const char* name;
    Step step;
    double now;
    std::int64_t failures;
    std::optional<double> openUntil;
  };
  // The steps share one breaker, so their order matters. At 5000 s the breaker has long closed,
  // but the count is still 7; the next failure makes it 8 and opens until 5000 + 1800 = 6800.
  const Case cases[] = {
      {"first failure stays closed", Step::failure, 0, 1, std::nullopt},
      {"second failure stays closed", Step::failure, 0, 2, std::nullopt},
      {"third failure opens for 300 s", Step::failure, 0, 3, 300},
      {"fourth pushes to 600 s", Step::failure, 0, 4, 600},
      {"fifth pushes to 1200 s", Step::failure, 0, 5, 1200},
      {"sixth reaches the maximum", Step::failure, 0, 6, 1800},
      {"seventh stays at the maximum", Step::failure, 0, 7, 1800},
      {"time alone keeps the count; next failure cools down the maximum", Step::failure, 5000, 8,
       6800},
      {"success closes and clears", Step::success, 5001, 0, std::nullopt},
      {"counting starts afresh", Step::failure, 6000, 1, std::nullopt},
  };
  CircuitBreaker breaker;
  EXPECT_EQ(breaker, CircuitBreaker{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.step == Step::failure)
      breaker.recordTransientFailure(at(c.now));
    else
      breaker.recordSuccess();
    EXPECT_EQ(breaker.consecutiveFailures, c.failures);
    ASSERT_EQ(breaker.openUntil.has_value(), c.openUntil.has_value());
    if (!c.openUntil) {
      EXPECT_FALSE(breaker.isOpen(at(c.now)));
      continue;
    }
    EXPECT_EQ(*breaker.openUntil, at(*c.openUntil));
    EXPECT_TRUE(breaker.isOpen(at(c.now)));
    // One millisecond before openUntil is still open; openUntil itself is already closed.
    EXPECT_TRUE(breaker.isOpen(at(*c.openUntil - 0.001)));
    EXPECT_FALSE(breaker.isOpen(at(*c.openUntil))) << "open exactly at openUntil";
  }
}

TEST(CircuitBreaker, ClockSetBackNeverBringsOpenUntilForward) {
  CircuitBreaker breaker;
  for (int i = 0; i < 3; ++i)
    breaker.recordTransientFailure(t0);
  ASSERT_EQ(breaker.openUntil, at(300));
  // The fourth failure cools down 600 s, and -900 + 600 = -300 lies before the 300 already set, so
  // the later instant stays. The count still rises.
  breaker.recordTransientFailure(at(-900));  // candidate t0 - 300 s
  EXPECT_EQ(breaker.consecutiveFailures, 4);
  EXPECT_EQ(breaker.openUntil, at(300));
  // The fifth failure cools down 1200 s: -100 + 1200 = 1100 is later than 300 and replaces it.
  breaker.recordTransientFailure(at(-100));  // candidate t0 + 1100 s
  EXPECT_EQ(breaker.openUntil, at(1100));

  CircuitBreaker other = breaker;
  EXPECT_EQ(other, breaker);
  other.openUntil = at(1101);
  EXPECT_NE(other, breaker);
}
