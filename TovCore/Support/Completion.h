#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The building block of the async kit (MonotonicClock.h, NewestBuffer.h, Async.h,
// SharedTask.h, OnceResult.h, Actor.h); other code uses those, not this.
namespace tov::detail {

// The outcome of one wait, settled once from any thread and awaited by one coroutine. The
// awaiting coroutine always resumes on its own thread, through a queued call to a context
// object made on that thread, so a producer or canceller on another thread never runs the
// consumer's code. That thread must run a Qt event loop while it waits.
//
// Share it through std::shared_ptr between the awaiting coroutine and whoever settles it.
template <typename T>
class Completion {
public:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Any thread; the first outcome wins and later ones are dropped. Returns whether this one won.
  bool succeed(Stored value) { return settle(std::move(value), nullptr); }
  bool succeed()
    requires std::is_void_v<T>
  {
    return settle(std::monostate{}, nullptr);
  }
  bool fail(std::exception_ptr error) { return settle(std::nullopt, std::move(error)); }

  [[nodiscard]] bool isSettled() const {
    std::lock_guard lock(m_mutex);
    return m_settled;
  }

  class Awaiter {
  public:
    explicit Awaiter(Completion& completion) : m_completion(completion) {}

    bool await_ready() const { return m_completion.isSettled(); }

    bool await_suspend(std::coroutine_handle<> waiter) {
      // Made here, on the awaiting thread, so that the queued resumption lands on it. It is
      // deleted with this awaiter, inside that queued call, which Qt allows.
      m_context = std::make_unique<QObject>();
      std::lock_guard lock(m_completion.m_mutex);
      if (m_completion.m_settled)
        return false;
      m_completion.m_waiter = waiter;
      m_completion.m_context = m_context.get();
      return true;
    }

    T await_resume() {
      std::lock_guard lock(m_completion.m_mutex);
      if (m_completion.m_error)
        std::rethrow_exception(m_completion.m_error);
      if constexpr (!std::is_void_v<T>)
        return std::move(*m_completion.m_value);
    }

  private:
    Completion& m_completion;
    std::unique_ptr<QObject> m_context;
  };

  Awaiter operator co_await() & { return Awaiter(*this); }

private:
  bool settle(std::optional<Stored> value, std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    if (m_settled)
      return false;
    m_settled = true;
    m_value = std::move(value);
    m_error = std::move(error);
    // Posted under the lock: the waiter cannot resume, and so its context cannot go,
    // before the call is queued.
    if (m_waiter)
      QMetaObject::invokeMethod(
          m_context, [waiter = m_waiter] { waiter.resume(); }, Qt::QueuedConnection);
    return true;
  }

  // Guards every member below; written by the settling thread, read by the awaiting one.
  mutable std::mutex m_mutex;
  bool m_settled = false;
  std::optional<Stored> m_value;
  std::exception_ptr m_error;
  std::coroutine_handle<> m_waiter;
  QObject* m_context = nullptr;
};

// Awaits a shared Completion and keeps it alive while waiting, for awaitables whose
// completion may otherwise go before the waiter resumes.
template <typename T>
struct SharedCompletionAwaiter {
  explicit SharedCompletionAwaiter(std::shared_ptr<Completion<T>> shared)
      : completion(std::move(shared)), inner(*completion) {}

  bool await_ready() const { return inner.await_ready(); }
  bool await_suspend(std::coroutine_handle<> waiter) { return inner.await_suspend(waiter); }
  T await_resume() { return inner.await_resume(); }

  std::shared_ptr<Completion<T>> completion;
  typename Completion<T>::Awaiter inner;
};

} // namespace tov::detail
