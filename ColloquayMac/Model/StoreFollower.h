#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Error.h"
#include "TovStore/Sql/ChangeStream.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tov {

class AppDatabase;

// Follows one store change stream for a view: every value, in order, goes to `deliver`; a
// failing read goes once to `fail` and ends the following (no retry). follow() ends the
// previous stream before the new one starts, and nothing is delivered after stop(), after
// the follower is destroyed or once `context` is gone. Main thread; the values arrive there,
// always from its event loop and never inside follow(), however fast the first read is.
template <typename T>
class StoreFollower {
public:
  using Subscribe = std::function<ChangeStream<T>(const AppDatabase&)>;
  using Deliver = std::function<void(T)>;
  using Fail = std::function<void(const std::exception&)>;

  StoreFollower() = default;
  StoreFollower(const StoreFollower&) = delete;
  StoreFollower& operator=(const StoreFollower&) = delete;
  ~StoreFollower() { stop(); }

  void follow(QObject* context, std::shared_ptr<AppDatabase> database, Subscribe subscribe,
              Deliver deliver, Fail fail) {
    stop();
    m_state = std::make_shared<State>();
    m_state->deliver = std::move(deliver);
    m_state->fail = std::move(fail);
    QPointer<QObject> guard(context);
    std::shared_ptr<State> state = m_state;
    (void)run(guard, state, std::move(database), std::move(subscribe));
  }

  void stop() {
    if (!m_state)
      return;
    m_state->stopped = true;
    m_state->token.cancel();
    m_state.reset();
  }

private:
  struct State {
    CancelToken token;
    bool stopped = false;
    Deliver deliver;
    Fail fail;
  };

  // Suspends until this thread's event loop takes the next queued call. Its own context
  // object, not the caller's, carries the call, so the coroutine always resumes.
  class NextEventLoopTurn {
  public:
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
      m_context = std::make_unique<QObject>();
      QMetaObject::invokeMethod(
          m_context.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const {}

  private:
    std::unique_ptr<QObject> m_context;
  };

  // Every argument is named (g++ 12 destroys a temporary passed to a coroutine twice).
  static QCoro::Task<void> run(QPointer<QObject> context, std::shared_ptr<State> state,
                               std::shared_ptr<AppDatabase> database, Subscribe subscribe) {
    try {
      ChangeStream<T> stream = subscribe(*database);
      // The first read may be done before the first wait (at once in memory, or when the
      // observation thread wins the race): the caller would get it inside follow(), before
      // the rest of its setup, on some runs only.
      co_await NextEventLoopTurn();
      for (;;) {
        std::optional<T> value = co_await stream.next(state->token);
        if (!context || state->stopped || !value)
          co_return;
        state->deliver(std::move(*value));
      }
    } catch (const CancelledError&) {
      co_return;
    } catch (const std::exception& error) {
      if (context && !state->stopped)
        state->fail(error);
    }
  }

  std::shared_ptr<State> m_state;
};

} // namespace tov
