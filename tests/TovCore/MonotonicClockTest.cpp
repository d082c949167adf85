#include "TovCore/Support/MonotonicClock.h"

#include "support/AsyncTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::runToEnd;

namespace {

QCoro::Task<QThread*> sleepThenReportThread(MonotonicClock::duration length, CancelToken token,
                                            const MonotonicClock& clock) {
  co_await sleepFor(length, std::move(token), clock);
  co_return QThread::currentThread();
}

} // namespace

// A sleeper wakes exactly when the clock has been moved to its deadline, not before.
TEST(ManualClock, WakesEachSleeperOnceItsDeadlineIsReached) {
  ManualClock clock;
  const auto start = clock.now();
  auto longer = sleepFor(10s, {}, clock);
  auto shorter = sleepFor(5s, {}, clock);
  EXPECT_EQ(clock.sleeperCount(), 2u);

  clock.advance(4999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(shorter.isReady());

  clock.advance(1ms);
  runToEnd(std::move(shorter));
  QCoreApplication::processEvents();
  EXPECT_FALSE(longer.isReady());
  EXPECT_EQ(clock.sleeperCount(), 1u);

  clock.advance(5s);
  runToEnd(std::move(longer));
  EXPECT_EQ(clock.now() - start, 10s);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

// Sleeps that need no waiting end without suspending; a cancelled token always throws.
TEST(ManualClock, EndsAtOnceWithoutWaitingWhenNothingIsLeft) {
  struct Case {
    const char* name;
    MonotonicClock::duration length;
    bool cancelled;
    bool throws;
  };
  const Case cases[] = {
      {"zero length", 0s, false, false},
      {"negative length", -3s, false, false},
      {"cancelled, zero length", 0s, true, true},
      {"cancelled, long sleep", 1h, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    CancelToken token;
    if (c.cancelled)
      token.cancel();
    auto sleep = sleepFor(c.length, token, clock);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    if (c.throws)
      EXPECT_THROW(runToEnd(std::move(sleep)), CancelledError);
    else
      EXPECT_NO_THROW(runToEnd(std::move(sleep)));
  }
}

// Moving the clock from another thread wakes the sleeper on the thread that slept.
TEST(ManualClock, SleeperResumesOnItsOwnThreadWhenAnotherThreadAdvances) {
  ManualClock clock;
  auto sleeper = sleepThenReportThread(1s, {}, clock);
  std::thread([&] { clock.advance(1s); }).join();
  EXPECT_EQ(runToEnd(std::move(sleeper)), QThread::currentThread());
}

// Cancelling from another thread ends a long sleep at once, on either clock.
TEST(SleepFor, ThrowsCancelledErrorWhenCancelledMidSleep) {
  ManualClock manual;
  for (const MonotonicClock* clock : {&MonotonicClock::steady(),
                                      static_cast<const MonotonicClock*>(&manual)}) {
    SCOPED_TRACE(clock == &manual ? "manual clock" : "steady clock");
    CancelToken token;
    auto sleep = sleepThenReportThread(24h, token, *clock);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sleep.isReady());
    std::thread([&] { token.cancel(); }).join();
    EXPECT_THROW(runToEnd(std::move(sleep)), CancelledError);
    EXPECT_EQ(manual.sleeperCount(), 0u);
  }
}

// The steady clock's sleep really waits on the thread's event loop and never ends early.
TEST(SleepFor, SteadyClockSleepEndsAtItsDeadline) {
  const auto& clock = MonotonicClock::steady();
  const auto start = clock.now();
  EXPECT_EQ(runToEnd(sleepThenReportThread(3ms, {}, clock)), QThread::currentThread());
  EXPECT_GE(clock.now() - start, 3ms);
}
