// The waits of the test support, run from inside the delivery of a queued call, as a wait
// in a coroutine resumed by a queued call or in an event filter runs.

#include "TovCore/Support/OnceResult.h"

#include "support/AsyncTestSupport.h"

#include <QEventLoop>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tov;
using namespace tov::test;

namespace {

// Two calls are queued before events run; the first one waits for what the second does.
// Each wait must send the second call itself: the event loop that delivers the first one
// does not come back to it until the wait has ended.
TEST(AsyncTestSupport, AWaitInsideAQueuedCallGetsTheCallsQueuedBehindIt) {
  struct Case {
    const char* name;
    // Waits until `secondRan`, or until `second` is settled; whether the second call ran.
    std::function<bool(const bool& secondRan, OnceResult<void> second)> wait;
  };
  const Case cases[] = {
      {"eventually",
       [](const bool& secondRan, OnceResult<void>) { return eventually([&] { return secondRan; }); }},
      {"processEventsUntil",
       [](const bool& secondRan, OnceResult<void>) {
         processEventsUntil([&] { return secondRan; });
         return secondRan;
       }},
      {"runToEnd",
       [](const bool& secondRan, OnceResult<void> second) {
         runToEnd([](OnceResult<void> result) -> QCoro::Task<void> { co_await result; }(second));
         return secondRan;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QObject receiver;
    bool secondRan = false;
    OnceResult<void> second;
    std::optional<bool> sawSecond;
    // The application's own loop delivers the first call, as it delivers the product's.
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
          sawSecond = c.wait(secondRan, second);
          loop.quit();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
          secondRan = true;
          (void)second.settle();
        },
        Qt::QueuedConnection);
    loop.exec();
    ASSERT_TRUE(sawSecond.has_value());
    EXPECT_TRUE(*sawSecond);
  }
}

} // namespace
