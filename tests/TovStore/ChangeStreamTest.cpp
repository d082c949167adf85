#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/DatabasePool.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tov;
using namespace tov::test;
using namespace std::chrono_literals;

namespace {

enum class Storage { file, memory };

class ChangeStreamTest : public ::testing::TestWithParam<Storage> {
protected:
  std::shared_ptr<AppDatabase> openDatabase() {
    return GetParam() == Storage::file ? m_folder.open() : AppDatabase::inMemory("DEVICE-TEST");
  }
  DatabaseFolder m_folder;
};

void insertConfig(Transaction& tx, const QString& id) {
  tx.execute("INSERT INTO providerConfig (id, createdAt, updatedAt, deviceID, descriptorID, "
             "displayName, fieldsJSON) VALUES (?, '', '', 'd', 'x', 'n', '{}')",
             id);
}

qint64 meetingCount(Transaction& tx) {
  return scalar(tx, "SELECT COUNT(*) FROM meeting");
}

} // namespace

TEST_P(ChangeStreamTest, DeliversTheCurrentValueThenOnePerCommitAndNoneOnRollback) {
  auto database = openDatabase();
  database->write([](Transaction& tx) { insertMeeting(tx, "M0", "before"); });
  std::atomic<int> fetches = 0;
  auto stream = database->observe([&](Transaction& tx) {
    ++fetches;
    return meetingCount(tx);
  });
  EXPECT_EQ(nextValue(stream), 1);

  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  EXPECT_THROW(database->write([](Transaction& tx) {
    insertMeeting(tx, "M2", "rolled back");
    throw std::runtime_error("give up");
  }),
               std::runtime_error);
  // Writes elsewhere, and a change undone by its savepoint, are not this stream's business.
  database->write([](Transaction& tx) { insertConfig(tx, "CFG1"); });
  database->write([](Transaction& tx) {
    insertConfig(tx, "CFG2");
    EXPECT_THROW(tx.savepoint([&] {
      insertMeeting(tx, "M3", "undone");
      throw std::runtime_error("undo");
    }),
                 std::runtime_error);
  });
  database->write([](Transaction& tx) { insertMeeting(tx, "M4", "t"); });

  EXPECT_EQ(nextValue(stream), 2);
  EXPECT_EQ(nextValue(stream), 3);
  EXPECT_EQ(fetches, 3);
}

TEST_P(ChangeStreamTest, KeepsEveryValueOfABurstInCommitOrder) {
  auto database = openDatabase();
  auto stream = database->observe([](Transaction& tx) { return meetingCount(tx); });
  constexpr int writes = 150;
  for (int n = 1; n <= writes; ++n)
    database->write([&](Transaction& tx) { insertMeeting(tx, QStringLiteral("M%1").arg(n), "t"); });
  // Each value is the state right after its own commit, though later commits came first.
  for (qint64 expected = 0; expected <= writes; ++expected)
    ASSERT_EQ(nextValue(stream), expected);
}

TEST_P(ChangeStreamTest, FollowsTheTablesTheLastFetchRead) {
  auto database = openDatabase();
  // Reads meeting only while the setting says so.
  auto stream = database->observe([](Transaction& tx) -> qint64 {
    Statement mode = tx.query("SELECT value FROM appSetting WHERE key = 'mode'");
    if (!mode.step() || mode.text(0) != "count")
      return -1;
    return meetingCount(tx);
  });
  EXPECT_EQ(nextValue(stream), -1);
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "unseen"); });
  database->write([](Transaction& tx) {
    tx.execute("INSERT INTO appSetting (key, value, updatedAt) VALUES ('mode', 'count', '')");
  });
  database->write([](Transaction& tx) { insertMeeting(tx, "M2", "seen"); });
  EXPECT_EQ(nextValue(stream), 1); // after the setting; the first meeting caused no fetch
  EXPECT_EQ(nextValue(stream), 2);
}

