#pragma once

// Task groups over QCoro::Task: a time limit (raceWithTimeout) and "all of these"
// (whenAll); and blocking work moved off the calling thread (onWorkerThread). The rest of
// the async kit: MonotonicClock.h (clocks, sleepFor),
// NewestBuffer.h, SharedTask.h, OnceResult.h, Actor.h; cancellation is CancelToken.h.
//
// Both helpers take operations, not running tasks: an operation is a callable that takes a
// CancelToken and returns a QCoro::Task, so the helper can hand it a child token and cancel
// it. The helper keeps the callable alive until its task has ended, so a capturing lambda
// coroutine is safe. Operations start at once on the calling thread; the helper resumes on
// the calling thread (which must run a Qt event loop), wherever the operations ended, and
// never returns before every operation it started has ended.

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Completion.h"
#include "TovCore/Support/Error.h"
#include "TovCore/Support/MonotonicClock.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tov {

// Thrown by raceWithTimeout when the time limit passed first. Callers usually turn it into
// their own error with their own text.
class TimeoutError : public Error {
public:
  TimeoutError();
};

namespace detail {

template <typename Operation>
using OperationValue = typename std::invoke_result_t<Operation&, CancelToken>::value_type;

template <typename T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What one operation ended with. Written by the operation's side before it reports its end
// under a lock; read by the group after all have ended.
template <typename T>
struct Outcome {
  std::optional<StoredValue<T>> value;
  std::exception_ptr error;

