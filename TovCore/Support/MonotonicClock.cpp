/*
 * Provides a real and a manually moved clock whose sleeps are coroutines awaiting a shared
 * Completion. The real clock completes it from a QTimer, the manual one from advance(); in both, a
 * cancel callback fails the same object with CancelledError. sleepFor() turns a length into a
 * deadline on whichever clock it is given.
 */
#include "TovCore/Support/MonotonicClock.h"

#include "TovCore/Support/Completion.h"

#include <QTimer>

#include <limits>
#include <vector>

namespace tov {

namespace {

class SteadyClock final : public MonotonicClock {
public:
  [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }

  [[nodiscard]] QCoro::Task<void> sleepUntil(time_point deadline,
                                             CancelToken token) const override {
    token.throwIfCancelled();
    // A timer may fire a little early or be capped below the whole length: sleep again for
    // whatever is left.
    while (now() < deadline) {
      // Rounded up, because rounding down would turn the last 0.4 ms into a zero timer and make
      // the loop spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
      // QTimer intervals are limited to an int of milliseconds, about 24.8 days; a longer sleep
      // takes further rounds of the loop.
      const auto interval = std::min<std::chrono::milliseconds>(
          left, std::chrono::milliseconds(std::numeric_limits<int>::max()));
      auto wakeup = std::make_shared<detail::Completion<void>>();
      // Lives in the coroutine frame, so a cancelled wait destroys the timer along with its
      // pending timeout.
      QTimer timer;
      timer.setSingleShot(true);
      timer.setTimerType(Qt::PreciseTimer);
      QObject::connect(&timer, &QTimer::timeout, [wakeup] { wakeup->succeed(); });
      timer.start(interval);
      const auto registration = token.onCancel(
          [wakeup] { wakeup->fail(std::make_exception_ptr(CancelledError())); });
      co_await *wakeup;
    }
  }
};

} // namespace

const MonotonicClock& MonotonicClock::steady() {
  static const SteadyClock clock;
  return clock;
}

ManualClock::ManualClock(time_point start) : m_now(start) {}

ManualClock::~ManualClock() = default;

MonotonicClock::time_point ManualClock::now() const {
  std::lock_guard lock(m_mutex);
  return m_now;
}

QCoro::Task<void> ManualClock::sleepUntil(time_point deadline, CancelToken token) const {
  token.throwIfCancelled();
  auto wakeup = std::make_shared<detail::Completion<void>>();
  quint64 id = 0;
  {
    // The deadline check and the insertion share one lock; otherwise advance() could pass the
    // deadline between them and leave this sleeper waiting.
    std::lock_guard lock(m_mutex);
    if (m_now >= deadline)
      co_return;
    id = m_nextSleeperId++;
    m_sleepers.emplace(id, Sleeper{deadline, wakeup});
  }
  const auto registration =
      token.onCancel([wakeup] { wakeup->fail(std::make_exception_ptr(CancelledError())); });
  // Removes the entry however the wait ends, so a cancelled sleep leaves sleeperCount(). After
  // advance() has already removed it, erasing the id does nothing.
  struct Unregister {
    const ManualClock& clock;
    quint64 id;
    ~Unregister() {
      std::lock_guard lock(clock.m_mutex);
      clock.m_sleepers.erase(id);
    }
  } unregister{*this, id};
  co_await *wakeup;
}

void ManualClock::advance(duration step) {
  // Due wakeups are collected under the lock but completed after its release, so that a resuming
  // sleeper can take m_mutex in Unregister.
  std::vector<std::shared_ptr<detail::Completion<void>>> due;
  {
    std::lock_guard lock(m_mutex);
    m_now += step;
    for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
      // A deadline equal to the new time counts as reached: moving from 10 to 15 wakes sleepers
      // due at 12 and 15, not one at 20.
      if (it->second.deadline <= m_now) {
        due.push_back(std::move(it->second.wakeup));
        it = m_sleepers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& wakeup : due)
    wakeup->succeed();
}

std::size_t ManualClock::sleeperCount() const {
  std::lock_guard lock(m_mutex);
  return m_sleepers.size();
}

QCoro::Task<void> sleepFor(MonotonicClock::duration length, CancelToken token,
                           const MonotonicClock& clock) {
  token.throwIfCancelled();
  if (length <= MonotonicClock::duration::zero())
    co_return;
  co_await clock.sleepUntil(clock.now() + length, std::move(token));
}

} // namespace tov
