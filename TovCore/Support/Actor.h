#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Completion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThread;

namespace tov {

namespace detail {

template <typename Result>
struct Unwrapped {
  using type = Result;
  static constexpr bool isTask = false;
};
template <typename T>
struct Unwrapped<QCoro::Task<T>> {
  using type = T;
  static constexpr bool isTask = true;
};

template <typename Work>
using WorkResult = std::invoke_result_t<Work&>;
// What call() gives for `Work`: its return value, or the value of the task it returns.
template <typename Work>
using WorkValue = typename Unwrapped<WorkResult<Work>>::type;

} // namespace detail

// Base of an object that owns its state and does its work on a thread of its own, one event
// at a time. Subclasses keep their state private and expose coroutines that reach it through
// call().
//
// Thread rules:
// - Construct on any thread, then start() it from that thread (makeActor() does both). From
//   then on the actor and every QObject it owns live on its thread; only call(), post() and
//   shutdown() may be used from other threads.
// - Work reached through call() runs on the actor's thread. Work that is a coroutine runs on
//   the actor's event loop: while it awaits, other calls run, so it must re-read state after
//   each co_await, and steps that must not interleave contain no co_await. Nothing in the
//   actor may block its thread for long.
// - Cancellation: cancelToken() fires when shutdown begins. Work must pass it (or a child)
//   to everything it awaits, so that it ends promptly.
// - Failure: an exception from the work is rethrown to the caller of call().
// - Shutdown: shutdown() cancels, waits for the running work to end, stops the thread and
//   joins it; the actor is deleted on its own thread as the thread finishes (finished ->
//   deleteLater), so its QObjects die where they lived. Hold actors in an ActorPtr, which
//   shuts them down when it goes (reset() it to shut down early; never call shutdown()
//   on an actor an ActorPtr still holds).
class Actor : public QObject {
public:
  Actor();
  ~Actor() override;

  // Moves the actor onto a new thread named `threadName` and starts its event loop. Call
  // once, after construction is complete, from the thread that created the actor.
  void start(const QString& threadName);

  // From any thread but the actor's own: blocks until the actor has ended. Cancels
  // cancelToken(), lets every running call and launched task end (they must honour the
  // token), stops and joins the thread. The actor is deleted by then: drop every pointer to
  // it. An actor never started is simply deleted.
  void shutdown();

  // Any thread: the first half of shutdown(), without waiting. From now on call() throws
  // CancelledError and post() does nothing, and cancelToken() fires, so the running work
  // ends at its next check of the token. shutdown() still ends the actor.
  void stopWork();

  // Runs `work` (a callable taking nothing and returning a value, void or a QCoro::Task) on
  // the actor's thread and gives its result, or rethrows its exception, to the caller on the
  // caller's thread, which must run a Qt event loop. Any thread, the actor's own included.
  // Throws CancelledError without running the work once shutdown has begun. `work` is kept
  // alive until it has ended, so a capturing lambda coroutine is safe.
  template <typename Work>
    requires std::invocable<Work&>
  [[nodiscard]] QCoro::Task<detail::WorkValue<Work>> call(Work work) {
    using Value = detail::WorkValue<Work>;
    auto completion = std::make_shared<detail::Completion<Value>>();
    {
      // Checked and posted under one lock, so that nothing is queued behind the last event
      // that shutdown() sends: the thread would end without running it.
      std::lock_guard lock(m_mutex);
      if (m_stopping)
        throw CancelledError();
      QMetaObject::invokeMethod(
          this,
          [this, work = std::move(work), completion]() mutable {
            runCall(this, std::move(work), completion);
          },
          Qt::QueuedConnection);
    }
    if constexpr (std::is_void_v<Value>)
      co_await *completion;
    else
      co_return co_await *completion;
  }

  // Runs `work` (as for call()) on the actor's thread and returns at once, without a result.
  // Any thread, also one without a Qt event loop, where awaiting call() would never resume:
  // nothing of the work is left on the caller's thread. Does nothing once shutdown has
  // begun; shutdown waits for work posted before. Exceptions other than CancelledError are
  // logged and dropped.
  template <typename Work>
    requires std::invocable<Work&>
  void post(Work work) {
    // Under call()'s lock, for the same reason.
    std::lock_guard lock(m_mutex);
    if (m_stopping)
      return;
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)]() mutable { launch(runPosted(this, std::move(work))); },
        Qt::QueuedConnection);
  }

protected:
  // Fires when shutdown begins. Any thread.
  [[nodiscard]] const CancelToken& cancelToken() const { return m_cancelToken; }

  // On the actor's thread: keeps a started task of the actor's own (a job loop, say)
  // running to its end, and makes shutdown wait for it. Its exceptions, other than
  // CancelledError, are logged and dropped.
  void launch(QCoro::Task<void> task);

private:
  void workStarted();
  void workEnded();

  template <typename Work, typename Value>
  static QCoro::Task<void> runCall(Actor* actor, Work work,
                                   std::shared_ptr<detail::Completion<Value>> completion) {
    actor->workStarted();
    try {
      actor->m_cancelToken.throwIfCancelled();
      if constexpr (detail::Unwrapped<detail::WorkResult<Work>>::isTask) {
        if constexpr (std::is_void_v<Value>) {
          co_await work();
          completion->succeed();
        } else {
          completion->succeed(co_await work());
        }
      } else if constexpr (std::is_void_v<Value>) {
        work();
        completion->succeed();
      } else {
        completion->succeed(work());
      }
    } catch (...) {
      completion->fail(std::current_exception());
    }
    actor->workEnded();
  }

  // Keeps `work` alive until its task has ended.
  template <typename Work>
  static QCoro::Task<void> runPosted(Actor* actor, Work work) {
    actor->m_cancelToken.throwIfCancelled();
    if constexpr (detail::Unwrapped<detail::WorkResult<Work>>::isTask)
      (void)co_await work();
    else
      (void)work();
  }

  static QCoro::Task<void> runLaunched(Actor* actor, QCoro::Task<void> task);

  CancelToken m_cancelToken;
  // Guards every member below. call() and shutdown() come from other threads, and work may
  // end on another thread when it awaited something that resumes elsewhere.
  std::mutex m_mutex;
  QThread* m_thread = nullptr;
  bool m_stopping = false;
  int m_runningWork = 0;
  bool m_quitWhenIdle = false;
};

// Shuts the actor down when it goes.
struct ActorShutdown {
  void operator()(Actor* actor) const { actor->shutdown(); }
};
template <typename A>
using ActorPtr = std::unique_ptr<A, ActorShutdown>;

// Constructs an actor and starts its thread, named `threadName`.
template <typename A, typename... Args>
  requires std::derived_from<A, Actor>
[[nodiscard]] ActorPtr<A> makeActor(const QString& threadName, Args&&... args) {
  ActorPtr<A> actor(new A(std::forward<Args>(args)...));
  actor->start(threadName);
  return actor;
}

} // namespace tov
