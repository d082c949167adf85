#include "QueueTestSupport.h"

#include "TovStore/Values/MeetingSnapshot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tov;
using namespace tov::test;
using namespace std::chrono_literals;

namespace {

ProviderError errorOf(ProviderErrorCategory category, const QString& message,
                      std::optional<std::chrono::duration<double>> retryAfter = std::nullopt) {
  return ProviderError(category, message, retryAfter);
}

// A finishing meeting's chunks become one segment each, whole and corrected; the meeting
// is then completed and handed on.
TEST(TranscriptionQueue, FinishingMeetingBecomesOneSegmentPerChunkAndCompletes) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(3, CaptureMode::micAndSystem);
  (void)rig.database->createCorrectionRule(std::nullopt, QStringLiteral("大家"),
                                           QStringLiteral("各位"), true, std::nullopt, instant());
  rig.transcriber->script(QStringLiteral("mic-0.wav"), QStringLiteral("  大家好\n"));
  ASSERT_TRUE(rig.database->markMeetingFinishing(started.id(), instant(100)));

  rig.kick();

  EXPECT_EQ(rig.segments(started.id()),
            (QStringList{"我|0|30000|各位好|  大家好\n", "对方|0|30000|system-0.wav 的内容|system-0.wav 的内容",
                         "我|30000|60000|mic-1.wav 的内容|mic-1.wav 的内容",
                         "对方|30000|60000|system-1.wav 的内容|system-1.wav 的内容",
                         "我|60000|90000|mic-2.wav 的内容|mic-2.wav 的内容",
                         "对方|60000|90000|system-2.wav 的内容|system-2.wav 的内容"}));
  for (const QString& id : rig.chunkIDs)
    EXPECT_EQ(rig.chunk(id).status, ChunkStatus::done);
  EXPECT_EQ(rig.meeting(started.id()).status, MeetingStatus::completed);
  EXPECT_EQ(rig.completed(), (QList<QStringList>{{started.id()}}));
  EXPECT_EQ(rig.segmentsAdded(), QStringList(6, started.id()));
  EXPECT_EQ(rig.status(), QueueStatus{});
  const auto calls = rig.transcriber->calls();
  ASSERT_EQ(calls.size(), 6);
  EXPECT_EQ(calls[0].mimeType, QStringLiteral("audio/wav"));
  EXPECT_EQ(calls[0].duration, 30s);
  EXPECT_EQ(calls[0].bytes, silentWav(0.5).size());
  EXPECT_EQ(calls[0].options, TranscriptionOptions{});
}

