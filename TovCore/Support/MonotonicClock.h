#pragma once

#include "TovCore/Support/CancelToken.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace tov {

namespace detail {
template <typename T>
class Completion;
}

// A clock that only moves forward, for measuring durations and sleeping. Code that waits or
// measures takes a `const MonotonicClock&` (defaulting to steady()), so tests can hand it a
// ManualClock and move time themselves instead of waiting.
class MonotonicClock {
public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  MonotonicClock() = default;
  MonotonicClock(const MonotonicClock&) = delete;
  MonotonicClock& operator=(const MonotonicClock&) = delete;
  virtual ~MonotonicClock() = default;

  // Any thread.
  [[nodiscard]] virtual time_point now() const = 0;

  // Completes once now() has reached `deadline` (at once when it already has), on the thread
  // that called it, which must run a Qt event loop; never blocks that thread. Throws
  // CancelledError at once when `token` is already cancelled, and promptly when it fires.
  // The clock must outlive the sleep.
  [[nodiscard]] virtual QCoro::Task<void> sleepUntil(time_point deadline,
                                                     CancelToken token) const = 0;

  // The process-wide clock over std::chrono::steady_clock; it sleeps on a QTimer of the
  // calling thread.
  [[nodiscard]] static const MonotonicClock& steady();
};

// A clock for tests that stands still until advance() moves it. Sleepers wake when the clock
// is moved past their deadline, each on its own thread.
class ManualClock final : public MonotonicClock {
public:
  explicit ManualClock(time_point start = time_point{});
  ~ManualClock() override;

  [[nodiscard]] time_point now() const override;
  [[nodiscard]] QCoro::Task<void> sleepUntil(time_point deadline, CancelToken token) const override;

  // Any thread; never blocks. Moves the time forward by `step` and wakes every sleeper whose
  // deadline is now reached.
  void advance(duration step);
  // How many sleeps are waiting for a later time: lets a test see that work has reached its
  // sleep before moving the clock.
  [[nodiscard]] std::size_t sleeperCount() const;

private:
  struct Sleeper {
    time_point deadline;
    std::shared_ptr<detail::Completion<void>> wakeup;
  };
  // Guards m_now and m_sleepers: advance() and the sleeps may run on different threads.
  mutable std::mutex m_mutex;
  time_point m_now;
  mutable quint64 m_nextSleeperId = 1;
  mutable std::map<quint64, Sleeper> m_sleepers;
};

// Sleeps for `length` on `clock`; see MonotonicClock::sleepUntil for threads, cancellation
// and failure. A length of zero or less completes at once (after checking the token).
[[nodiscard]] QCoro::Task<void> sleepFor(MonotonicClock::duration length, CancelToken token,
                                         const MonotonicClock& clock = MonotonicClock::steady());

} // namespace tov
