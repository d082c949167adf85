#pragma once

#include "TovCore/Support/Completion.h"

#include <QObject>

#include <memory>
#include <type_traits>
#include <utility>

namespace tov {

// A result that comes once, from whichever of several sources speaks first (a dialog's
// `finished`, its `destroyed`, an event a filter saw), awaited by one coroutine. Copies share
// the one result: the first settle wins and later ones are dropped.
//
// Threads: settle from any thread. The awaiting coroutine resumes through a queued call on its
// own thread, never inside the code that settled it (a signal's emitter, a destructor), so
// that thread must run a Qt event loop. Awaiting a settled result goes on at once.
template <typename T>
class OnceResult {
public:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  OnceResult() : m_completion(std::make_shared<detail::Completion<T>>()) {}

  // Any thread; whether this one was the result.
  bool settle(Stored value) const { return m_completion->succeed(std::move(value)); }
  bool settle() const
    requires std::is_void_v<T>
  {
    return m_completion->succeed();
  }
  [[nodiscard]] bool isSettled() const { return m_completion->isSettled(); }

  // Settles with the signal's first argument the first time `sender` emits `signal`. The
  // connection goes with the sender.
  template <typename Sender, typename Signal>
  void settleOn(const Sender* sender, Signal signal) const {
    QObject::connect(sender, signal, [completion = m_completion](const auto& value, const auto&...) {
      (void)completion->succeed(Stored(value));
    });
  }
  // Settles with `value` the first time `sender` emits `signal`, whatever the signal carries.
  template <typename Sender, typename Signal>
  void settleOn(const Sender* sender, Signal signal, Stored value) const {
    QObject::connect(sender, signal, [completion = m_completion, value] {
      (void)completion->succeed(value);
    });
  }

  // The result; the awaiter keeps it alive while it waits.
  auto operator co_await() const { return detail::SharedCompletionAwaiter<T>(m_completion); }

private:
  std::shared_ptr<detail::Completion<T>> m_completion;
};

} // namespace tov
