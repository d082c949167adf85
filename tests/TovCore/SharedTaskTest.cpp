#include "TovCore/Support/SharedTask.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/NewestBuffer.h"

#include "support/AsyncTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace tov;
using namespace std::chrono_literals;
using tov::test::runToEnd;
using tov::test::TestError;

namespace {

QCoro::Task<QString> expensive(const ManualClock& clock, std::atomic<int>& runs, bool fails) {
  ++runs;
  co_await sleepFor(1s, {}, clock);
  if (fails)
    throw TestError(QStringLiteral("failed once"));
  co_return QStringLiteral("answer");
}

struct Received {
  QString text; // the value, or the error's description
  QThread* thread = nullptr;
};

QCoro::Task<Received> receive(SharedTask<QString> shared) {
  Received received;
  try {
    received.text = co_await shared;
  } catch (const TestError& error) {
    received.text = error.description();
  }
  received.thread = QThread::currentThread();
  co_return received;
}

// A thread with its own event loop that awaits `shared` and hands what it got to `results`.
class WorkerAwaiter {
public:
  WorkerAwaiter(SharedTask<QString> shared, NewestBuffer<Received, 1>& results) {
    m_thread.start();
    m_context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_context, [shared, &results] { forward(shared, results); }, Qt::QueuedConnection);
  }
  ~WorkerAwaiter() {
    m_thread.quit();
    m_thread.wait();
  }
  [[nodiscard]] QThread* thread() { return &m_thread; }

private:
  static QCoro::Task<void> forward(SharedTask<QString> shared, NewestBuffer<Received, 1>& results) {
    results.push(co_await receive(std::move(shared)));
  }
  QThread m_thread;
  QObject m_context;
};

} // namespace

// One run serves every awaiter, on the main thread and on a worker thread alike, with the
// same value or the same error; each resumes on its own thread. A late awaiter gets the
// result at once, still whole.
TEST(SharedTask, EveryAwaiterGetsTheOneResult) {
  struct Case {
    const char* name;
    bool fails;
    QString expected;
  };
  for (const Case& c : {Case{"value", false, QStringLiteral("answer")},
                        Case{"error", true, QStringLiteral("failed once")}}) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::atomic<int> runs = 0;
    const SharedTask<QString> shared(expensive(clock, runs, c.fails));
    std::vector<QCoro::Task<Received>> onMain;
    for (int i = 0; i < 3; ++i)
      onMain.push_back(receive(shared));
    NewestBuffer<Received, 1> fromWorker;
    WorkerAwaiter worker(shared, fromWorker);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shared.isReady());

    clock.advance(1s);
    for (auto& task : onMain) {
      const Received received = runToEnd(std::move(task));
      EXPECT_EQ(received.text, c.expected);
      EXPECT_EQ(received.thread, QThread::currentThread());
    }
    const auto workerGot = runToEnd(fromWorker.next());
    ASSERT_TRUE(workerGot.has_value());
    EXPECT_EQ(workerGot->text, c.expected);
    EXPECT_EQ(workerGot->thread, worker.thread());

    EXPECT_TRUE(shared.isReady());
    auto late = receive(shared);
    EXPECT_TRUE(late.isReady());
    EXPECT_EQ(runToEnd(std::move(late)).text, c.expected);
    EXPECT_EQ(runs, 1);
  }
}