TEST_P(ChangeStreamTest, ReRunsForDeclaredTablesAndForFullTextChanges) {
  auto database = openDatabase();
  auto declared = database->observe([](Transaction& tx) {
    tx.declareObservedTables({"project"});
    return meetingCount(tx);
  });
  // Reads nothing but the full-text table that the segment triggers fill.
  auto fullText = database->observe([](Transaction& tx) {
    return scalar(tx, "SELECT COUNT(*) FROM ftsSegment WHERE body LIKE '%预算评审%'");
  });
  EXPECT_EQ(nextValue(declared), 0);
  EXPECT_EQ(nextValue(fullText), 0);
  database->write([](Transaction& tx) {
    tx.execute("UPDATE project SET name = 'x' WHERE id = 'project-uncategorized'");
  });
  database->write([](Transaction& tx) {
    insertMeeting(tx, "M1", "t");
    insertRecordingAndChunk(tx, "M1", "C1");
    insertSegment(tx, "S1", "M1", "C1", 0, "下周做预算评审");
  });
  EXPECT_EQ(nextValue(declared), 0); // the project change
  EXPECT_EQ(nextValue(declared), 1);
  EXPECT_EQ(nextValue(fullText), 1);
}

// A DELETE without WHERE may empty a table in one step, without reporting rows.
TEST_P(ChangeStreamTest, SeesATableEmptiedAtOnce) {
  auto database = openDatabase();
  database->write([](Transaction& tx) {
    insertConfig(tx, "CFG1");
    insertConfig(tx, "CFG2");
  });
  auto stream = database->observe(
      [](Transaction& tx) { return scalar(tx, "SELECT COUNT(*) FROM providerConfig"); });
  EXPECT_EQ(nextValue(stream), 2);
  database->write([](Transaction& tx) { tx.execute("DELETE FROM providerConfig"); });
  EXPECT_EQ(nextValue(stream), 0);
}

TEST_P(ChangeStreamTest, EndsWithTheErrorOfAFailingFetch) {
  auto database = openDatabase();
  std::atomic<int> fetches = 0;
  auto stream = database->observe([&](Transaction& tx) {
    ++fetches;
    const qint64 count = meetingCount(tx);
    if (count == 2)
      (void)tx.prepare("SELECT * FROM no_such_table");
    return count;
  });
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  database->write([](Transaction& tx) { insertMeeting(tx, "M2", "t"); });
  database->write([](Transaction& tx) { insertMeeting(tx, "M3", "t"); });
  EXPECT_EQ(nextValue(stream), 0);
  EXPECT_EQ(nextValue(stream), 1);
  try {
    (void)nextValue(stream);
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.description().contains("no_such_table")) << error.description().toStdString();
  }
  EXPECT_EQ(nextValue(stream), std::nullopt);
  EXPECT_EQ(fetches, 3); // nothing after the failure
}

TEST_P(ChangeStreamTest, AnEndedStreamFetchesNoMore) {
  auto database = openDatabase();
  std::atomic<int> fetches = 0;
  auto cancelled = database->observe([&](Transaction& tx) {
    ++fetches;
    return meetingCount(tx);
  });
  auto other = database->observe([](Transaction& tx) { return meetingCount(tx); });
  EXPECT_EQ(nextValue(cancelled), 0);
  EXPECT_EQ(nextValue(other), 0);
  const int fetchesBefore = fetches;
  cancelled.cancel();
  EXPECT_EQ(nextValue(cancelled), std::nullopt);
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  EXPECT_EQ(nextValue(other), 1); // the write was seen and handled by then
  EXPECT_EQ(fetches, fetchesBefore);
}

TEST_P(ChangeStreamTest, ACancelledWaitLeavesTheStreamGoing) {
  auto database = openDatabase();
  auto stream = database->observe([](Transaction& tx) { return meetingCount(tx); });
  EXPECT_EQ(nextValue(stream), 0);
  CancelToken token;
  // Runs once the wait below has begun.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); },
                            Qt::QueuedConnection);
  EXPECT_THROW((void)nextValue(stream, token), CancelledError);
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  EXPECT_EQ(nextValue(stream), 1);
}

