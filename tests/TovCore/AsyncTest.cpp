#include "TovCore/Support/Async.h"
#include "TovCore/Support/NewestBuffer.h"

#include "support/AsyncTestSupport.h"

#include <QString>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::processEventsUntil;
using tov::test::runToEnd;
using tov::test::TestError;

namespace {

// An operation that sleeps on the clock and then answers or fails. Once cancelled it holds
// on until the test opens `release`, like a request that is slow to end, and records how far
// it got.
struct Operation {
  MonotonicClock::duration length;
  int answer = 0;
  bool fails = false;

  struct Trace {
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> ended{false};
    NewestBuffer<int, 1> release;
  };

  QCoro::Task<int> operator()(CancelToken token, const MonotonicClock& clock,
                              std::shared_ptr<Trace> trace) const {
    struct MarkEnded {
      Trace& trace;
      ~MarkEnded() { trace.ended = true; }
    } markEnded{*trace};
    try {
      co_await sleepFor(length, token, clock);
    } catch (const CancelledError&) {
      trace->sawCancel = true;
    }
    if (trace->sawCancel) {
      trace->holding = true;
      co_await trace->release.next();
      throw CancelledError();
    }
    if (fails)
      throw TestError();
    co_return answer;
  }
};

class TaskGroups : public ::testing::Test {
protected:
  ManualClock clock;
  CancelToken token;

  // The operation as the helpers take it: a callable of the child token.
  std::function<QCoro::Task<int>(CancelToken)> operation(Operation op,
                                                          std::shared_ptr<Operation::Trace> trace) {
    return [this, op, trace](CancelToken child) { return op(std::move(child), clock, trace); };
  }
  static std::shared_ptr<Operation::Trace> trace() { return std::make_shared<Operation::Trace>(); }
};

} // namespace

// The operation ending first gives its result, success or failure, and the time limit's
// sleep is ended too.
TEST_F(TaskGroups, RaceGivesTheOperationsOwnEndingWhenItComesFirst) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case& c : {Case{"answers", false}, Case{"fails", true}}) {
    SCOPED_TRACE(c.name);
    const auto traced = trace();
    auto race = raceWithTimeout(operation({1s, 42, c.fails}, traced), 10s, token, clock);
    clock.advance(1s);
    if (c.fails)
      EXPECT_THROW(runToEnd(std::move(race)), TestError);
    else
      EXPECT_EQ(runToEnd(std::move(race)), 42);
    EXPECT_TRUE(traced->ended);
    EXPECT_FALSE(traced->sawCancel);
    EXPECT_EQ(clock.sleeperCount(), 0u);
  }
}

// When the limit passes first, the operation is cancelled and the race returns only once it
// has really ended, however long that takes.
TEST_F(TaskGroups, RaceTimesOutOnlyAfterTheCancelledOperationHasEnded) {
  const auto traced = trace();
  auto race = raceWithTimeout(operation({1h, 42}, traced), 10s, token, clock);
  clock.advance(10s);
  processEventsUntil([&] { return traced->holding.load(); });
  QCoreApplication::processEvents();
  EXPECT_FALSE(race.isReady());
  EXPECT_FALSE(traced->ended);

  traced->release.push(1);
  EXPECT_THROW(runToEnd(std::move(race)), TimeoutError);
  EXPECT_TRUE(traced->ended);
}

