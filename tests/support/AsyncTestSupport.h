#pragma once

#include "TovCore/Support/Error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace tov::test {

// An error of the test's own, for work that must fail.
class TestError : public Error {
public:
  explicit TestError(QString text = QStringLiteral("test failure")) : Error(std::move(text)) {}
};

namespace waiting {

template <typename T>
struct TaskEnd {
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> recordEnd(QCoro::Task<T> task, TaskEnd<T>& end, QEventLoop& loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      end.value.emplace();
    } else {
      end.value.emplace(co_await task);
    }
  } catch (...) {
    end.error = std::current_exception();
  }
  loop.quit();
}

// A test stuck on a task that never ends would hang the whole suite: stop it loudly instead.
inline void abortAfter(QTimer& guard, std::chrono::milliseconds limit) {
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [limit] {
    std::fprintf(stderr, "a task awaited by the test did not end within %lld s\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    std::abort();
  });
  guard.start(limit);
}

// One turn of this thread's events for a wait. The calls already queued are sent first:
// while one queued call is being delivered (a coroutine resumed, a slot of a queued signal),
// the glib dispatcher sees only the calls queued after that delivery began, so a wait run
// from there would never get those queued before it.
inline void runEventsOnce() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace waiting

// Runs this thread's event loop until `task` has ended; returns its value or rethrows its
// exception. QCoro::waitFor of QCoro 0.8 never returns when the task throws; this is named
// apart from it because argument-dependent lookup finds that one too.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  waiting::TaskEnd<T> end;
  QEventLoop loop;
  QTimer guard;
  waiting::abortAfter(guard, std::chrono::minutes(1));
  waiting::recordEnd(std::move(task), end, loop);
  // The calls queued before: see runEventsOnce.
  QCoreApplication::sendPostedEvents();
  if (!end.value && !end.error)
    loop.exec();
  if (end.error)
    std::rethrow_exception(end.error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*end.value);
}

// Runs this thread's event loop until `condition` holds: for a state that another thread or
// a queued call brings about. Work that is slow by nature (transcribing on the device) may
// give itself longer than the minute that stops a hang.
inline void processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  QTimer guard;
  waiting::abortAfter(guard, limit);
  while (!condition()) {
    waiting::runEventsOnce();
    QThread::usleep(200);
  }
}

// Runs this thread's events until `condition` holds or `timeout` has passed; whether it
// holds. (QTRY_* of QtTest report to QtTest, not to GoogleTest, and pass silently here.)
[[nodiscard]] inline bool eventually(const std::function<bool()>& condition,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (std::chrono::milliseconds(clock.elapsed()) >= timeout)
      return false;
    waiting::runEventsOnce();
    QThread::msleep(1);
  }
  return true;
}

// A task the test lets run on its thread while it moves a clock, deletes rows or calls
// other things; `ended` turns true once the task has ended (while the thread runs events).
template <typename T>
struct RunningTask {
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
  bool ended = false;
};

namespace waiting {
template <typename T>
QCoro::Task<void> keepRunning(QCoro::Task<T> task, std::shared_ptr<RunningTask<T>> running) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      running->value.emplace();
    } else {
      running->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    running->error = std::current_exception();
  }
  running->ended = true;
}
} // namespace waiting

template <typename T>
std::shared_ptr<RunningTask<T>> startTask(QCoro::Task<T> task) {
  auto running = std::make_shared<RunningTask<T>>();
  waiting::keepRunning(std::move(task), running);
  return running;
}

// Runs this thread's events until the task has ended; its value, or rethrows its exception.
template <typename T>
T finishTask(const std::shared_ptr<RunningTask<T>>& running) {
  processEventsUntil([&] { return running->ended; });
  if (running->error)
    std::rethrow_exception(running->error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*running->value);
}

} // namespace tov::test