INSTANTIATE_TEST_SUITE_P(Storage, ChangeStreamTest, ::testing::Values(Storage::file, Storage::memory),
                         [](const auto& info) {
                           return info.param == Storage::file ? "File" : "Memory";
                         });

// A consumer on another thread's event loop gets its values there, and a value that arrives
// while it waits wakes it.
TEST(ChangeStream, DeliversToAConsumerOnItsOwnThread) {
  DatabaseFolder folder;
  auto database = folder.open();
  auto stream = database->observe([](Transaction& tx) { return meetingCount(tx); });

  QThread consumerThread;
  consumerThread.start();
  QObject context;
  context.moveToThread(&consumerThread);
  std::mutex mutex;
  std::vector<qint64> received;
  bool allOnConsumerThread = true;
  std::atomic<bool> finished = false;
  QMetaObject::invokeMethod(&context, [&]() -> void {
    [](ChangeStream<qint64>& values, std::mutex& mutex, std::vector<qint64>& received,
       bool& sameThread, std::atomic<bool>& finished, QThread* expected) -> QCoro::Task<> {
      while (auto value = co_await values.next()) {
        std::lock_guard lock(mutex);
        received.push_back(*value);
        sameThread = sameThread && QThread::currentThread() == expected;
        if (*value == 3)
          break;
      }
      finished = true;
    }(stream, mutex, received, allOnConsumerThread, finished, &consumerThread);
  });
  for (int n = 1; n <= 3; ++n)
    database->write([&](Transaction& tx) { insertMeeting(tx, QStringLiteral("M%1").arg(n), "t"); });
  while (!finished)
    QThread::yieldCurrentThread();
  consumerThread.quit();
  consumerThread.wait();
  EXPECT_EQ(received, (std::vector<qint64>{0, 1, 2, 3}));
  EXPECT_TRUE(allOnConsumerThread);
}

// First values are read side by side: a slow first read holds back neither another
// stream's first value nor its own order (its first value is its own snapshot, then one value
// per later commit).
TEST(ChangeStream, AFirstReadWaitsBehindNoOtherAndItsStreamKeepsItsOrder) {
  DatabaseFolder folder;
  auto database = folder.open();
  database->write([](Transaction& tx) { insertMeeting(tx, "M0", "t"); });
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> waitedInVain = false;
    std::atomic<int> fetches = 0;
  };
  auto gate = std::make_shared<Gate>();
  auto slow = database->observe([gate](Transaction& tx) {
    const qint64 count = meetingCount(tx);
    // A guard against a hang only: the gate opens once the other stream's values arrived.
    if (gate->fetches++ == 0 && gate->opened.wait_for(std::chrono::seconds(30)) !=
                                    std::future_status::ready)
      gate->waitedInVain = true;
    return count;
  });
  auto quick = database->observe([](Transaction& tx) { return meetingCount(tx); });
  EXPECT_EQ(nextValue(quick), 1);
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  database->write([](Transaction& tx) { insertMeeting(tx, "M2", "t"); });
  gate->open.set_value();
  EXPECT_EQ(nextValue(slow), 1);
  EXPECT_EQ(nextValue(slow), 2);
  EXPECT_EQ(nextValue(slow), 3);
  EXPECT_EQ(nextValue(quick), 2);
  EXPECT_EQ(nextValue(quick), 3);
  EXPECT_FALSE(gate->waitedInVain) << "the quick stream's first value waited for the slow one";
}