// Cancelling the caller cancels both sides; the operation's ending is the result.
TEST_F(TaskGroups, RaceEndsBothSidesWhenTheCallerCancels) {
  const auto traced = trace();
  traced->release.push(1);
  auto race = raceWithTimeout(operation({1h, 42}, traced), 10s, token, clock);
  token.cancel();
  EXPECT_THROW(runToEnd(std::move(race)), CancelledError);
  EXPECT_TRUE(traced->sawCancel);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

// Results come in argument order whatever order the operations end in; void gives monostate.
TEST_F(TaskGroups, WhenAllGivesResultsInArgumentOrder) {
  const auto traced = trace();
  auto text = [this](CancelToken child) -> QCoro::Task<QString> {
    co_await sleepFor(3s, child, clock);
    co_return QStringLiteral("third to end");
  };
  auto nothing = [this](CancelToken child) { return sleepFor(2s, child, clock); };
  auto all = whenAll(token, text, operation({1s, 7}, traced), nothing);
  for (int second = 0; second < 3; ++second) {
    clock.advance(1s);
    QCoreApplication::processEvents();
  }
  const auto [first, second, third] = runToEnd(std::move(all));
  EXPECT_EQ(first, QStringLiteral("third to end"));
  EXPECT_EQ(second, 7);
  EXPECT_EQ(third, std::monostate{});

  std::vector<std::function<QCoro::Task<int>(CancelToken)>> list;
  for (const int seconds : {3, 1, 2})
    list.push_back(operation({std::chrono::seconds(seconds), seconds}, trace()));
  auto listed = whenAll(token, list);
  clock.advance(3s);
  EXPECT_EQ(runToEnd(std::move(listed)), (std::vector<int>{3, 1, 2}));

  EXPECT_EQ(runToEnd(whenAll(token, decltype(list){})), std::vector<int>{});
}

// One failure cancels the others, and is rethrown only after all of them have ended.
TEST_F(TaskGroups, WhenAllRethrowsTheFirstFailureAfterTheOthersEnded) {
  const auto slow = trace();
  const auto quick = trace();
  auto all = whenAll(token, operation({1s, 0, true}, trace()), operation({1h, 1}, slow),
                     operation({0s, 2}, quick));
  clock.advance(1s);
  processEventsUntil([&] { return slow->holding.load(); });
  QCoreApplication::processEvents();
  EXPECT_FALSE(all.isReady());
  EXPECT_FALSE(token.isCancelled());

  slow->release.push(1);
  EXPECT_THROW(runToEnd(std::move(all)), TestError);
  EXPECT_TRUE(slow->ended);
  EXPECT_FALSE(quick->sawCancel);
}

namespace {

// What a job's work keeps (a store or an engine, say): it notes the thread it ends on.
struct Keepsake {
  explicit Keepsake(std::shared_ptr<std::atomic<Qt::HANDLE>> endedOn)
      : endedOn(std::move(endedOn)) {}
  ~Keepsake() { endedOn->store(QThread::currentThreadId()); }
  std::shared_ptr<std::atomic<Qt::HANDLE>> endedOn;
};

// A job's result. What is left of it once handed over, when that ends on another thread
// than the caller's, holds that thread until the caller is done with the job: a worker that
// lets go of the job late, as one does on a busy machine.
class LateLetGo {
public:
  LateLetGo(int value, std::shared_future<void> callerDone, Qt::HANDLE caller)
      : value(value), m_callerDone(std::move(callerDone)), m_caller(caller) {}
  LateLetGo(LateLetGo&& other) noexcept
      : value(other.value), m_callerDone(other.m_callerDone), m_caller(other.m_caller) {
    other.m_handedOver = true;
  }
  LateLetGo& operator=(LateLetGo&& other) noexcept {
    value = other.value;
    m_callerDone = other.m_callerDone;
    m_caller = other.m_caller;
    other.m_handedOver = true;
    return *this;
  }
  ~LateLetGo() {
    if (m_handedOver && QThread::currentThreadId() != m_caller)
      m_callerDone.wait();
  }

  int value;

private:
  std::shared_future<void> m_callerDone;
  Qt::HANDLE m_caller;
  bool m_handedOver = false;
};

} // namespace

// The work and what it keeps end on the caller's thread, by the time the caller has the
// result, however late the worker lets go of the job: a store or engine the work holds is
// never let go on a pool thread.
TEST(WorkerThread, TheWorkAndWhatItKeepsEndOnTheCallersThread) {
  const Qt::HANDLE caller = QThread::currentThreadId();
  const auto endedOn = std::make_shared<std::atomic<Qt::HANDLE>>(nullptr);
  std::promise<void> callerDone;
  const std::shared_future<void> done = callerDone.get_future().share();
  std::atomic<Qt::HANDLE> ranOn = nullptr;
  {
    auto job = onWorkerThread(
        [kept = std::make_shared<Keepsake>(endedOn), done, caller, &ranOn]() {
          ranOn = QThread::currentThreadId();
          return LateLetGo(kept ? 42 : 0, done, caller);
        });
    EXPECT_EQ(runToEnd(std::move(job)).value, 42);
  }
  EXPECT_NE(ranOn.load(), caller);
  EXPECT_EQ(endedOn->load(), caller) << "the work's keepsake "
                                     << (endedOn->load() ? "ended on the worker" : "had not ended");
  callerDone.set_value();
  QThreadPool::globalInstance()->waitForDone();
}
