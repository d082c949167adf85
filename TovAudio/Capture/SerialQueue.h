#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Completion.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QObject;
class QThread;

namespace tov {

// A thread of its own that runs posted work one item at a time, in the order posted: the
// executor that owns a capture's state. Only TovAudio uses it.
//
// Threads: post(), postAfter() and sync() from any thread; sync() must not be called from
// the queue's own thread (it would wait for itself). Work posted after shutdown() is
// dropped without running; so is delayed work whose time has not come by then.
class SerialQueue {
public:
  explicit SerialQueue(const QString& name);
  // Blocking: shuts down (see shutdown()).
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Never blocks.
  void post(std::function<void()> work);
  // Never blocks; runs `work` once `delay` has passed on the monotonic clock.
  void postAfter(std::chrono::milliseconds delay, std::function<void()> work);
  // Blocks until `work` has run on the queue (or at once, without running it, after
  // shutdown). An exception from `work` is rethrown here.
  void sync(const std::function<void()>& work);

  // Runs `work` on the queue without blocking the caller, who resumes on its own thread
  // (which must run a Qt event loop) with the result or the exception of `work`. Throws
  // CancelledError when the queue shuts down before `work` ran.
  template <typename Work>
  [[nodiscard]] QCoro::Task<std::invoke_result_t<Work&>> run(Work work) {
    using Value = std::invoke_result_t<Work&>;
    auto settler = std::make_shared<Settler<Value>>();
    auto completion = settler->completion;
    post([work = std::move(work), settler]() mutable {
      try {
        if constexpr (std::is_void_v<Value>) {
          work();
          settler->completion->succeed();
        } else {
          settler->completion->succeed(work());
        }
      } catch (...) {
        settler->completion->fail(std::current_exception());
      }
    });
    // Not a coroutine itself: only the completion lives in the coroutine's frame.
    return awaitCompletion<Value>(std::move(completion));
  }

  // Runs `check` on the queue at once and then every `pause`, other work running between
  // the checks, until it answers true or `deadline` has passed; the caller resumes on its own
  // thread as with run(), rethrowing an exception of `check`. Throws CancelledError when
  // the queue shuts down first.
  [[nodiscard]] QCoro::Task<void> waitUntil(std::function<bool()> check,
                                            std::chrono::steady_clock::time_point deadline,
                                            std::chrono::milliseconds pause);

  [[nodiscard]] bool isCurrentThread() const;

  // Blocking: lets the running item end, drops the rest and joins the thread. Idempotent.
  void shutdown();

private:
  // Fails the completion when the work is dropped unrun (the first outcome wins).
  template <typename Value>
  struct Settler {
    std::shared_ptr<detail::Completion<Value>> completion =
        std::make_shared<detail::Completion<Value>>();
    ~Settler() { completion->fail(std::make_exception_ptr(CancelledError())); }
  };

  struct Poll;
  void check(std::shared_ptr<Poll> poll);

  template <typename Value>
  static QCoro::Task<Value> awaitCompletion(std::shared_ptr<detail::Completion<Value>> completion) {
    co_return co_await *completion;
  }

  // Guards m_stopping against shutdown(): nothing is posted to the worker once it is set.
  mutable std::mutex m_mutex;
  bool m_stopping = false;
  QThread* m_thread = nullptr;
  QObject* m_worker = nullptr;  // lives on m_thread; deleted there as it finishes
};

} // namespace tov
