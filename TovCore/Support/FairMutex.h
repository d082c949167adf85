#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
  // For work that can wait (upkeep) beside work that should not: takes the mutex after the
  // threads in lock() that asked before this call and after up to `overtakes` that ask
  // later, so the upkeep keeps its turns however busy the mutex is. A release hands the
  // mutex straight to the next thread in lock() without waking this one first. One thread
  // at a time may wait here.
  void lockAfterOthers(int overtakes);

  // Threads blocked in lock() just now, not counting one in lockAfterOthers().
  [[nodiscard]] int waitingCount() const;
  // How long the thread that has waited longest in lock() has waited so far; zero when none
  // waits.
  [[nodiscard]] std::chrono::steady_clock::duration longestWait() const;
  // Whether a thread is blocked in lockAfterOthers() just now (for tests that line threads
  // up).
  [[nodiscard]] bool hasWaitingAfterOthers() const;

private:
  // Whether the thread in lockAfterOthers(), if any, may take the mutex now; under m_mutex.
  [[nodiscard]] bool afterOthersMayTake() const;

  mutable std::mutex m_mutex;
  std::condition_variable m_turnChanged;
  // Tickets of lock(); under m_mutex.
  std::uint64_t m_nextTicket = 0;
  std::uint64_t m_serving = 0;  // the ticket that holds or may take the mutex next
  // When the tickets not yet served asked, oldest first.
  std::deque<std::chrono::steady_clock::time_point> m_asked;
  // The thread of lockAfterOthers(); under m_mutex.
  bool m_afterOthersHolds = false;     // holds the mutex, or may take it: tickets wait
  bool m_afterOthersWaiting = false;
  std::uint64_t m_afterOthersAsked = 0;  // the next ticket when it asked
  int m_overtakes = 0;
};

} // namespace tov
