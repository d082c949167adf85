// Live outlines and drains run by the outline runner: the chat-completion client against the
// loopback server, the outline rows in a database file, and time on a hand-moved clock.

#include "TovCore/Outline/OutlineState.h"
#include "TovEngine/OutlineRunner.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/StoredOutline.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

Reply outlineReply(int number) {
  return Reply::chatCompletion(QStringLiteral("<colloquay-outline>\n- 议题%1\n  - 要点%1\n"
                                              "</colloquay-outline>")
                                   .arg(number));
}

// A segment text of `characters` characters.
QString speech(int number, int characters = 50) {
  QString text = QStringLiteral("第%1段：").arg(number);
  while (text.size() < characters)
    text += QStringLiteral("预算采购");
  return text.left(characters);
}

class Outlines : public RunnerTest {
protected:
  QString createMeeting(bool recording) {
    const MeetingRecord meeting =
        m_database->createMeeting({.title = QStringLiteral("周会"),
                                   .captureMode = CaptureMode::micOnly,
                                   .providerConfigID = QStringLiteral("CONFIG"),
                                   .outlineEnabled = true,
                                   .projectID = QStringLiteral("project-uncategorized"),
                                   .useLibrary = false},
                                  instant());
    m_database->write([&](Transaction& tx) {
      insertRecordingAndChunk(tx, meeting.id, meeting.id + QStringLiteral("-C"));
      if (!recording)
        tx.execute(QStringLiteral("UPDATE meeting SET status = 'completed' WHERE id = ?"), meeting.id);
    });
    return meeting.id;
  }
  void addSegments(const QString& meetingID, int from, int count, int characters = 50) {
    m_database->write([&](Transaction& tx) {
      for (int i = from; i < from + count; ++i) {
        insertSegment(tx, QStringLiteral("%1-S%2").arg(meetingID).arg(i, 3, 10, QLatin1Char('0')),
                      meetingID, meetingID + QStringLiteral("-C"), i * 1000,
                      speech(i, characters));
      }
    });
  }
  QString finishedMeeting(int segments) {
    const QString id = createMeeting(false);
    addSegments(id, 0, segments);
    return id;
  }

  OutlineRunner& outlines() {
    if (!m_outlines) {
      OutlineRunner::Services s;
      s.database = m_database;
      s.resolve = services().resolve;
      s.defaultConfigID = defaultConfig();
      s.now = [this] { return now(); };
      s.sleep = [this](std::chrono::duration<double> length, CancelToken token) -> QCoro::Task<void> {
        {
          std::lock_guard lock(m_mutex);
          m_waits << length.count();
        }
        QCoro::Task<void> sleep = sleepFor(
            std::chrono::duration_cast<MonotonicClock::duration>(length), token, m_clock);
        co_await std::move(sleep);
      };
      s.vocabulary = [](const QString&) { return std::optional<VocabularyHint>(); };
      s.clock = &m_clock;
      m_outlines = makeActor<OutlineRunner>(QStringLiteral("outline-runner"), s);
      m_reader = readActivity(m_outlines->activityUpdates());
    }
    return *m_outlines;
  }

  QCoro::Task<void> readActivity(std::shared_ptr<OutlineRunner::ActivityStream> stream) {
    try {
      while (true) {
        QCoro::Task<std::optional<OutlineActivityUpdate>> next = stream->next(m_stopActivity);
        std::optional<OutlineActivityUpdate> value = co_await std::move(next);
        if (!value)
          break;
        m_activity << *value;
      }
    } catch (const CancelledError&) {
    }
    m_activityEnded = true;
  }

  void TearDown() override {
    m_outlines.reset();
    m_stopActivity.cancel();
    if (m_reader)
      processEventsUntil([&] { return m_activityEnded; });
    RunnerTest::TearDown();
  }

  QDateTime now() const {
    return instant().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  m_clock.now().time_since_epoch())
                                  .count());
  }
  void advance(std::chrono::milliseconds step) {
    m_clock.advance(step);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  std::optional<StoredOutline> stored(const QString& meetingID) const {
    return m_database->fetchStoredOutline(meetingID);
  }
  StoredOutline waitForStatus(const QString& meetingID, OutlineStatus status) {
    processEventsUntil([&] {
      const std::optional<StoredOutline> outline = stored(meetingID);
      return outline && outline->status == status;
    });
    return *stored(meetingID);
  }
  void enqueueReplies(int count) {
    for (int i = 1; i <= count; ++i)
      m_server.enqueue(outlineReply(i));
  }

  ManualClock m_clock;
  ActorPtr<OutlineRunner> m_outlines;
  QList<OutlineActivityUpdate> m_activity;  // test thread only

private:
  CancelToken m_stopActivity;
  bool m_activityEnded = false;
  std::optional<QCoro::Task<void>> m_reader;
};