// More streams begin at once than there are readers: each still gets its first value and
// then every commit's, in order.
TEST(ChangeStream, ManyStreamsBegunAtOnceEachDeliverEveryValueInOrder) {
  DatabaseFolder folder;
  auto database = folder.open();
  std::vector<ChangeStream<qint64>> streams;
  for (int n = 0; n < 12; ++n)
    streams.push_back(database->observe([](Transaction& tx) { return meetingCount(tx); }));
  constexpr int writes = 20;
  for (int n = 1; n <= writes; ++n)
    database->write([&](Transaction& tx) { insertMeeting(tx, QStringLiteral("M%1").arg(n), "t"); });
  for (auto& stream : streams)
    for (qint64 expected = 0; expected <= writes; ++expected)
      ASSERT_EQ(nextValue(stream), expected);
}

// Each value an observation delivers is one whole committed state.
TEST(ChangeStream, NeverDeliversAHalfDoneWrite) {
  DatabaseFolder folder;
  auto database = folder.open();
  insertCountedMeeting(*database);
  auto stream = database->observe(countedMeeting);
  constexpr int writes = 60;
  std::thread writer([&] {
    for (int n = 1; n <= writes; ++n)
      addCountedSegment(*database, n);
  });
  for (qint64 expected = 0; expected <= writes; ++expected)
    ASSERT_EQ(nextValue(stream), std::pair(expected, expected));
  writer.join();
}

namespace {

// What one part of a read saw: the configurations in its snapshot, and where it ran.
// (Configurations have no search index, whose merging would commit meanwhile.)
struct PartView {
  qint64 configs = 0;
  std::thread::id thread;
};

qint64 configCount(Transaction& tx) {
  return scalar(tx, "SELECT COUNT(*) FROM providerConfig");
}

// A part that counts configurations; the first waits until another part has begun on another
// thread, or the guard's time passed: by then the helpers have taken the other parts, run
// them elsewhere or found that they cannot.
struct OverlappingParts {
  std::promise<void> otherBegan;
  std::shared_future<void> began = otherBegan.get_future().share();
  std::atomic<bool> signalled = false;
  std::thread::id reading;

  // `first`, when given, runs in the first part before it waits.
  std::vector<std::function<PartView(Transaction&)>> make(int count,
                                                          std::chrono::milliseconds guard,
                                                          std::function<void()> first = {}) {
    std::vector<std::function<PartView(Transaction&)>> parts;
    for (int index = 0; index < count; ++index)
      parts.emplace_back([this, index, guard, first](Transaction& tx) {
        const auto here = std::this_thread::get_id();
        if (here != reading && !signalled.exchange(true))
          otherBegan.set_value();
        if (index == 0 && first)
          first();
        if (index == 0)
          (void)began.wait_for(guard);
        return PartView{configCount(tx), here};
      });
    return parts;
  }
};

} // namespace

// The parts of one read run side by side on other readers when those begin on the read's
// own commit; after a commit they cannot, and the parts run on the read's own snapshot.
TEST(ChangeStream, PartsOfAReadSeeItsSnapshotSideBySideOrAfterACommitInTurn) {
  struct Case {
    const char* name;
    bool commitBetween;
  };
  for (const Case c : {Case{"nothing committed", false}, Case{"a commit came between", true}}) {
    SCOPED_TRACE(c.name);
    DatabaseFolder folder;
    auto database = folder.open();
    database->write([](Transaction& tx) { insertConfig(tx, "C0"); });
    OverlappingParts overlap;
    const std::vector<PartView> views = database->read([&](Transaction& tx) {
      overlap.reading = std::this_thread::get_id();
      EXPECT_EQ(configCount(tx), 1);
      if (c.commitBetween)
        std::thread([&] { database->write([](Transaction& w) { insertConfig(w, "C1"); }); })
            .join();
      // Without a commit another part begins soon; after one, none may, and the guard is
      // what the helpers get to try.
      return tx.readSideBySide(overlap.make(4, c.commitBetween ? 1000ms : 30000ms));
    });
    ASSERT_EQ(views.size(), 4u);
    bool elsewhere = false;
    for (const PartView& view : views) {
      EXPECT_EQ(view.configs, 1) << "a part saw another snapshot than its read";
      elsewhere = elsewhere || view.thread != overlap.reading;
    }
    EXPECT_EQ(elsewhere, !c.commitBetween);
    EXPECT_EQ(database->read(configCount), c.commitBetween ? 2 : 1);
  }
}