// What each kind of failure does to the chunk and to the queue, whether it comes from
// resolving the service or from the service itself.
TEST(TranscriptionQueue, FailuresSettleTheChunkAndTheQueueAsTheirCategorySays) {
  struct Case {
    const char* name;
    ProviderError error;
    bool fromResolver;
    ChunkStatus chunkStatus;
    std::optional<QString> pausedReason;
    std::optional<std::chrono::seconds> retryNotBefore;  // after the failure's time
  };
  using C = ProviderErrorCategory;
  const Case cases[] = {
      {"authentication", errorOf(C::authentication, "密钥无效"), false, ChunkStatus::pending,
       QStringLiteral("密钥无效"), std::nullopt},
      {"quota", errorOf(C::quotaExceeded, "额度用完"), false, ChunkStatus::pending,
       QStringLiteral("额度用完"), std::nullopt},
      {"invalid input", errorOf(C::invalidInput, "音频无法解析"), false, ChunkStatus::failed,
       std::nullopt, std::nullopt},
      {"permanent", errorOf(C::permanent, "模型不存在"), false, ChunkStatus::failed, std::nullopt,
       std::nullopt},
      {"transient", errorOf(C::transient, "网络中断"), false, ChunkStatus::pending, std::nullopt,
       std::nullopt},
      {"rate limit without delay", errorOf(C::rateLimited, "请求太多"), false,
       ChunkStatus::pending, std::nullopt, std::nullopt},
      {"rate limit with delay", errorOf(C::rateLimited, "请求太多", 30s), false,
       ChunkStatus::pending, std::nullopt, 30s},
      {"resolver: configuration unusable", errorOf(C::authentication, "转写服务配置有误：x"), true,
       ChunkStatus::pending, QStringLiteral("转写服务配置有误：x"), std::nullopt},
      {"resolver: configuration deleted", errorOf(C::permanent, "配置已不存在"), true,
       ChunkStatus::failed, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueRig rig;
    const StartedMeeting started = rig.meetingWithChunks(1);
    if (c.fromResolver)
      rig.resolveFailure = c.error;
    else
      rig.transcriber->script(QStringLiteral("mic-0.wav"), c.error);

    rig.kick();

    const AudioChunkRecord chunk = rig.chunk(rig.chunkIDs[0]);
    EXPECT_EQ(chunk.status, c.chunkStatus);
    EXPECT_EQ(chunk.attempts, 1);
    EXPECT_EQ(chunk.lastErrorCategory, c.error.category());
    EXPECT_EQ(chunk.lastErrorMessage, c.error.message());
    EXPECT_TRUE(rig.segments(started.id()).isEmpty());
    const QueueStatus status = rig.status();
    EXPECT_EQ(status.pausedReason, c.pausedReason);
    EXPECT_EQ(status.retryNotBefore,
              c.retryNotBefore ? std::optional(rig.wallClock.now().addSecs(c.retryNotBefore->count()))
                               : std::nullopt);
    EXPECT_EQ(status.pendingSeconds, c.chunkStatus == ChunkStatus::pending ? 30.0 : 0.0);
  }
}

// Three passes in a row that hold a transient failure open the breaker for 300 s; no chunk
// is claimed until then; a fourth failing pass doubles the time; resuming clears it.
TEST(TranscriptionQueue, ThreeFailingPassesOpenTheBreakerUntilItsTimeOrAResume) {
  QueueRig rig;
  rig.meetingWithChunks(1);
  rig.transcriber->script(QStringLiteral("mic-0.wav"), ProviderError::transient("网络中断"));

  for (int pass = 1; pass <= 2; ++pass) {
    rig.kick();
    EXPECT_EQ(rig.status().retryNotBefore, std::nullopt) << pass;
  }
  rig.kick();
  const QDateTime opened = rig.wallClock.now();
  EXPECT_EQ(rig.status().retryNotBefore, opened.addSecs(300));

  rig.wallClock.advance(299s);
  rig.kick();
  EXPECT_EQ(rig.transcriber->calls().size(), 3);
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::pending);
  EXPECT_EQ(rig.status().retryNotBefore, opened.addSecs(300));

  rig.wallClock.advance(2s);
  rig.kick();
  EXPECT_EQ(rig.transcriber->calls().size(), 4);
  EXPECT_EQ(rig.status().retryNotBefore, rig.wallClock.now().addSecs(600));

  rig.transcriber->script(QStringLiteral("mic-0.wav"), QStringLiteral("好了"));
  runToEnd(rig.queue->resume());
  EXPECT_EQ(rig.transcriber->calls().size(), 5);
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::done);
  EXPECT_EQ(rig.status().retryNotBefore, std::nullopt);
}

// A success beside a transient failure resets the breaker before the batch counts its one
// failure, so such batches never open it.
TEST(TranscriptionQueue, ASuccessInTheBatchKeepsTheBreakerFromOpening) {
  QueueRig rig;
  rig.meetingWithChunks(4);
  rig.transcriber->script(QStringLiteral("mic-0.wav"), ProviderError::transient("网络中断"));

  for (int pass = 0; pass < 4; ++pass)
    rig.kick();

  EXPECT_EQ(rig.status().retryNotBefore, std::nullopt);
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(rig.chunk(rig.chunkIDs[i]).status, ChunkStatus::done);
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).attempts, 4);
}

// A service's hold of 30 s while a hold of 60 s already stands keeps the later time, and
// holds never count towards the breaker.
TEST(TranscriptionQueue, AShorterHoldKeepsTheLaterTimeAndHoldsNeverOpenTheBreaker) {
  QueueRig rig;
  rig.meetingWithChunks(2);
  rig.transcriber->script(QStringLiteral("mic-0.wav"), ProviderError::rateLimited(60s, "慢一点"));
  rig.transcriber->script(QStringLiteral("mic-1.wav"), ProviderError::rateLimited(30s, "慢一点"));

  for (int pass = 0; pass < 4; ++pass) {
    rig.kick();
    EXPECT_EQ(rig.status().retryNotBefore, rig.wallClock.now().addSecs(60)) << pass;
    rig.wallClock.advance(61s);
  }
  EXPECT_EQ(rig.transcriber->calls().size(), 8);
}