// 25 segments fold into the outline in three batches; the drain ends complete and tells
// its batches as it goes.
TEST_F(Outlines, ADrainFoldsAWholeTranscriptIntoACompleteOutline) {
  const QString id = finishedMeeting(25);
  enqueueReplies(5);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  const StoredOutline outline = waitForStatus(id, OutlineStatus::complete);
  EXPECT_EQ(m_server.requests().size(), 3);
  EXPECT_EQ(outline.lastError, QString());
  EXPECT_EQ(outline.state.processedSegmentIDs.size(), 25);
  EXPECT_FALSE(outline.state.nodes.isEmpty());
  EXPECT_EQ(outline.providerConfigID, QStringLiteral("LLM"));
  EXPECT_EQ(outline.modelName, QStringLiteral("test-model"));
  processEventsUntil([&] { return m_activity.size() >= 4; });
  EXPECT_EQ(m_activity, (QList<OutlineActivityUpdate>{{id, OutlineActivity::draining(1)},
                                                      {id, OutlineActivity::draining(2)},
                                                      {id, OutlineActivity::draining(3)},
                                                      {id, std::nullopt}}));
}

// A transcript of 170 segments stops after 16 batches, partial with the batch-limit text;
// asking again goes on from the first unprocessed segment and completes it.
TEST_F(Outlines, ADrainStopsAfterSixteenBatchesAndAnotherRequestGoesOn) {
  const QString id = finishedMeeting(170);
  enqueueReplies(16);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  const StoredOutline stopped = waitForStatus(id, OutlineStatus::partial);
  EXPECT_EQ(stopped.lastError, QStringLiteral("本次已整理 16 批，点「补完大纲」继续"));
  EXPECT_EQ(m_server.requests().size(), 16);

  enqueueReplies(5);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  const StoredOutline completed = waitForStatus(id, OutlineStatus::complete);
  EXPECT_EQ(completed.state.processedSegmentIDs.size(), 170);
  EXPECT_EQ(m_server.requests().size(), 19);
  EXPECT_TRUE(m_activity.contains(OutlineActivityUpdate{id, OutlineActivity::draining(1)}));
}

// A batch whose reply cannot be read is asked again once after 30 s; a second unreadable
// reply ends the drain partial with the outline logic's text.
TEST_F(Outlines, AnUnreadableReplyTwiceLeavesTheOutlinePartial) {
  const QString id = finishedMeeting(25);
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("抱歉，我无法整理。")));
  m_server.enqueue(Reply::chatCompletion(QStringLiteral("还是不行。")));
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  processEventsUntil([&] { return !waits().isEmpty(); });
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  EXPECT_EQ(waits(), QList<double>{30});
  advance(30s);
  const StoredOutline outline = waitForStatus(id, OutlineStatus::partial);
  EXPECT_EQ(outline.lastError, QStringLiteral("模型返回的大纲格式无法识别"));
  EXPECT_EQ(m_server.requests().size(), 2);
}

// A drain the user asks for uses the current default model, whatever made the stored
// outline, and records it.
TEST_F(Outlines, AManualDrainUsesTheDefaultModelAndRecordsIt) {
  const QString id = finishedMeeting(25);
  m_database->saveOutline(id, OutlineState{}, OutlineStatus::partial, QString(),
                          QStringLiteral("OLD-MODEL"), QStringLiteral("old"), instant());
  enqueueReplies(5);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  const StoredOutline outline = waitForStatus(id, OutlineStatus::complete);
  EXPECT_EQ(outline.providerConfigID, QStringLiteral("LLM"));
  std::lock_guard lock(m_mutex);
  EXPECT_FALSE(m_resolvedConfigs.contains(QStringLiteral("OLD-MODEL"))) << m_resolvedConfigs.join(u',').toStdString();
}

// A failed drain batch waits the service's retry-after when it is longer than 30 s, then
// asks for the same batch again.
TEST_F(Outlines, ADrainBatchWaitsALongerRetryAfter) {
  const QString id = finishedMeeting(5);
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "45"));
  enqueueReplies(1);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  processEventsUntil([&] { return !waits().isEmpty() && m_clock.sleeperCount() == 1; });
  EXPECT_EQ(waits(), QList<double>{45});
  advance(44s);
  EXPECT_EQ(m_server.requests().size(), 1) << "asked again before the retry-after";
  advance(1s);
  const StoredOutline outline = waitForStatus(id, OutlineStatus::complete);
  EXPECT_EQ(outline.state.processedSegmentIDs.size(), 5);
  EXPECT_EQ(m_server.requests().size(), 2);
}

