#include "TovCore/Support/FairMutex.h"

#include <gtest/gtest.h>

#include <mutex>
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

// A thread in lockAfterOthers() lets every thread in lock() go first, even one that asked
// after it, and takes the mutex at the first release that finds nobody else waiting,
// before a thread that asks only after that release.
TEST(FairMutex, LockAfterOthersWaitsForEveryThreadInLock) {
  FairMutex mutex;
  std::vector<char> order;  // appended under the mutex
  const auto takeTurn = [&](char name) {
    std::lock_guard guard(mutex);
    order.push_back(name);
  };

  mutex.lock();
  std::thread upkeep([&] {
    mutex.lockAfterOthers();
    order.push_back('U');
    mutex.unlock();
  });
  while (mutex.waitingAfterOthersCount() < 1)
    std::this_thread::yield();
  std::thread first(takeTurn, 'B');
  waitUntilWaiting(mutex, 1);
  std::thread second(takeTurn, 'C');
  waitUntilWaiting(mutex, 2);
  EXPECT_EQ(mutex.waitingAfterOthersCount(), 1);
  order.push_back('A');
  mutex.unlock();
  first.join();
  second.join();
  // C's release found nobody in lock(): the mutex is U's, and A asks behind it.
  takeTurn('A');
  upkeep.join();
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C', 'U', 'A'}));
  EXPECT_EQ(mutex.waitingCount(), 0);
  EXPECT_EQ(mutex.waitingAfterOthersCount(), 0);
}

TEST(FairMutex, LockAfterOthersTakesAFreeMutexAtOnce) {
  FairMutex mutex;
  mutex.lockAfterOthers();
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
