#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace tov {

class Transaction;

namespace detail {

// What the database's observation machinery sees of a change stream.
class ObservationSink {
public:
  virtual ~ObservationSink() = default;
  // Runs the fetch in `transaction` and queues its value; throws what the fetch throws.
  // Runs on the observation thread (the committing thread for an in-memory database).
  virtual void fetchAndDeliver(Transaction& transaction) = 0;
  // Ends the stream: with the error after the queued values, or normally.
  virtual void fail(std::exception_ptr error) = 0;
  virtual void finish() = 0;
  // True once nothing more will be delivered: no fetch should run for it.
  [[nodiscard]] virtual bool isEnded() const = 0;
};

// The untyped half of a change stream's channel: its lock, its end, and the one consumer
// coroutine waiting for a value, resumed through the event loop of the thread it awaited on.
class ChannelBase : public ObservationSink {
public:
  ~ChannelBase() override;
  void fail(std::exception_ptr error) override;
  void finish() override;
  [[nodiscard]] bool isEnded() const override;
  // Ends the stream and drops queued values; the consumer sees the end.
  void cancel();

protected:
  // Call with m_mutex held after queueing a value or ending.
  void wakeLocked();
  // Call with m_mutex held when nothing is ready: suspends the consumer (true).
  bool suspendLocked(std::coroutine_handle<> consumer);
  virtual void dropValuesLocked() = 0;

  mutable std::mutex m_mutex;
  bool m_ended = false;
  std::exception_ptr m_error;

private:
  std::coroutine_handle<> m_consumer;
  QObject* m_consumerContext = nullptr; // lives on the awaiting thread, deleted there
};

template <class T>
class Channel final : public ChannelBase {
public:
  explicit Channel(std::function<T(Transaction&)> fetch) : m_fetch(std::move(fetch)) {}

  void fetchAndDeliver(Transaction& transaction) override {
    T value = m_fetch(transaction);
    std::lock_guard lock(m_mutex);
    if (m_ended)
      return;
    m_values.push_back(std::move(value));
    wakeLocked();
  }

  struct NextAwaiter {
    std::shared_ptr<Channel> channel;
    bool await_ready() const {
      std::lock_guard lock(channel->m_mutex);
      return channel->isReadyLocked();
    }
    bool await_suspend(std::coroutine_handle<> consumer) {
      std::lock_guard lock(channel->m_mutex);
      if (channel->isReadyLocked())
        return false;
      return channel->suspendLocked(consumer);
    }
    std::optional<T> await_resume() { return channel->take(); }
  };

private:
  bool isReadyLocked() const { return !m_values.empty() || m_ended; }

  std::optional<T> take() {
    std::lock_guard lock(m_mutex);
    if (!m_values.empty()) {
      std::optional<T> value(std::move(m_values.front()));
      m_values.pop_front();
      return value;
    }
    if (m_error)
      std::rethrow_exception(std::exchange(m_error, nullptr));
    return std::nullopt;
  }

  void dropValuesLocked() override { m_values.clear(); }

  std::function<T(Transaction&)> m_fetch; // used by the observation thread only
  std::deque<T> m_values;                 // under m_mutex
};

} // namespace detail

// An unbounded stream of the values of one observed read, made by AppDatabase::observe():
// the value when it was created, then one fresh value after each committed write that
// changed a table the read used, in commit order, none dropped or merged. A failing read
// ends the stream with its error. Destroying the stream (or cancel()) ends the observation.
//
//   auto meetings = database->observe([](Transaction& tx) { return fetchMeetings(tx); });
//   while (auto list = co_await meetings.next())
//     show(*list);
template <class T>
class ChangeStream {
public:
  ChangeStream(ChangeStream&&) noexcept = default;
  ChangeStream& operator=(ChangeStream&& other) noexcept {
    if (this != &other) {
      cancel();
      m_channel = std::move(other.m_channel);
    }
    return *this;
  }
  ChangeStream(const ChangeStream&) = delete;
  ChangeStream& operator=(const ChangeStream&) = delete;
  ~ChangeStream() { cancel(); }

  // The next value in commit order, or no value once the stream has ended (cancelled, or
  // the database released). Throws the error of the read that failed, once, after the
  // values before it. Await from one coroutine at a time; it resumes on the thread it
  // awaited on, through that thread's event loop.
  [[nodiscard]] QCoro::Task<std::optional<T>> next() {
    // A named awaiter: g++ 12 destroys a temporary one in a co_await expression twice.
    typename detail::Channel<T>::NextAwaiter awaiter{m_channel};
    std::optional<T> value = co_await awaiter;
    co_return value;
  }

  // Ends the observation from any thread: no further read runs for it, and a waiting
  // next() returns no value.
  void cancel() {
    if (m_channel)
      m_channel->cancel();
  }

private:
  friend class AppDatabase;
  explicit ChangeStream(std::shared_ptr<detail::Channel<T>> channel) : m_channel(std::move(channel)) {}
  std::shared_ptr<detail::Channel<T>> m_channel;
};

} // namespace tov
