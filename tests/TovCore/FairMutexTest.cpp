#include "TovCore/Support/FairMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tov;

namespace {

void waitUntilWaiting(const FairMutex& mutex, int count) {
  while (mutex.waitingCount() < count)
    std::this_thread::yield();
}

} // namespace

// Threads waiting for the mutex get it in the order they asked, before a thread that
// releases it and asks again at once.
TEST(FairMutex, ServesWaitingThreadsInTheOrderTheyAsked) {
  FairMutex mutex;
  std::vector<char> order;  // appended under the mutex
  const auto takeTurn = [&](char name) {
    std::lock_guard guard(mutex);
    order.push_back(name);
  };

  mutex.lock();
  std::thread first(takeTurn, 'B');
  waitUntilWaiting(mutex, 1);
  std::thread second(takeTurn, 'C');
  waitUntilWaiting(mutex, 2);
  order.push_back('A');
  mutex.unlock();
  takeTurn('A');
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C', 'A'}));
  EXPECT_EQ(mutex.waitingCount(), 0);
}

TEST(FairMutex, TryLockTakesOnlyAFreeMutexNobodyWaitsFor) {
  FairMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock());
  std::thread waiter([&] {
    mutex.lock();
    mutex.unlock();
  });
  waitUntilWaiting(mutex, 1);
  mutex.unlock();
  waiter.join();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

// A thread in lockAfterOthers() waits for the threads in lock() that asked before it, lets
// up to `overtakes` of those who ask later go first, and takes the mutex at a release that
// finds nobody else waiting.
TEST(FairMutex, LockAfterOthersLetsSoManyLaterThreadsGoFirst) {
  struct Case {
    int overtakes;
    std::string asks;      // in this order while the mutex is held; 'U' in lockAfterOthers()
    std::string expected;  // the order they get it in
  };
  const Case cases[] = {
      {0, "UBC", "UBC"}, {1, "UBC", "BUC"}, {2, "UBC", "BCU"},
      {5, "UBC", "BCU"}, {1, "BUC", "BCU"}, {0, "BUC", "BUC"},
      {1, "BUCD", "BCUD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asks + " with " + std::to_string(c.overtakes));
    FairMutex mutex;
    std::string order;  // appended under the mutex
    std::vector<std::thread> threads;
    mutex.lock();
    int inLock = 0;
    for (const char name : c.asks) {
      if (name == 'U') {
        threads.emplace_back([&, overtakes = c.overtakes] {
          mutex.lockAfterOthers(overtakes);
          order.push_back('U');
          mutex.unlock();
        });
        while (!mutex.hasWaitingAfterOthers())
          std::this_thread::yield();
      } else {
        threads.emplace_back([&, name] {
          std::lock_guard guard(mutex);
          order.push_back(name);
        });
        waitUntilWaiting(mutex, ++inLock);
      }
    }
    mutex.unlock();
    for (std::thread& thread : threads)
      thread.join();
    EXPECT_EQ(order, c.expected);
    EXPECT_EQ(mutex.waitingCount(), 0);
    EXPECT_FALSE(mutex.hasWaitingAfterOthers());
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
  }
}

// While the thread of lockAfterOthers() holds the mutex, threads in lock() count as waiting
// and get it in order once it is released.
TEST(FairMutex, LockAfterOthersTakesAFreeMutexAtOnce) {
  FairMutex mutex;
  mutex.lockAfterOthers(0);
  EXPECT_FALSE(mutex.try_lock());
  std::string order;
  std::thread first([&] {
    std::lock_guard guard(mutex);
    order.push_back('B');
  });
  waitUntilWaiting(mutex, 1);
  std::thread second([&] {
    std::lock_guard guard(mutex);
    order.push_back('C');
  });
  waitUntilWaiting(mutex, 2);
  order.push_back('U');
  mutex.unlock();
  first.join();
  second.join();
  EXPECT_EQ(order, "UBC");
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

// longestWait() is the wait of the oldest thread still in lock(): zero with none, the first
// asker's while it waits, the next one's once the first has the mutex.
TEST(FairMutex, LongestWaitIsTheWaitOfTheOldestThreadStillAsking) {
  using Clock = std::chrono::steady_clock;
  FairMutex mutex;
  EXPECT_EQ(mutex.longestWait(), Clock::duration::zero());
  mutex.lock();
  EXPECT_EQ(mutex.longestWait(), Clock::duration::zero());

  std::atomic<bool> firstHolds = false;
  std::atomic<bool> releaseFirst = false;
  std::thread first([&] {
    mutex.lock();
    firstHolds = true;
    while (!releaseFirst)
      std::this_thread::yield();
    mutex.unlock();
  });
  waitUntilWaiting(mutex, 1);
  const auto firstWaiting = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto secondAsks = Clock::now();
  std::thread second([&] { std::lock_guard guard(mutex); });
  waitUntilWaiting(mutex, 2);
  // The first asker's wait, not the second's.
  EXPECT_GE(mutex.longestWait(), secondAsks - firstWaiting);

  mutex.unlock();
  while (!firstHolds)
    std::this_thread::yield();
  // Only the second asks now: its wait began after secondAsks.
  const auto wait = mutex.longestWait();
  EXPECT_GT(wait, Clock::duration::zero());
  EXPECT_LE(wait, Clock::now() - secondAsks);
  releaseFirst = true;
  first.join();
  second.join();
  EXPECT_EQ(mutex.longestWait(), Clock::duration::zero());
}