// An authentication failure beside a success: the success is stored, the failed chunk goes
// back, and the queue pauses with the reason until the user resumes.
TEST(TranscriptionQueue, AuthenticationFailurePausesTheQueueUntilResumed) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(3);
  rig.transcriber->script(QStringLiteral("mic-1.wav"), ProviderError::authentication("密钥无效"));

  rig.kick();
  EXPECT_EQ(rig.segments(started.id()).size(), 1);
  EXPECT_EQ(rig.chunk(rig.chunkIDs[1]).status, ChunkStatus::pending);
  EXPECT_EQ(rig.status().pausedReason, QStringLiteral("密钥无效"));

  rig.wallClock.advance(1h);
  rig.kick();
  EXPECT_EQ(rig.transcriber->calls().size(), 2);
  EXPECT_EQ(rig.chunk(rig.chunkIDs[2]).status, ChunkStatus::pending);

  rig.transcriber->script(QStringLiteral("mic-1.wav"), QStringLiteral("好了"));
  runToEnd(rig.queue->resume());
  EXPECT_EQ(rig.segments(started.id()).size(), 3);
  EXPECT_EQ(rig.status().pausedReason, std::nullopt);
}

// A transcript of only white space completes the chunk with no segment and no hand-off.
TEST(TranscriptionQueue, BlankTranscriptCompletesTheChunkWithoutASegment) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(1);
  rig.transcriber->script(QStringLiteral("mic-0.wav"), QStringLiteral(" \n\t "));

  rig.kick();

  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::done);
  EXPECT_TRUE(rig.segments(started.id()).isEmpty());
  EXPECT_TRUE(rig.segmentsAdded().isEmpty());
}

// The meeting is deleted while its chunk is with the service: the result is dropped and
// nothing is written.
TEST(TranscriptionQueue, ResultForAMeetingDeletedMeanwhileIsDropped) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(1);
  rig.transcriber->holdReplies = true;

  auto drain = rig.queue->kick();
  processEventsUntil([&] { return rig.transcriber->calls().size() == 1; });
  markRowDeleted(*rig.database, QStringLiteral("meeting"), started.id());
  rig.transcriber->release();
  runToEnd(std::move(drain));

  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::transcribing);
  EXPECT_TRUE(rig.segments(started.id()).isEmpty());
  EXPECT_TRUE(rig.segmentsAdded().isEmpty());
}

// At most two chunks are with the service at once, however many wait.
TEST(TranscriptionQueue, NeverMoreThanTwoChunksInFlight) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(7);
  rig.transcriber->holdReplies = true;

  auto drain = rig.queue->kick();
  // Batches of two, two and two, then the last one; each held until both are in.
  int called = 0;
  for (const int batch : {2, 2, 2, 1}) {
    called += batch;
    processEventsUntil([&] {
      return rig.transcriber->calls().size() == called && rig.transcriber->inFlight() == batch;
    });
    for (int i = 0; i < batch; ++i)
      rig.transcriber->release();
  }
  runToEnd(std::move(drain));

  EXPECT_EQ(rig.segments(started.id()).size(), 7);
  EXPECT_EQ(rig.transcriber->mostInFlight(), 2);
}

// A wake-up during a pass that ends on a retry is dropped: the next try waits for a tick.
TEST(TranscriptionQueue, WakeUpDuringAPassThatEndsOnARetryStartsNoSecondPass) {
  QueueRig rig;
  rig.meetingWithChunks(3);
  rig.transcriber->holdReplies = true;
  rig.transcriber->script(QStringLiteral("mic-0.wav"), ProviderError::transient("网络中断"));

  auto first = rig.queue->kick();
  processEventsUntil([&] { return rig.transcriber->calls().size() == 2; });
  rig.kick();  // returns at once: a drain is running
  rig.transcriber->release();
  rig.transcriber->release();
  runToEnd(std::move(first));

  EXPECT_EQ(rig.transcriber->calledFiles(), (QStringList{"mic-0.wav", "mic-1.wav"}));
  EXPECT_EQ(rig.chunk(rig.chunkIDs[2]).status, ChunkStatus::pending);
}

