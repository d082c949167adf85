/*
 * Settles a race between an operation and its timer, and tracks a group of children, by counting
 * endings under a mutex. In a race the first claim wins and cancels the other side's token;
 * completion is signalled only when both sides have ended, so the loser has stopped too. In a
 * group the first failure cancels the rest, and completion again waits for the last child.
 */
#include "TovCore/Async.h"

#include "TovCore/Localized.h"

namespace tov {

TimeoutError::TimeoutError() : Error(localized("操作超时")) {}

namespace detail {

Race::Race(const CancelToken& token)
    : m_operationToken(token.child()), m_timerToken(token.child()) {}

void Race::operationEnded() {
  bool decided = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_winner == Winner::none) {
      m_winner = Winner::operation;
      decided = true;
    }
  }
  // Cancelled outside the lock: cancellation runs callbacks.
  if (decided)
    m_timerToken.cancel();
  sideEnded();
}

// `fired` is false when the sleep was cancelled. The timer then claims no win but still counts as
// ended; otherwise m_bothEnded would never succeed.
void Race::timerEnded(bool fired) {
  bool decided = false;
  if (fired) {
    std::lock_guard lock(m_mutex);
    if (m_winner == Winner::none) {
      m_winner = Winner::timeout;
      decided = true;
    }
  }
  if (decided)
    m_operationToken.cancel();
  sideEnded();
}

void Race::sideEnded() {
  bool both = false;
  {
    std::lock_guard lock(m_mutex);
    both = ++m_endedSides == 2;
  }
  if (both)
    m_bothEnded.succeed();
}

Race::Winner Race::winner() const {
  std::lock_guard lock(m_mutex);
  return m_winner;
}

// `race` is held by value and so survives the suspension; `clock` is a reference and must live
// until the task ends.
QCoro::Task<void> runRaceTimer(std::shared_ptr<Race> race, MonotonicClock::duration timeout,
                               const MonotonicClock& clock) {
  bool fired = false;
  try {
    co_await sleepFor(timeout, race->timerToken(), clock);
    fired = true;
  } catch (const CancelledError&) {
    // The operation ended first, or the whole race was cancelled.
  }
  race->timerEnded(fired);
}

Gathering::Gathering(std::size_t count, const CancelToken& token)
    : m_group(token.child()), m_running(count) {
  // Without children childEnded() never runs, so completion is signalled here.
  if (count == 0)
    m_allEnded.succeed();
}

void Gathering::childEnded(std::exception_ptr failure) {
  bool firstFailure = false;
  bool all = false;
  {
    std::lock_guard lock(m_mutex);
    // Later failures, such as those the cancellation sets off, are dropped.
    if (failure && !m_firstFailure) {
      m_firstFailure = std::move(failure);
      firstFailure = true;
    }
    all = --m_running == 0;
  }
  if (firstFailure)
    m_group.cancel();
  if (all)
    m_allEnded.succeed();
}

void Gathering::rethrowFirstFailure() const {
  std::lock_guard lock(m_mutex);
  if (m_firstFailure)
    std::rethrow_exception(m_firstFailure);
}

} // namespace detail

} // namespace tov
