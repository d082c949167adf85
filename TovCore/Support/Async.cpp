/*
 * Keeps the bookkeeping behind the time limit and the task groups. Each side or child reports its
 * end once; under a mutex the report is counted and may claim the one decision. With the lock
 * released, a deciding report cancels the rest, and the last report settles the completion the
 * caller awaits.
 */
#include "TovCore/Support/Async.h"

#include "TovCore/Support/Localized.h"

namespace tov {

TimeoutError::TimeoutError() : Error(localized("操作超时")) {}

namespace detail {

Race::Race(const CancelToken& token)
    : m_operationToken(token.child()), m_timerToken(token.child()) {}

void Race::operationEnded() {
  sideEnded(Winner::operation, true);
}

void Race::timerEnded(bool fired) {
  sideEnded(Winner::timeout, fired);
}

void Race::sideEnded(Winner side, bool decides) {
  bool decided = false;
  bool both = false;
  {
    std::lock_guard lock(m_mutex);
    // A cancelled timer comes in with `decides` false: it adds to the count but cannot take the
    // win.
    if (decides && m_winner == Winner::none) {
      m_winner = side;
      decided = true;
    }
    // Operation first: the count goes to 1 and the timer is cancelled; the timer's own report
    // makes it 2 and settles.
    both = ++m_endedSides == 2;
  }
  // Cancelled outside the lock: cancellation runs callbacks.
  if (decided)
    (side == Winner::operation ? m_timerToken : m_operationToken).cancel();
  if (both)
    m_bothEnded.succeed();
}

Race::Winner Race::winner() const {
  std::lock_guard lock(m_mutex);
  return m_winner;
}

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
  // Without children nobody calls childEnded(), so the wait has to be settled here.
  if (count == 0)
    m_allEnded.succeed();
}

void Gathering::childEnded(std::exception_ptr failure) {
  bool firstFailure = false;
  bool all = false;
  {
    std::lock_guard lock(m_mutex);
    if (failure && !m_firstFailure) {
      m_firstFailure = std::move(failure);
      firstFailure = true;
    }
    // With three children the reports leave 2, 1, then 0, so exactly one caller sees the end.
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
