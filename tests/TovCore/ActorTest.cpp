#include "TovCore/Support/Actor.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/NewestBuffer.h"

#include "support/AsyncTestSupport.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::runToEnd;
using tov::test::TestError;

namespace {

// What the test observes of the actor from outside, also after it is gone.
struct Log {
  NewestBuffer<bool, 1> slowWorkStarted;
  std::atomic<bool> jobLoopEnded{false};
  std::atomic<QThread*> destroyedOn{nullptr};
  std::atomic<bool> postedWorkEnded{false};
};

class Counter : public Actor {
public:
  Counter(const MonotonicClock& clock, std::shared_ptr<Log> log)
      : m_clock(clock), m_log(std::move(log)) {}
  ~Counter() override { m_log->destroyedOn = QThread::currentThread(); }

  QCoro::Task<int> add(int amount) {
    return call([this, amount] { return m_total += amount; });
  }

  QCoro::Task<int> addAfter(MonotonicClock::duration delay, int amount) {
    return call([this, delay, amount]() -> QCoro::Task<int> {
      m_log->slowWorkStarted.push(true);
      co_await sleepFor(delay, cancelToken(), m_clock);
      co_return m_total += amount;
    });
  }

  QCoro::Task<void> refuse() {
    return call([] { throw TestError(); });
  }

  QCoro::Task<QThread*> workThread() {
    return call([] { return QThread::currentThread(); });
  }

  // The same as add() and addAfter() without an answer.
  void addLater(int amount) {
    post([this, amount] { m_total += amount; });
  }
  void addLaterAfter(MonotonicClock::duration delay, int amount) {
    post([this, delay, amount]() -> QCoro::Task<void> {
      struct MarkEnded {
        Log& log;
        ~MarkEnded() { log.postedWorkEnded = true; }
      } markEnded{*m_log};
      m_log->slowWorkStarted.push(true);
      co_await sleepFor(delay, cancelToken(), m_clock);
      m_total += amount;
    });
  }
  void refuseLater() {
    post([] { throw TestError(); });
  }

  // Starts a loop of the actor's own that adds every job pushed into `jobs`.
  QCoro::Task<void> consume(std::shared_ptr<NewestBuffer<int, 8>> jobs) {
    return call([this, jobs] { launch(jobLoop(jobs)); });
  }

private:
  QCoro::Task<void> jobLoop(std::shared_ptr<NewestBuffer<int, 8>> jobs) {
    struct MarkEnded {
      Log& log;
      ~MarkEnded() { log.jobLoopEnded = true; }
    } markEnded{*m_log};
    while (const auto job = co_await jobs->next(cancelToken()))
      m_total += *job;
  }

  const MonotonicClock& m_clock;
  std::shared_ptr<Log> m_log;
  int m_total = 0; // actor thread only
};

struct Sums {
  int first = 0;
  int second = 0;
  QThread* resumedOn = nullptr;
};

QCoro::Task<Sums> addTwice(Counter& counter) {
  Sums sums;
  sums.first = co_await counter.add(2);
  sums.second = co_await counter.add(3);
  sums.resumedOn = QThread::currentThread();
  co_return sums;
}

class ActorFixture : public ::testing::Test {
protected:
  ManualClock clock;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  ActorPtr<Counter> counter = makeActor<Counter>(QStringLiteral("counter"), clock, log);
};

} // namespace

// Work runs on the actor's own thread; the caller resumes on its thread with the result or
// the work's exception.
TEST_F(ActorFixture, CallRunsOnTheActorThreadAndAnswersTheCaller) {
  QThread* const actorThread = runToEnd(counter->workThread());
  EXPECT_NE(actorThread, QThread::currentThread());
  EXPECT_EQ(actorThread->objectName(), QStringLiteral("counter"));

  const Sums sums = runToEnd(addTwice(*counter));
  EXPECT_EQ(sums.first, 2);
  EXPECT_EQ(sums.second, 5);
  EXPECT_EQ(sums.resumedOn, QThread::currentThread());

  EXPECT_THROW(runToEnd(counter->refuse()), TestError);
}

// While one call awaits, the actor's loop serves the next.
TEST_F(ActorFixture, OtherCallsRunWhileAWorkCoroutineAwaits) {
  auto slow = counter->addAfter(1s, 10);
  EXPECT_EQ(runToEnd(log->slowWorkStarted.next()), true);
  EXPECT_EQ(runToEnd(counter->add(1)), 1);
  EXPECT_FALSE(slow.isReady());
  clock.advance(1s);
  EXPECT_EQ(runToEnd(std::move(slow)), 11);
}

// Shutdown cancels the running call and the actor's own loop, waits for both, joins the
// thread and deletes the actor on it; the caller of the cancelled call gets CancelledError.
TEST_F(ActorFixture, ShutdownCancelsRunningWorkAndJoinsTheThread) {
  auto jobs = std::make_shared<NewestBuffer<int, 8>>();
  runToEnd(counter->consume(jobs));
  jobs->push(5);
  EXPECT_EQ(runToEnd(counter->add(0)), 5);

  auto slow = counter->addAfter(24h, 1);
  EXPECT_EQ(runToEnd(log->slowWorkStarted.next()), true);

  counter.reset();
  EXPECT_TRUE(log->jobLoopEnded);
  EXPECT_NE(log->destroyedOn.load(), nullptr);
  EXPECT_NE(log->destroyedOn.load(), QThread::currentThread());
  EXPECT_THROW(runToEnd(std::move(slow)), CancelledError);
}

// Posting from a plain thread, which has no event loop: the work runs on the actor's thread
// in order with the calls, and the posting thread keeps nothing of it (a Qt object left
// there would keep the thread's Qt data alive after the thread has ended). A posted
// failure reaches no one and leaves the actor working.
TEST_F(ActorFixture, PostFromAThreadWithoutAnEventLoopRunsTheWorkAndLeavesNothingThere) {
  QPointer<QThread> poster;
  std::thread plain([&] {
    poster = QThread::currentThread();
    counter->addLater(4);
    counter->refuseLater();
    counter->addLater(3);
  });
  plain.join();
  EXPECT_TRUE(poster.isNull()) << "the posting thread's Qt data outlived the thread";
  EXPECT_EQ(runToEnd(counter->add(1)), 8);
}

// Shutdown cancels posted work that is still running and waits for it to end.
TEST_F(ActorFixture, ShutdownWaitsForPostedWork) {
  counter->addLaterAfter(24h, 1);
  EXPECT_EQ(runToEnd(log->slowWorkStarted.next()), true);
  EXPECT_FALSE(log->postedWorkEnded);

  counter.reset();
  EXPECT_TRUE(log->postedWorkEnded);
  EXPECT_NE(log->destroyedOn.load(), nullptr);
}

// An actor that never started is simply deleted, on the thread that made it.
TEST(Actor, ShutdownOfAnUnstartedActorDeletesIt) {
  ManualClock clock;
  auto log = std::make_shared<Log>();
  ActorPtr<Counter> counter(new Counter(clock, log));
  counter.reset();
  EXPECT_EQ(log->destroyedOn.load(), QThread::currentThread());
}