// A live round refused with 429 waits the service's longer retry-after, not its own 30 s,
// before it asks again.
TEST_F(Outlines, ALiveRoundWaitsALongerRetryAfter) {
  const QString id = createMeeting(true);
  addSegments(id, 0, 3);
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "100"));
  await(outlines().segmentsAdded(id));
  processEventsUntil([&] { return !waits().isEmpty() && m_clock.sleeperCount() == 1; });
  EXPECT_EQ(waits(), QList<double>{100});
  processEventsUntil([&] {
    return !m_activity.isEmpty() && m_activity.last().activity &&
           m_activity.last().activity->kind() == OutlineActivity::Kind::retrying;
  });
  EXPECT_EQ(m_activity.last(),
            (OutlineActivityUpdate{id, OutlineActivity::retrying(now().addSecs(100))}));
  m_server.enqueue(outlineReply(1));
  advance(99s);
  EXPECT_EQ(m_server.requests().size(), 1) << "asked again before the retry-after";
  advance(1s);
  ASSERT_TRUE(m_server.waitForRequests(2));
  processEventsUntil([&] { return stored(id)->state.processedSegmentIDs.size() == 3; });
}

// A drain the user asks for that stops at once (here for a missing key) leaves the meeting's
// automatic outline work stopped: the completion hand-off that follows queues nothing.
TEST_F(Outlines, AStopRaisedByARequestedDrainHolds) {
  m_resolveError = ProviderError::authentication(QStringLiteral("缺少 API Key"));
  const QString stopped = finishedMeeting(5);
  EXPECT_EQ(await(outlines().requestDrain(stopped, false)), std::nullopt);
  EXPECT_EQ(waitForStatus(stopped, OutlineStatus::partial).lastError, QStringLiteral("缺少 API Key"));
  await(outlines().meetingsCompleted({stopped}));
  // Jobs run in order: once a drain asked for later has ended, any drain the hand-off
  // queued has asked for its model.
  const QString later = finishedMeeting(5);
  EXPECT_EQ(await(outlines().requestDrain(later, false)), std::nullopt);
  waitForStatus(later, OutlineStatus::partial);
  std::lock_guard lock(m_mutex);
  EXPECT_EQ(m_resolvedConfigs.size(), 2) << m_resolvedConfigs.join(u',').toStdString();
}

// A live reply that leaves a grown transcript out of an existing outline is refused once with
// its text; the same reply next time is taken, so the outline cannot stall.
TEST_F(Outlines, ALiveReplyWithoutTheNewTextIsRefusedOnlyOnce) {
  const QString id = createMeeting(true);
  m_server.enqueue(outlineReply(1));
  addSegments(id, 0, 1, 150);
  await(outlines().segmentsAdded(id));
  ASSERT_TRUE(m_server.waitForRequests(1));
  waitForStatus(id, OutlineStatus::running);

  m_server.enqueue(outlineReply(1));
  addSegments(id, 1, 2, 300);
  await(outlines().segmentsAdded(id));
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  advance(30s);
  ASSERT_TRUE(m_server.waitForRequests(2));
  processEventsUntil([&] {
    const std::optional<StoredOutline> outline = stored(id);
    return outline && !outline->lastError.isEmpty();
  });
  const StoredOutline refused = *stored(id);
  EXPECT_EQ(refused.status, OutlineStatus::running);
  EXPECT_EQ(refused.lastError, QStringLiteral("新增内容没有体现在大纲里，稍后重试"));
  EXPECT_EQ(refused.state.processedSegmentIDs.size(), 1);

  m_server.enqueue(outlineReply(1));
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  advance(30s);
  ASSERT_TRUE(m_server.waitForRequests(3));
  processEventsUntil([&] {
    const std::optional<StoredOutline> outline = stored(id);
    return outline && outline->state.processedSegmentIDs.size() == 3;
  });
  EXPECT_EQ(stored(id)->lastError, QString());
}

