#pragma once

#include "TovCore/Support/Completion.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tov {

// One running task whose result several callers await. A plain QCoro::Task hands its value
// to one awaiter (it is moved out); a SharedTask gives each awaiter its own copy, or the same
// exception, so T must be copyable.
//
// Threads: copies of a SharedTask may be awaited from any threads that run a Qt event loop;
// each awaiter resumes on its own thread through a queued call, wherever the task ended.
// Awaiting after the end returns at once. Awaiting does not cancel or restart the task:
// cancel it through the token it was started with.
template <typename T>
class SharedTask {
public:
  // Empty: nothing to await.
  SharedTask() = default;
  // Takes over a started task; it keeps running even when every SharedTask copy is gone.
  explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>()) {
    run(std::move(task), m_state);
  }

  [[nodiscard]] bool isValid() const { return m_state != nullptr; }
  // Any thread. Whether the task has ended; false for an empty SharedTask.
  [[nodiscard]] bool isReady() const {
    if (!m_state)
      return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
  }

  // Returns the task's value (a copy) or throws its exception.
  auto operator co_await() const {
    Q_ASSERT_X(m_state, "SharedTask", "awaiting an empty SharedTask");
    auto waiter = std::make_shared<detail::Completion<T>>();
    m_state->subscribe(waiter);
    return detail::SharedCompletionAwaiter<T>(std::move(waiter));
  }

private:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  // Written once by the task's runner, on whatever thread the task ended; read by awaiters.
  struct State {
    std::mutex mutex; // guards every member below
    bool ended = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::shared_ptr<detail::Completion<T>>> waiters;

    void subscribe(const std::shared_ptr<detail::Completion<T>>& waiter) {
      {
        std::lock_guard lock(mutex);
        if (!ended) {
          waiters.push_back(waiter);
          return;
        }
      }
      deliver(*waiter);
    }

    void end(std::optional<Stored> endValue, std::exception_ptr endError) {
      std::vector<std::shared_ptr<detail::Completion<T>>> toWake;
      {
        std::lock_guard lock(mutex);
        ended = true;
        value = std::move(endValue);
        error = std::move(endError);
        toWake.swap(waiters);
      }
      for (const auto& waiter : toWake)
        deliver(*waiter);
    }

    // Only after `ended`, when value and error no longer change.
    void deliver(detail::Completion<T>& waiter) const {
      if (error)
        waiter.fail(error);
      else
        waiter.succeed(*value);
    }
  };

  static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
    std::optional<Stored> value;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        value.emplace();
      } else {
        value.emplace(co_await task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    state->end(std::move(value), std::move(error));
  }

  std::shared_ptr<State> m_state;
};

} // namespace tov
