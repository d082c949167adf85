#include "TovCore/Support/OnceResult.h"

#include "support/AsyncTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace tov;
using tov::test::finishTask;
using tov::test::startTask;

namespace {

// Where the waiter was when it went on.
struct Resumed {
  QString value;
  bool insideEmission = false;
  QThread* thread = nullptr;
};

QCoro::Task<Resumed> await(OnceResult<QString> result, const bool& emitting) {
  Resumed resumed;
  resumed.value = co_await result;
  resumed.insideEmission = emitting;
  resumed.thread = QThread::currentThread();
  co_return resumed;
}

enum class First { signal, destroyed, settled };

} // namespace

// Whichever source speaks first is the result, later ones are dropped, and the waiter goes
// on on its own thread after the emitting code has returned (a destructor included), never
// inside it.
TEST(OnceResult, TheFirstSourceDecidesAndTheWaiterGoesOnAfterIt) {
  struct Case {
    const char* name;
    First first;
    QString expected;
  };
  const Case cases[] = {{"signal's value", First::signal, QStringLiteral("甲")},
                        {"sender destroyed", First::destroyed, QStringLiteral("gone")},
                        {"settled directly", First::settled, QStringLiteral("direct")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool emitting = false;
    auto sender = std::make_unique<QObject>();
    const OnceResult<QString> result;
    result.settleOn(sender.get(), &QObject::objectNameChanged);
    result.settleOn(sender.get(), &QObject::destroyed, QStringLiteral("gone"));
    const auto running = startTask(await(result, emitting));
    EXPECT_FALSE(result.isSettled());
    emitting = true;
    switch (c.first) {
    case First::signal:
      sender->setObjectName(QStringLiteral("甲"));
      break;
    case First::destroyed:
      sender.reset();
      break;
    case First::settled:
      EXPECT_TRUE(result.settle(QStringLiteral("direct")));
      break;
    }
    // The later sources: each is dropped.
    if (sender)
      sender->setObjectName(QStringLiteral("乙"));
    sender.reset();
    EXPECT_FALSE(result.settle(QStringLiteral("late")));
    emitting = false;
    EXPECT_TRUE(result.isSettled());
    EXPECT_FALSE(running->ended);
    const Resumed resumed = finishTask(running);
    EXPECT_EQ(resumed.value, c.expected);
    EXPECT_FALSE(resumed.insideEmission);
    EXPECT_EQ(resumed.thread, QThread::currentThread());
  }
}

// Settled from another thread, the waiter still goes on on its own; awaiting a settled result
// goes on at once with it.
TEST(OnceResult, SettledElsewhereOrBeforeTheWait) {
  const OnceResult<QString> fromThread;
  bool emitting = false;
  const auto running = startTask(await(fromThread, emitting));
  std::unique_ptr<QThread> settler(
      QThread::create([fromThread] { (void)fromThread.settle(QStringLiteral("远方")); }));
  settler->start();
  const Resumed resumed = finishTask(running);
  settler->wait();
  EXPECT_EQ(resumed.value, QStringLiteral("远方"));
  EXPECT_EQ(resumed.thread, QThread::currentThread());

  const OnceResult<QString> early;
  EXPECT_TRUE(early.settle(QStringLiteral("早")));
  const auto immediate = startTask(await(early, emitting));
  ASSERT_TRUE(immediate->ended);
  EXPECT_EQ(immediate->value->value, QStringLiteral("早"));
}
