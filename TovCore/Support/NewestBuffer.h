#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Completion.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tov {

// A channel that keeps only the newest `Capacity` undelivered values: a producer that runs
// ahead loses its oldest values, never blocks and never piles up work on the consumer. For
// levels, progress and status streams; a stream that must deliver every value uses
// something else.
//
// Threads: push() and finish() from any thread. The consumer co_awaits next() on its own
// thread, which must run a Qt event loop; it resumes there through a queued call, whichever
// thread pushed. Values come out in the order they were pushed. Several consumers may wait
// at once; each value goes to one of them, the longest waiting first.
//
// Keep the buffer alive (typically in a std::shared_ptr shared by both ends) until no
// next() is running.
template <typename T, std::size_t Capacity>
class NewestBuffer {
  static_assert(Capacity >= 1, "a NewestBuffer keeps at least one value");

public:
  NewestBuffer() = default;
  NewestBuffer(const NewestBuffer&) = delete;
  NewestBuffer& operator=(const NewestBuffer&) = delete;

  // Any thread; never blocks beyond a short lock. Hands the value to a waiting consumer, or
  // keeps it, dropping the oldest kept value when full. Ignored after finish().
  void push(T value) {
    std::shared_ptr<detail::Completion<std::optional<T>>> waiter;
    {
      std::lock_guard lock(m_mutex);
      if (m_finished)
        return;
      if (m_waiters.empty()) {
        m_values.push_back(std::move(value));
        if (m_values.size() > Capacity)
          m_values.pop_front();
        return;
      }
      waiter = std::move(m_waiters.front());
      m_waiters.erase(m_waiters.begin());
    }
    waiter->succeed(std::optional<T>(std::move(value)));
  }

  // Any thread. Ends the stream: next() still returns the kept values, then std::nullopt.
  void finish() {
    std::vector<std::shared_ptr<detail::Completion<std::optional<T>>>> waiters;
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
      waiters.swap(m_waiters);
    }
    for (const auto& waiter : waiters)
      waiter->succeed(std::nullopt);
  }

  // The oldest kept value; waits for one when none is kept. std::nullopt once the stream is
  // finished and drained. Throws CancelledError when `token` is cancelled before a value
  // arrives; a value that arrives first is returned and not lost.
  [[nodiscard]] QCoro::Task<std::optional<T>> next(CancelToken token = {}) {
    token.throwIfCancelled();
    auto waiter = std::make_shared<detail::Completion<std::optional<T>>>();
    {
      std::lock_guard lock(m_mutex);
      if (!m_values.empty()) {
        waiter->succeed(std::optional<T>(std::move(m_values.front())));
        m_values.pop_front();
      } else if (m_finished) {
        waiter->succeed(std::nullopt);
      } else {
        m_waiters.push_back(waiter);
      }
    }
    const auto registration = token.onCancel([this, waiter] {
      {
        // Only a waiter still in the list may be cancelled: once push() has taken it, its
        // value is on the way.
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
        if (it == m_waiters.end())
          return;
        m_waiters.erase(it);
      }
      waiter->fail(std::make_exception_ptr(CancelledError()));
    });
    co_return co_await *waiter;
  }

  // Any thread; never waits. The oldest kept value, if any: for a reader that polls, such
  // as a meter on a timer (with a capacity of 1 that is the newest value).
  [[nodiscard]] std::optional<T> tryNext() {
    std::lock_guard lock(m_mutex);
    if (m_values.empty())
      return std::nullopt;
    std::optional<T> value(std::move(m_values.front()));
    m_values.pop_front();
    return value;
  }

  [[nodiscard]] bool isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
  }

private:
  // Guards every member below; values are kept only while nobody waits.
  mutable std::mutex m_mutex;
  std::deque<T> m_values;
  std::vector<std::shared_ptr<detail::Completion<std::optional<T>>>> m_waiters;
  bool m_finished = false;
};

} // namespace tov