// Refusals of requestDrain, in their order.
TEST_F(Outlines, DrainRequestsAreRefusedWithTheirReasons) {
  EXPECT_EQ(await(outlines().requestDrain(QStringLiteral("NO-SUCH"), false)),
            QStringLiteral("找不到这场会议"));
  const QString blank = createMeeting(false);
  m_database->write([&](Transaction& tx) {
    insertSegment(tx, QStringLiteral("BLANK"), blank, blank + QStringLiteral("-C"), 0,
                  QStringLiteral("  "));
  });
  EXPECT_EQ(await(outlines().requestDrain(blank, false)),
            QStringLiteral("这场会议没有可整理的转写内容"));
  const QString id = finishedMeeting(25);
  m_server.enqueue(streamedReply(QStringLiteral("<colloquay-outline>\n- 议题\n</colloquay-outline>"), 400ms));
  enqueueReplies(3);
  EXPECT_EQ(await(outlines().requestDrain(id, false)), std::nullopt);
  EXPECT_EQ(await(outlines().requestDrain(id, true)), QStringLiteral("这场会议的大纲正在整理中"));
  waitForStatus(id, OutlineStatus::complete);
  m_noDefault = true;
  EXPECT_EQ(await(outlines().requestDrain(id, false)),
            QStringLiteral("未配置大模型服务，请在设置中添加"));
}

// Live rounds wait for enough new text, then for 30 s after a success; failures hold off
// 30, 60 and 120 s.
TEST_F(Outlines, LiveRoundsFollowTheScheduleAndBackOffAfterFailures) {
  const QString id = createMeeting(true);
  addSegments(id, 0, 1, 100);
  await(outlines().segmentsAdded(id));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_TRUE(m_server.requests().isEmpty()) << "one segment under 120 characters waits";

  m_server.enqueue(outlineReply(1));
  addSegments(id, 1, 1, 30);
  await(outlines().segmentsAdded(id));
  ASSERT_TRUE(m_server.waitForRequests(1));
  EXPECT_EQ(waitForStatus(id, OutlineStatus::running).state.processedSegmentIDs.size(), 2);

  // New text right after a success waits until 30 s after it.
  const QDateTime success = now();
  addSegments(id, 2, 2);
  await(outlines().segmentsAdded(id));
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  advance(29s);
  EXPECT_EQ(m_server.requests().size(), 1);
  m_server.enqueue(Reply::error(500, QStringLiteral("down")));
  advance(1s);
  ASSERT_TRUE(m_server.waitForRequests(2));

  // Each failure holds off twice as long.
  const std::chrono::seconds holds[] = {30s, 60s, 120s};
  for (int failure = 0; failure < 3; ++failure) {
    SCOPED_TRACE(failure);
    // The failure's own update, not the one before it: count them.
    processEventsUntil([&] {
      return std::count_if(m_activity.begin(), m_activity.end(), [](const OutlineActivityUpdate& u) {
               return u.activity && u.activity->kind() == OutlineActivity::Kind::retrying;
             }) == failure + 1;
    });
    const QDateTime failedAt = now();
    EXPECT_EQ(m_activity.last(),
              (OutlineActivityUpdate{id, OutlineActivity::retrying(failedAt.addSecs(holds[failure].count()))}));
    processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
    m_server.enqueue(failure < 2 ? Reply::error(500, QStringLiteral("down")) : outlineReply(2));
    advance(holds[failure] - 1s);
    EXPECT_EQ(m_server.requests().size(), 2 + failure);
    advance(1s);
    ASSERT_TRUE(m_server.waitForRequests(3 + failure));
  }
  const StoredOutline recovered = waitForStatus(id, OutlineStatus::running);
  processEventsUntil([&] { return stored(id)->state.processedSegmentIDs.size() == 4; });
  EXPECT_EQ(stored(id)->lastError, QString());
  EXPECT_GT(now(), success);
}

// A read of the meeting that fails (here its transcript table is briefly gone) is retried
// like a failed call, instead of stopping the meeting's outline for good.
TEST_F(Outlines, AFailedReadBacksOffAndTriesAgain) {
  const QString id = createMeeting(true);
  addSegments(id, 0, 3);
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("ALTER TABLE segment RENAME TO segmentAway"));
  });
  await(outlines().segmentsAdded(id));
  const StoredOutline failed = waitForStatus(id, OutlineStatus::running);
  EXPECT_EQ(failed.lastError, QStringLiteral("读取会议内容失败"));
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("ALTER TABLE segmentAway RENAME TO segment"));
  });
  m_server.enqueue(outlineReply(1));
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  advance(30s);
  ASSERT_TRUE(m_server.waitForRequests(1));
  processEventsUntil([&] { return stored(id)->state.processedSegmentIDs.size() == 3; });
  EXPECT_EQ(stored(id)->lastError, QString());
}

