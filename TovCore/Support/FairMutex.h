#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tov {

// A mutex handed over in the order it was asked for. std::mutex lets a thread that unlocks
// and locks again at once win over threads already waiting, so a run of short critical
// sections can keep another thread out for as long as the run lasts; here a waiting thread
// is served before any thread that asks after it.
//
// Any thread; lock() blocks until the caller's turn. Meets the Lockable requirements used by
// std::lock_guard and std::unique_lock. Not recursive.
class FairMutex {
public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock();
  void unlock();
  // Takes the mutex only when it is free and nobody waits for it.
  [[nodiscard]] bool try_lock();
  // Takes the mutex once it is released with nobody waiting in lock(), however long after
  // this call they asked: for work that can wait (upkeep) beside work that should not. A
  // release hands the mutex straight to a thread in lock() without waking this one first.
  // Waiting threads of this kind are served in no particular order among themselves.
  void lockAfterOthers();

  // Threads blocked in lock() just now, not counting those in lockAfterOthers().
  [[nodiscard]] int waitingCount() const;
  // Threads blocked in lockAfterOthers() just now (for tests that line threads up).
  [[nodiscard]] int waitingAfterOthersCount() const;

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_turnChanged;
  std::uint64_t m_nextTicket = 0;  // under m_mutex
  std::uint64_t m_serving = 0;     // the ticket that holds or may take the mutex; under m_mutex
  int m_afterOthersWaiting = 0;    // threads in lockAfterOthers() without a grant; under m_mutex
  int m_afterOthersGrants = 0;     // tickets handed to them and not yet taken; under m_mutex
};

} // namespace tov
