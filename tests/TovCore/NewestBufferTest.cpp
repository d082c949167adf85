#include "TovCore/Support/NewestBuffer.h"

#include "support/AsyncTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tov;
using tov::test::runToEnd;

namespace {

template <std::size_t Capacity>
QCoro::Task<std::vector<int>> drain(NewestBuffer<int, Capacity>& buffer) {
  std::vector<int> values;
  while (const auto value = co_await buffer.next())
    values.push_back(*value);
  co_return values;
}

struct Delivery {
  std::vector<int> values;
  bool allOnConsumerThread = true;
};

// Records each value and whether it arrived on the thread that started consuming.
QCoro::Task<Delivery> consume(NewestBuffer<int, 4>& buffer) {
  Delivery delivery;
  QThread* const consumer = QThread::currentThread();
  while (const auto value = co_await buffer.next()) {
    delivery.values.push_back(*value);
    if (QThread::currentThread() != consumer)
      delivery.allOnConsumerThread = false;
  }
  co_return delivery;
}

} // namespace

// A producer running ahead loses its oldest values; the kept ones come out in order, and
// the stream ends after them once finished. Later pushes are ignored.
TEST(NewestBuffer, KeepsTheNewestValuesAndEndsAfterThemOnceFinished) {
  NewestBuffer<int, 3> buffer;
  for (int value = 1; value <= 5; ++value)
    buffer.push(value);
  buffer.finish();
  buffer.push(6);
  EXPECT_EQ(runToEnd(drain(buffer)), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(runToEnd(buffer.next()), std::nullopt);
}

TEST(NewestBuffer, PollingReaderSeesOnlyTheNewestValue) {
  NewestBuffer<int, 1> levels;
  EXPECT_EQ(levels.tryNext(), std::nullopt);
  levels.push(1);
  levels.push(2);
  EXPECT_EQ(levels.tryNext(), 2);
  EXPECT_EQ(levels.tryNext(), std::nullopt);
}

// Pushed from another thread while the consumer waits: every value arrives on the
// consumer's thread, in push order, and the newest value is never lost.
TEST(NewestBuffer, CrossThreadDeliveryKeepsOrderOnTheConsumersThread) {
  constexpr int count = 2000;
  NewestBuffer<int, 4> buffer;
  auto consumer = consume(buffer);
  std::thread producer([&] {
    for (int value = 0; value < count; ++value)
      buffer.push(value);
    buffer.finish();
  });
  const Delivery delivery = runToEnd(std::move(consumer));
  producer.join();

  ASSERT_FALSE(delivery.values.empty());
  EXPECT_TRUE(delivery.allOnConsumerThread);
  EXPECT_TRUE(std::is_sorted(delivery.values.begin(), delivery.values.end()));
  EXPECT_EQ(std::adjacent_find(delivery.values.begin(), delivery.values.end()),
            delivery.values.end());
  EXPECT_EQ(delivery.values.back(), count - 1);
  // The first value went straight to the waiting consumer.
  EXPECT_EQ(delivery.values.front(), 0);
}

// Cancelling a waiting consumer throws at once and takes no value with it.
TEST(NewestBuffer, CancellingAWaitingNextLosesNoValue) {
  NewestBuffer<int, 2> buffer;
  CancelToken token;
  auto waiting = buffer.next(token);
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting.isReady());
  std::thread([&] { token.cancel(); }).join();
  EXPECT_THROW(runToEnd(std::move(waiting)), CancelledError);

  buffer.push(7);
  EXPECT_THROW(runToEnd(buffer.next(token)), CancelledError);
  EXPECT_EQ(runToEnd(buffer.next()), 7);
}
