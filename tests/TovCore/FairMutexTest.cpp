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