  T take() {
    if (error)
      std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
      return std::move(*value);
  }
};

// Runs `operation` and records how it ended; never throws.
template <typename Operation>
QCoro::Task<void> capture(Operation& operation, CancelToken token,
                          Outcome<OperationValue<Operation>>& outcome) {
  try {
    if constexpr (std::is_void_v<OperationValue<Operation>>) {
      co_await std::invoke(operation, std::move(token));
      outcome.value.emplace();
    } else {
      outcome.value.emplace(co_await std::invoke(operation, std::move(token)));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
}

// The two sides of raceWithTimeout. The first to end decides; it cancels the other through
// that side's child token.
class Race {
public:
  enum class Winner { none, operation, timeout };

  explicit Race(const CancelToken& token);

  [[nodiscard]] const CancelToken& operationToken() const { return m_operationToken; }
  [[nodiscard]] const CancelToken& timerToken() const { return m_timerToken; }
  // Any thread.
  void operationEnded();
  void timerEnded(bool fired);
  [[nodiscard]] Completion<void>& bothEnded() { return m_bothEnded; }
  [[nodiscard]] Winner winner() const;

private:
  // `decides`: this side claims the win unless the other side already has.
  void sideEnded(Winner side, bool decides);

  CancelToken m_operationToken;
  CancelToken m_timerToken;
  Completion<void> m_bothEnded;
  mutable std::mutex m_mutex; // guards the two below
  Winner m_winner = Winner::none;
  int m_endedSides = 0;
};

QCoro::Task<void> runRaceTimer(std::shared_ptr<Race> race, MonotonicClock::duration timeout,
                               const MonotonicClock& clock);

template <typename Operation>
QCoro::Task<void> runRaceOperation(Operation& operation, std::shared_ptr<Race> race,
                                   Outcome<OperationValue<Operation>>& outcome) {
  co_await capture(operation, race->operationToken(), outcome);
  race->operationEnded();
}

// Children of whenAll: counts their ends, keeps the first failure and cancels the rest
// of the group on it.
class Gathering {
public:
  Gathering(std::size_t count, const CancelToken& token);

  [[nodiscard]] const CancelToken& group() const { return m_group; }
  // Any thread; `failure` is null for a child that succeeded.
  void childEnded(std::exception_ptr failure);
  [[nodiscard]] Completion<void>& allEnded() { return m_allEnded; }
  void rethrowFirstFailure() const;

private:
  CancelToken m_group;
  Completion<void> m_allEnded;
  mutable std::mutex m_mutex; // guards the two below
  std::size_t m_running;
  std::exception_ptr m_firstFailure;
};

template <typename Operation>
QCoro::Task<void> runGathered(Operation& operation, std::shared_ptr<Gathering> gathering,
                              Outcome<OperationValue<Operation>>& outcome) {
  co_await capture(operation, gathering->group(), outcome);
  gathering->childEnded(outcome.error);
}

} // namespace detail

// Runs `operation` against a time limit of `timeout` on `clock`. The operation ending first
// (with a value or an exception) decides, and the time limit is dropped; the limit passing
// first cancels the operation's token and throws TimeoutError, whatever the operation then
// ends with. Either way it returns only after the losing side has really ended, so an
// operation slow to honour its cancellation delays the result. Cancelling `token` cancels
// both sides; the operation's own ending (usually CancelledError) is then the result.
template <typename Operation>
  requires std::invocable<Operation&, CancelToken>
[[nodiscard]] auto raceWithTimeout(Operation operation, MonotonicClock::duration timeout,
                                   CancelToken token,
                                   const MonotonicClock& clock = MonotonicClock::steady())
    -> QCoro::Task<detail::OperationValue<Operation>> {
  token.throwIfCancelled();
  auto race = std::make_shared<detail::Race>(token);
  detail::Outcome<detail::OperationValue<Operation>> outcome;
  detail::runRaceOperation(operation, race, outcome);
  detail::runRaceTimer(race, timeout, clock);
  co_await race->bothEnded();
  if (race->winner() == detail::Race::Winner::timeout)
    throw TimeoutError();
  co_return outcome.take();
}

// Runs every operation at once and returns their results in argument order (std::monostate
// for an operation returning void). The first failure cancels the others' shared child
// token and is rethrown once all have ended; later failures are dropped.
template <typename... Operations>
  requires(std::invocable<Operations&, CancelToken> && ...)
[[nodiscard]] auto whenAll(CancelToken token, Operations... operations)
    -> QCoro::Task<std::tuple<detail::StoredValue<detail::OperationValue<Operations>>...>> {
  token.throwIfCancelled();
  auto gathering = std::make_shared<detail::Gathering>(sizeof...(Operations), token);
  std::tuple<detail::Outcome<detail::OperationValue<Operations>>...> outcomes;
  auto started = std::forward_as_tuple(operations...);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (detail::runGathered(std::get<I>(started), gathering, std::get<I>(outcomes)), ...);
  }(std::index_sequence_for<Operations...>{});
  co_await gathering->allEnded();
  gathering->rethrowFirstFailure();
  co_return std::apply(
      [](auto&... outcome) {
        return std::tuple<detail::StoredValue<detail::OperationValue<Operations>>...>(
            std::move(*outcome.value)...);
      },
      outcomes);
}

// The same over a list of operations of one type (std::function<QCoro::Task<T>(CancelToken)>
// for a mixed list): a std::vector of the results in list order, or nothing for void.
template <typename Operation>
  requires std::invocable<Operation&, CancelToken>
[[nodiscard]] auto whenAll(CancelToken token, std::vector<Operation> operations)
    -> QCoro::Task<std::conditional_t<std::is_void_v<detail::OperationValue<Operation>>, void,
                                      std::vector<detail::OperationValue<Operation>>>> {
  using Value = detail::OperationValue<Operation>;
  token.throwIfCancelled();
  auto gathering = std::make_shared<detail::Gathering>(operations.size(), token);
  std::vector<detail::Outcome<Value>> outcomes(operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i)
    detail::runGathered(operations[i], gathering, outcomes[i]);
  co_await gathering->allEnded();
  gathering->rethrowFirstFailure();
  if constexpr (!std::is_void_v<Value>) {
    std::vector<Value> values;
    values.reserve(outcomes.size());
    for (auto& outcome : outcomes)
      values.push_back(std::move(*outcome.value));
    co_return values;
  }
}

// Runs `work` (a callable taking nothing, returning a value or void) on a thread of Qt's
// global pool, so that blocking reads and long computations leave the calling thread free,
// and gives its result or rethrows its exception on the calling thread, which must run a
// Qt event loop. `work` must be safe to run on another thread and is not cancellable.
// `work` and what it holds end on the calling thread, never on the worker: a store or an
// engine it keeps is let go where its owner expects, and only once the caller has the result.
template <typename Work>
  requires std::invocable<Work&>
[[nodiscard]] auto onWorkerThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  using Value = std::invoke_result_t<Work&>;
  auto completion = std::make_shared<detail::Completion<Value>>();
  // Borrowed: this frame outlives the call, as it resumes only once the completion is settled.
  Work* borrowed = &work;
  QThreadPool::globalInstance()->start([borrowed, completion] {
    try {
      if constexpr (std::is_void_v<Value>) {
        (*borrowed)();
        completion->succeed();
      } else {
        completion->succeed((*borrowed)());
      }
    } catch (...) {
      completion->fail(std::current_exception());
    }
  });
  if constexpr (std::is_void_v<Value>)
    co_await *completion;
  else
    co_return co_await *completion;
}

} // namespace tov