// With every other reader taken, a part still goes to a helper once a reader comes free while
// the read runs its first part, instead of waiting for the read's own connection.
TEST(ChangeStream, APartTakesAReaderThatComesFreeWhileTheReadRunsItsFirst) {
  DatabaseFolder folder;
  auto database = folder.open();
  database->write([](Transaction& tx) { insertConfig(tx, "C0"); });
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::latch holding(DatabasePool::maximumReaders - 1);
  std::vector<std::thread> holders;
  for (int index = 1; index < DatabasePool::maximumReaders; ++index)
    holders.emplace_back([&] {
      database->read([&](Transaction& tx) {
        (void)configCount(tx);
        holding.count_down();
        released.wait();
      });
    });
  holding.wait();
  OverlappingParts overlap;
  const std::vector<PartView> views = database->read([&](Transaction& tx) {
    overlap.reading = std::this_thread::get_id();
    return tx.readSideBySide(overlap.make(3, 30000ms, [&] {
      // Lets the helpers find every reader taken before one comes free.
      QThread::msleep(50);
      release.set_value();
    }));
  });
  for (std::thread& holder : holders)
    holder.join();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_NE(views[1].thread, overlap.reading) << "the part waited for the read's own connection";
  for (const PartView& view : views)
    EXPECT_EQ(view.configs, 1);
}

// Every part runs even when some fail; the read throws the error of the first failing part.
TEST(ChangeStream, APartOfAReadThatFailsFailsTheReadAfterEveryPartEnded) {
  DatabaseFolder folder;
  auto database = folder.open();
  std::atomic<int> ran = 0;
  std::vector<std::function<int(Transaction&)>> parts;
  for (int index = 0; index < 4; ++index)
    parts.emplace_back([&ran, index](Transaction& tx) {
      ++ran;
      if (index == 1)
        (void)tx.query(QStringLiteral("SELECT missing FROM nowhere")).step();
      if (index == 2)
        throw std::runtime_error("second failure");
      return index;
    });
  try {
    (void)database->read([&](Transaction& tx) { return tx.readSideBySide(parts); });
    ADD_FAILURE() << "the read succeeded";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.description().contains("nowhere")) << error.description().toStdString();
  }
  EXPECT_EQ(ran, 4);
}

// What a part read on another reader counts for an observed fetch: a commit to that table
// alone brings a new value.
TEST(ChangeStream, AnObservedFetchFollowsWhatItsPartsReadElsewhere) {
  DatabaseFolder folder;
  auto database = folder.open();
  auto overlap = std::make_shared<OverlappingParts>();
  auto stream = database->observe([overlap](Transaction& tx) {
    overlap->reading = std::this_thread::get_id();
    std::vector<std::function<qint64(Transaction&)>> parts{
        [overlap](Transaction& part) {
          (void)overlap->began.wait_for(std::chrono::seconds(30));
          return configCount(part);
        },
        [overlap](Transaction& part) {
          if (std::this_thread::get_id() != overlap->reading &&
              !overlap->signalled.exchange(true))
            overlap->otherBegan.set_value();
          return meetingCount(part);
        }};
    const std::vector<qint64> counts = tx.readSideBySide(parts);
    return counts[0] * 100 + counts[1];
  });
  EXPECT_EQ(nextValue(stream), 0);
  EXPECT_TRUE(overlap->signalled) << "the meetings were read on the observing reader";
  database->write([](Transaction& tx) { insertMeeting(tx, "M1", "t"); });
  EXPECT_EQ(nextValue(stream), 1);
}