// Cancelling a meeting whose live round failed drops its wake-up and leaves no status that
// claims work is going on; cancelling a running drain leaves it partial.
TEST_F(Outlines, CancellingLeavesNoStatusOfWorkInProgress) {
  const QString live = createMeeting(true);
  addSegments(live, 0, 3);
  m_server.enqueue(Reply::error(500, QStringLiteral("down")));
  await(outlines().segmentsAdded(live));
  EXPECT_EQ(waitForStatus(live, OutlineStatus::running).lastError.isEmpty(), false);
  processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
  await(outlines().cancel(live));
  EXPECT_EQ(waitForStatus(live, OutlineStatus::partial).lastError, QString());
  advance(60s);
  EXPECT_EQ(m_server.requests().size(), 1) << "the wake-up went with the cancel";

  const QString drained = finishedMeeting(25);
  m_server.enqueue(Reply::stream().delta(QStringLiteral("<colloquay-outline>")).holdOpen());
  EXPECT_EQ(await(outlines().requestDrain(drained, false)), std::nullopt);
  ASSERT_TRUE(m_server.waitForRequests(2));
  await(outlines().cancel(drained));
  EXPECT_EQ(waitForStatus(drained, OutlineStatus::partial).lastError, QString());
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
}

// Without a language model the live outline stops, partial with the reason.
TEST_F(Outlines, WithoutAModelTheLiveOutlineStops) {
  m_noDefault = true;
  const QString id = createMeeting(true);
  addSegments(id, 0, 3);
  await(outlines().segmentsAdded(id));
  EXPECT_EQ(waitForStatus(id, OutlineStatus::partial).lastError,
            QStringLiteral("未配置大模型服务，请在设置中添加"));
  addSegments(id, 3, 3);
  await(outlines().segmentsAdded(id));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_EQ(m_clock.sleeperCount(), 0u);
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// Whether request `index` asks about text that only `meetingText` has.
bool asksAbout(const QList<TestHttpServer::Request>& requests, qsizetype index,
               const QString& meetingText) {
  if (index >= requests.size())
    return false;
  return QString::fromStdString(requests[index].json()["messages"].back()["content"].get<std::string>())
      .contains(meetingText);
}

// An automatic drain gives way after a batch to a live pass that waits, then goes on with
// the next batch number; live passes run before waiting drains.
TEST_F(Outlines, LivePassesGoFirstAndAnAutomaticDrainGivesWay) {
  const QString finished = createMeeting(false);
  m_database->write([&](Transaction& tx) {
    for (int i = 0; i < 25; ++i) {
      insertSegment(tx, QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')), finished,
                    finished + QStringLiteral("-C"), i * 1000, QStringLiteral("甲会议第%1段讨论预算").arg(i));
    }
  });
  const QString live = createMeeting(true);
  m_database->write([&](Transaction& tx) {
    for (int i = 0; i < 3; ++i) {
      insertSegment(tx, QStringLiteral("L%1").arg(i), live, live + QStringLiteral("-C"), i * 1000,
                    QStringLiteral("乙会议第%1段讨论招聘，这一段足够长，超过了一百二十个字符的门槛").arg(i));
    }
  });
  m_server.enqueue(Reply::stream().pause(400ms).delta(QStringLiteral("<colloquay-outline>\n- 甲一\n</colloquay-outline>")).finish(QStringLiteral("stop")).done());
  enqueueReplies(4);
  await(outlines().meetingsCompleted({finished}));
  ASSERT_TRUE(m_server.waitForRequests(1));
  await(outlines().segmentsAdded(live));
  waitForStatus(finished, OutlineStatus::complete);
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(asksAbout(requests, 0, QStringLiteral("甲会议")));
  EXPECT_TRUE(asksAbout(requests, 1, QStringLiteral("乙会议"))) << "the live pass went first";
  EXPECT_TRUE(asksAbout(requests, 2, QStringLiteral("甲会议")));
  // The stored status can turn complete before the drain's last activity value arrives.
  QList<OutlineActivityUpdate> drain;
  processEventsUntil([&] {
    drain.clear();
    for (const OutlineActivityUpdate& update : m_activity) {
      if (update.meetingID == finished)
        drain << update;
    }
    return drain.size() >= 5;
  });
  EXPECT_EQ(drain, (QList<OutlineActivityUpdate>{{finished, OutlineActivity::draining(1)},
                                                 {finished, std::nullopt},
                                                 {finished, OutlineActivity::draining(2)},
                                                 {finished, OutlineActivity::draining(3)},
                                                 {finished, std::nullopt}}));
}

} // namespace
} // namespace tov
