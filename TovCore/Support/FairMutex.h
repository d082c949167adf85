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

  // Threads blocked in lock() just now (for tests that line threads up).
  [[nodiscard]] int waitingCount() const;

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_turnChanged;
  std::uint64_t m_nextTicket = 0;  // under m_mutex
  std::uint64_t m_serving = 0;     // the ticket that holds or may take the mutex; under m_mutex
};

} // namespace tov