// The vocabulary goes to services that take hotwords, and only there.
TEST(TranscriptionQueue, VocabularyGoesOnlyToServicesThatTakeHotwords) {
  for (const bool supportsHotwords : {false, true}) {
    SCOPED_TRACE(supportsHotwords);
    QueueRig rig;
    const StartedMeeting started = rig.meetingWithChunks(1);
    rig.transcriber->supportsHotwords = supportsHotwords;
    rig.hint = VocabularyHint{.entries = {QStringLiteral("张三"), QStringLiteral("北极星")},
                              .people = {},
                              .terms = {QStringLiteral("北极星")}};

    rig.kick();

    ASSERT_EQ(rig.transcriber->calls().size(), 1);
    EXPECT_EQ(rig.transcriber->calls()[0].options.vocabulary,
              supportsHotwords ? std::optional(QStringLiteral("本场会议可能出现的人名和专有名词：张三、北极星"))
                               : std::nullopt);
    EXPECT_EQ(rig.vocabularyAsked(), supportsHotwords ? QStringList{started.id()} : QStringList{});
  }
}

// A chunk whose row leads out of its meeting's folder is failed with a clear error and its
// file is never sent; a missing file fails as missing. A link that stays inside the folder
// is read.
TEST(TranscriptionQueue, ChunkFileIsReadOnlyFromInsideItsMeetingsFolder) {
  const QString refused = QStringLiteral("片段音频文件不在所属会议的文件夹内，已拒绝读取");
  const QString missing = QStringLiteral("片段音频文件缺失");
  struct Case {
    const char* name;
    // Gives the row's path after preparing the files; root, meeting folder, other meeting.
    std::function<QString(const QString&, const QString&, const QString&)> prepare;
    std::optional<QString> failure;  // none: transcribed
  };
  const auto writeSecret = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("secret");
  };
  const Case cases[] = {
      {"another meeting's file through ..",
       [](const QString&, const QString& own, const QString& other) {
         return own + QStringLiteral("/../") + other.section(u'/', -1) + QStringLiteral("/mic-0.wav");
       },
       refused},
      {"absolute path",
       [&](const QString& root, const QString&, const QString&) {
         writeSecret(root + QStringLiteral("/secret.wav"));
         return root + QStringLiteral("/secret.wav");
       },
       refused},
      {"file link out of the folder",
       [&](const QString& root, const QString& own, const QString&) {
         writeSecret(root + QStringLiteral("/secret.wav"));
         QFile::link(root + QStringLiteral("/secret.wav"), root + u'/' + own + QStringLiteral("/link.wav"));
         return own + QStringLiteral("/link.wav");
       },
       refused},
      {"folder link out of the folder",
       [&](const QString& root, const QString& own, const QString&) {
         writeSecret(root + QStringLiteral("/elsewhere/mic-0.wav"));
         QFile::link(root + QStringLiteral("/elsewhere"), root + u'/' + own + QStringLiteral("/sub"));
         return own + QStringLiteral("/sub/mic-0.wav");
       },
       refused},
      {"missing file",
       [](const QString&, const QString& own, const QString&) {
         return own + QStringLiteral("/gone.wav");
       },
       missing},
      {"link inside the folder",
       [](const QString& root, const QString& own, const QString&) {
         QFile::link(root + u'/' + own + QStringLiteral("/mic-0.wav"),
                     root + u'/' + own + QStringLiteral("/again.wav"));
         return own + QStringLiteral("/again.wav");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueRig rig;
    const StartedMeeting other = rig.meetingWithChunks(1, CaptureMode::micOnly, instant(-100));
    const StartedMeeting started = rig.meetingWithChunks(1);
    // Only the meeting under test has a pending chunk.
    rig.database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'done' WHERE meetingID = ?"),
                 other.id());
    });
    const QString path = c.prepare(rig.folder.path(), QStringLiteral("meetings/") + started.id(),
                                   QStringLiteral("meetings/") + other.id());
    rig.database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE audioChunk SET relativePath = ? WHERE meetingID = ?"), path,
                 started.id());
    });

    rig.kick();

    const AudioChunkRecord chunk = rig.chunk(rig.chunkIDs[1]);
    if (c.failure) {
      EXPECT_EQ(chunk.status, ChunkStatus::failed);
      EXPECT_EQ(chunk.lastErrorCategory, ProviderErrorCategory::invalidInput);
      EXPECT_EQ(chunk.lastErrorMessage, *c.failure);
      EXPECT_TRUE(rig.transcriber->calls().isEmpty());
    } else {
      EXPECT_EQ(chunk.status, ChunkStatus::done);
      EXPECT_EQ(rig.transcriber->calledFiles(), QStringList{QStringLiteral("again.wav")});
    }
  }
}

