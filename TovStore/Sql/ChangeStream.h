#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/NewestBuffer.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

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

// The values of one observation on their way to the consumer. A NewestBuffer with no limit
// drops nothing, so every value arrives, in order; the error of a failed fetch travels as
// the last item.
template <class T>
class Channel final : public ObservationSink {
public:
  explicit Channel(std::function<T(Transaction&)> fetch) : m_fetch(std::move(fetch)) {}

  void fetchAndDeliver(Transaction& transaction) override {
    T value = m_fetch(transaction);
    m_items.push(Item(std::in_place_index<0>, std::move(value))); // ignored once finished
  }
  void fail(std::exception_ptr error) override {
    if (m_ended.exchange(true))
      return;
    m_items.push(Item(std::in_place_index<1>, std::move(error)));
    m_items.finish();
  }
  void finish() override {
    m_ended = true;
    m_items.finish();
  }
  [[nodiscard]] bool isEnded() const override { return m_ended; }

  QCoro::Task<std::optional<T>> next(CancelToken token) {
    QCoro::Task<std::optional<Item>> waiting = m_items.next(std::move(token));
    std::optional<Item> item = co_await waiting;
    if (!item)
      co_return std::nullopt;
    if (item->index() == 1)
      std::rethrow_exception(std::get<1>(*item));
    co_return std::optional<T>(std::move(std::get<0>(*item)));
  }

private:
  using Item = std::variant<T, std::exception_ptr>;

  std::function<T(Transaction&)> m_fetch; // used by the observation thread only
  NewestBuffer<Item, std::numeric_limits<std::size_t>::max()> m_items;
  std::atomic<bool> m_ended = false;
};

} // namespace detail

// An unbounded stream of the values of one observed read, made by AppDatabase::observe():
// the value when it was created, then one fresh value after each committed write that
// changed a table the read used, in commit order, none dropped or merged. A failing read
// ends the stream with its error. Destroying the stream (or cancel()) ends the observation.
//
//   auto meetings = database->observe([](Transaction& tx) { return fetchMeetings(tx); });
//   while (auto list = co_await meetings.next(token))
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

  // The next value in commit order; no value once the stream has ended (cancelled, or the
  // database released) and its queued values are taken. Throws the error of the read that
  // failed, once, after the values before it, and CancelledError when `token` is cancelled
  // first. The awaiting thread must run a Qt event loop; the coroutine resumes on it.
  [[nodiscard]] QCoro::Task<std::optional<T>> next(CancelToken token = {}) {
    // The channel outlives this stream while a next() is running.
    std::shared_ptr<detail::Channel<T>> channel = m_channel;
    QCoro::Task<std::optional<T>> waiting = channel->next(std::move(token));
    std::optional<T> value = co_await waiting;
    co_return value;
  }

  // Any thread. Ends the observation: no further read runs for it, and next() returns no
  // value once the values already delivered are taken.
  void cancel() {
    if (m_channel)
      m_channel->finish();
  }

private:
  friend class AppDatabase;
  explicit ChangeStream(std::shared_ptr<detail::Channel<T>> channel)
      : m_channel(std::move(channel)) {}
  std::shared_ptr<detail::Channel<T>> m_channel;
};

} // namespace tov
