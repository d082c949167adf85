// The follower a view reads its store values through. An in-memory database reads the first
// value inside observe(), so it is always ready before the follower first waits: the case a
// busy machine brings about for a database file now and then.

#include "ColloquayMac/Model/StoreFollower.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QMetaObject>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace tov {
namespace {

using namespace tov::test;

class StoreFollowerTest : public ::testing::Test {
protected:
  // Follows the number of the projects "A" and "B", noting each value.
  void followProjectCount(StoreFollower<qint64>& follower, QObject* context) {
    follower.follow(
        context, m_database,
        [](const AppDatabase& store) {
          return store.observe([](Transaction& tx) {
            return scalar(tx, "SELECT COUNT(*) FROM project WHERE id IN ('A', 'B')");
          });
        },
        [this](qint64 count) { m_counts.append(count); }, [](const std::exception&) {});
  }

  // Runs the event loop until the calls queued so far have run.
  static void runQueuedCalls() {
    QObject marker;
    bool reached = false;
    QMetaObject::invokeMethod(&marker, [&] { reached = true; }, Qt::QueuedConnection);
    processEventsUntil([&] { return reached; });
  }

  std::shared_ptr<AppDatabase> m_database = AppDatabase::inMemory(QStringLiteral("DEVICE-TEST"));
  QList<qint64> m_counts;
};

// A caller sets itself up after follow() returns, and its first value must find it whole.
TEST_F(StoreFollowerTest, AValueReadyAtOnceArrivesFromTheEventLoopNotInsideFollow) {
  m_database->write([](Transaction& tx) { insertProjectsAAndB(tx); });
  QObject context;
  StoreFollower<qint64> follower;
  followProjectCount(follower, &context);
  EXPECT_TRUE(m_counts.isEmpty());

  processEventsUntil([&] { return !m_counts.isEmpty(); });
  EXPECT_EQ(m_counts, QList<qint64>{2});
}

// Ended before the event loop ran: the value already read is never delivered.
TEST_F(StoreFollowerTest, NothingArrivesOnceStoppedOrItsContextIsGone) {
  StoreFollower<qint64> stopped;
  QObject stoppedContext;
  followProjectCount(stopped, &stoppedContext);
  stopped.stop();

  StoreFollower<qint64> orphaned;
  auto goneContext = std::make_unique<QObject>();
  followProjectCount(orphaned, goneContext.get());
  goneContext.reset();

  runQueuedCalls();
  EXPECT_TRUE(m_counts.isEmpty());
}

} // namespace
} // namespace tov
