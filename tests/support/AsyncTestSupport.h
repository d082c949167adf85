#pragma once

#include "TovCore/Support/Error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

namespace tov::test {

// An error of the test's own, for work that must fail.
class TestError : public Error {
public:
  explicit TestError(QString text = QStringLiteral("test failure")) : Error(std::move(text)) {}
};

namespace detail {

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
inline void abortAfterMinute(QTimer& guard) {
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    std::fputs("a task awaited by the test did not end within a minute\n", stderr);
    std::abort();
  });
  guard.start(std::chrono::minutes(1));
}

} // namespace detail

// Runs this thread's event loop until `task` has ended; returns its value or rethrows its
// exception. QCoro::waitFor of QCoro 0.8 never returns when the task throws; this is named
// apart from it because argument-dependent lookup finds that one too.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  detail::TaskEnd<T> end;
  QEventLoop loop;
  QTimer guard;
  detail::abortAfterMinute(guard);
  detail::recordEnd(std::move(task), end, loop);
  if (!end.value && !end.error)
    loop.exec();
  if (end.error)
    std::rethrow_exception(end.error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*end.value);
}

// Runs this thread's event loop until `condition` holds: for a state that another thread or
// a queued call brings about.
inline void processEventsUntil(const std::function<bool()>& condition) {
  QTimer guard;
  detail::abortAfterMinute(guard);
  while (!condition()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
}

} // namespace tov::test