// A transcript whose write fails is not left transcribing: the write is tried again, then
// the chunk goes back to pending with the reason, and the next pass stores it.
TEST(TranscriptionQueue, FailedWriteOfAFinishedChunkPutsItBackToPending) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(1);
  rig.database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseSegment BEFORE INSERT ON segment "
                              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  });

  rig.kick();
  const AudioChunkRecord chunk = rig.chunk(rig.chunkIDs[0]);
  EXPECT_EQ(chunk.status, ChunkStatus::pending);
  EXPECT_EQ(chunk.lastErrorCategory, ProviderErrorCategory::transient);
  EXPECT_TRUE(chunk.lastErrorMessage.value_or(QString()).startsWith(QStringLiteral("保存转写结果失败：")))
      << chunk.lastErrorMessage.value_or(QString()).toStdString();
  EXPECT_TRUE(chunk.lastErrorMessage.value_or(QString()).contains(QStringLiteral("disk is full")));
  EXPECT_TRUE(rig.segmentsAdded().isEmpty());

  rig.database->write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseSegment")); });
  rig.kick();
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::done);
  EXPECT_EQ(rig.segments(started.id()).size(), 1);
}

// When even putting the chunk back fails, the queue remembers it and puts it back before
// its next claim, so it is transcribed again in the same run.
TEST(TranscriptionQueue, ChunkThatCouldNotBePutBackIsPutBackBeforeTheNextClaim) {
  QueueRig rig;
  const StartedMeeting started = rig.meetingWithChunks(1);
  rig.database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseSettling BEFORE UPDATE OF status ON audioChunk "
                              "WHEN OLD.status = 'transcribing' "
                              "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  });

  rig.kick();
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::transcribing);

  rig.database->write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseSettling")); });
  rig.kick();
  EXPECT_EQ(rig.chunk(rig.chunkIDs[0]).status, ChunkStatus::done);
  EXPECT_EQ(rig.transcriber->calls().size(), 2);
  EXPECT_EQ(rig.segments(started.id()).size(), 1);
}

// The run loop drains, then waits one second on the monotonic clock before the next pass,
// publishing a status after each; cancelling ends it.
TEST(TranscriptionQueue, RunLoopPassesOncePerSecondOfTheMonotonicClockUntilCancelled) {
  QueueRig rig;
  CancelToken stop;
  auto loop = rig.queue->runLoop(stop);
  processEventsUntil([&] { return rig.loopClock.sleeperCount() == 1; });
  EXPECT_EQ(rig.queue->statusUpdates()->tryNext(), QueueStatus{});

  rig.meetingWithChunks(1);
  rig.loopClock.advance(999ms);
  EXPECT_EQ(rig.loopClock.sleeperCount(), 1U);
  EXPECT_TRUE(rig.transcriber->calls().isEmpty());

  rig.loopClock.advance(1ms);
  processEventsUntil([&] {
    return rig.chunk(rig.chunkIDs[0]).status == ChunkStatus::done &&
           rig.loopClock.sleeperCount() == 1;
  });
  EXPECT_EQ(rig.status().pendingSeconds, 0.0);

  stop.cancel();
  runToEnd(std::move(loop));
}

// The backlog grades the audio still waiting; both thresholds include equality.
TEST(TranscriptionQueue, StatusGradesTheWaitingAudio) {
  struct Case {
    double seconds;
    BacklogLevel level;
  };
  for (const Case c : {Case{599.999, BacklogLevel::normal}, Case{600, BacklogLevel::warning},
                       Case{1800, BacklogLevel::critical}}) {
    SCOPED_TRACE(c.seconds);
    QueueRig rig;
    const StartedMeeting started = startMeeting(*rig.database, instant());
    const AudioChunkRecord chunk = addChunk(*rig.database, started, 0, 0, c.seconds);
    writeChunkFile(rig.folder.path(), chunk, 0.5);
    rig.transcriber->script(QStringLiteral("mic-0.wav"), ProviderError::rateLimited(30s, "慢一点"));

    rig.kick();

    EXPECT_DOUBLE_EQ(rig.status().pendingSeconds, c.seconds);
    EXPECT_EQ(rig.status().backlog, c.level);
  }
}

} // namespace
