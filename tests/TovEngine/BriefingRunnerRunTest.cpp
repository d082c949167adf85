// Notes jobs run by the runner end to end: a stored meeting, the real chat-completion client
// over HTTP on 127.0.0.1, and the job and note rows in a database file.

#include "TovCore/Notes/BriefingHeader.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

class BriefingRun : public RunnerTest {
protected:
  // A manual synthesis request at the concise level in Chinese, as the panel sends it.
  std::optional<QString> generateNotes(const QString& meetingID,
                                       std::optional<PromptCustomization> prompt = std::nullopt) {
    return await(runner().generate(meetingID, NoteForm::synthesis, DetailLevel::concise,
                                   QStringLiteral("LLM"), std::move(prompt),
                                   OutputLanguage::zhHans));
  }

  void enqueueSynthesisReplies(qsizetype from = 0) {
    const QList<Reply> replies = synthesisReplies();
    for (qsizetype i = from; i < replies.size(); ++i)
      m_server.enqueue(replies[i]);
  }
};

// The job is stored before any call and after every change, so a part is in the store as
// soon as its reply is in; the committed note is the header and the assembled Markdown.
TEST_F(BriefingRun, AMeetingBecomesACommittedNoteVersionThroughAStoredJob) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  const QList<Reply> replies = synthesisReplies();
  m_server.enqueue(replies[0]);
  m_server.enqueue(streamedReply(engineReply("part-2-reply.txt"), 500ms));
  m_server.enqueue(replies[2]);
  m_server.enqueue(replies[3]);

  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  ASSERT_TRUE(m_server.waitForRequests(2));
  // The second part is being written: the first one is stored already.
  const std::optional<StoredBriefingJob> during = latestJob(meetingID);
  ASSERT_TRUE(during);
  EXPECT_EQ(during->state.status, BriefingJobStatus::running);
  ASSERT_EQ(during->state.parts.size(), 3);
  EXPECT_EQ(during->state.parts[0].status, BriefingPartStatus::complete);
  EXPECT_TRUE(during->state.parts[0].text.contains(QStringLiteral("差额主要来自两台服务器")));
  EXPECT_EQ(during->state.parts[1].status, BriefingPartStatus::running);
  EXPECT_EQ(during->state.parts[1].attempts, 1);
  EXPECT_EQ(during->state.parts[2].status, BriefingPartStatus::pending);

  waitForRunsToEnd(1);
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(asksForPart(requests[0], 1));
  EXPECT_TRUE(asksForPart(requests[1], 4));
  EXPECT_TRUE(asksForPart(requests[2], 7));

  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.id, during->state.id);
  EXPECT_EQ(job->state.status, BriefingJobStatus::completed);
  EXPECT_EQ(job->state.stopReason, QString());
  EXPECT_EQ(job->trigger, BriefingTrigger::manual);
  EXPECT_EQ(job->providerConfigID, QStringLiteral("LLM"));
  EXPECT_EQ(job->state.options.modelName, QStringLiteral("test-model"));
  EXPECT_EQ(job->state.usage, (LLMUsage{400, 200, 0, 600}));

  const QList<NoteVersionRecord> versions = noteVersions(meetingID);
  ASSERT_EQ(versions.size(), 1);
  const NoteVersionRecord& note = versions.first();
  EXPECT_TRUE(note.isCurrent);
  EXPECT_EQ(note.source, NoteSource::regenerated);
  EXPECT_EQ(note.jobID, job->state.id);
  EXPECT_EQ(note.modelName, QStringLiteral("test-model"));
  EXPECT_EQ(note.promptTemplateName, std::nullopt);
  const QString header = BriefingHeader::make(
      NoteForm::synthesis, DetailLevel::concise, QStringLiteral("test-model"),
      QStringLiteral("2025/03/07 09:05"), 0, job->state.hasUnderDetailedPart(), std::nullopt,
      ResolvedOutputLanguage::zhHans);
  EXPECT_EQ(note.body, header + QStringLiteral("\n\n") + synthesisNoteBody());
  EXPECT_TRUE(handOffs().isEmpty()) << "a manual note makes no hand-off";
}

// Automatic notes are made at most once per meeting: a meeting already in the queue, or with
// any stored job, is skipped, and the committed note hands the meeting on.
TEST_F(BriefingRun, AutomaticNotesAreMadeOncePerMeeting) {
  storeDefaultModel();
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  enqueueSynthesisReplies();
  await(runner().autoGenerate({meetingID, meetingID}));
  waitForRunsToEnd(1);
  EXPECT_EQ(m_server.requests().size(), 4);
  const std::optional<StoredBriefingJob> automatic = latestJob(meetingID);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->trigger, BriefingTrigger::automatic);
  EXPECT_EQ(automatic->state.status, BriefingJobStatus::completed);
  const QList<NoteVersionRecord> versions = noteVersions(meetingID);
  ASSERT_EQ(versions.size(), 1);
  EXPECT_EQ(versions.first().source, NoteSource::automatic);
  EXPECT_EQ(handOffs(), QStringList{meetingID});

  // Nothing is queued a second time: a manual request right after is accepted.
  await(runner().autoGenerate({meetingID}));
  m_server.enqueue(Reply::error(400, QStringLiteral("bad request")));
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(2);
  EXPECT_EQ(m_server.requests().size(), 5);
  EXPECT_EQ(latestJob(meetingID)->trigger, BriefingTrigger::manual);
  EXPECT_EQ(handOffs(), QStringList{meetingID});
}

// The runner in a child process is killed with SIGKILL while the service answers the second
// part of an automatic job. Started again, it resumes the stored job through
// resumeInterruptedJobs: the first part, already stored, is never asked for again, and the
// job commits under its identifier, still automatic: an automatic note that is handed on.
TEST_F(BriefingRun, AJobKilledMidCallResumesAfterARestart) {
  storeDefaultModel();
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  const QList<Reply> replies = synthesisReplies();
  m_server.enqueue(replies[0]);
  m_server.enqueue(Reply::stream().delta(QStringLiteral("第二部分写到一半")).holdOpen());
  const QStringList arguments{m_folder.databasePath(), m_server.url().toString(), meetingID};

  QProcess first;
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start(QStringLiteral(COLLOQUAY_RUNNER_CHILD), arguments);
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(m_server.waitForRequests(2, std::chrono::seconds(30)));
  const std::optional<StoredBriefingJob> killed = latestJob(meetingID);
  ASSERT_TRUE(killed);
  first.kill();  // SIGKILL
  ASSERT_TRUE(first.waitForFinished());
  EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(killed->state.status, BriefingJobStatus::running);
  EXPECT_EQ(killed->trigger, BriefingTrigger::automatic);
  EXPECT_EQ(killed->state.parts[0].status, BriefingPartStatus::complete);
  EXPECT_EQ(killed->state.parts[1].status, BriefingPartStatus::running);

  for (qsizetype i = 1; i < replies.size(); ++i)
    m_server.enqueue(replies[i]);
  QProcess second;
  second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  second.start(QStringLiteral(COLLOQUAY_RUNNER_CHILD), arguments);
  ASSERT_TRUE(second.waitForFinished(60'000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  const QList<TestHttpServer::Request> requests = m_server.requests();
  EXPECT_EQ(requests.size(), 5);
  const auto asked = [&](int segment) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const auto& request) { return asksForPart(request, segment); });
  };
  EXPECT_EQ(asked(1), 1) << "a stored part was asked for again";
  EXPECT_EQ(asked(4), 2);
  EXPECT_EQ(asked(7), 1);
  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.id, killed->state.id);
  EXPECT_EQ(job->state.status, BriefingJobStatus::completed);
  EXPECT_EQ(job->trigger, BriefingTrigger::automatic);
  EXPECT_EQ(job->state.parts[0].text, killed->state.parts[0].text);
  const QList<NoteVersionRecord> versions = noteVersions(meetingID);
  ASSERT_EQ(versions.size(), 1);
  EXPECT_TRUE(versions.first().body.endsWith(synthesisNoteBody()));
  EXPECT_EQ(versions.first().source, NoteSource::automatic);
  // The title and the knowledge follow an automatic note only.
  EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()),
            QStringLiteral("handed off %1\n").arg(meetingID));
}

// Progress starts each call at 0 received characters, follows the stream, names the part,
// and the run ends with the empty value.
TEST_F(BriefingRun, ProgressFollowsEachCallAndEndsEmpty) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  // Each reply waits a little, so that the test reads the values of one call before the
  // next one starts: the stream keeps only the newest eight.
  for (const char* name : {"part-1-reply.txt", "part-2-reply.txt", "part-3-reply.txt",
                           "consolidation-reply.txt"})
    m_server.enqueue(streamedReply(engineReply(name), 100ms));
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);

  ASSERT_FALSE(m_progress.isEmpty());
  EXPECT_EQ(m_progress.last(), std::nullopt);
  QStringList steps;
  for (qsizetype i = 0; i + 1 < m_progress.size(); ++i) {
    ASSERT_TRUE(m_progress[i]) << "an empty value before the run ended, at " << i;
    const BriefingProgress& value = *m_progress[i];
    EXPECT_EQ(value.meetingID, meetingID);
    EXPECT_EQ(value.totalParts, 3);
    if (value.receivedChars == 0) {
      steps << value.stepText + QStringLiteral(" %1").arg(value.completedParts);
    } else {
      ASSERT_GT(i, 0);
      ASSERT_TRUE(m_progress[i - 1]);
      EXPECT_GT(value.receivedChars, m_progress[i - 1]->receivedChars);
      EXPECT_EQ(value.stepText, m_progress[i - 1]->stepText);
    }
  }
  EXPECT_EQ(steps, (QStringList{QStringLiteral("正在整理第 1/3 部分 0"),
                                QStringLiteral("正在整理第 2/3 部分 1"),
                                QStringLiteral("正在整理第 3/3 部分 2"),
                                QStringLiteral("正在全局成文 3")}));
}

// Passing failures wait 5, 20 and 60 s for the same part; a rate limit waits the service's
// delay held within 1 and 120 s, or 20 s when it names none.
TEST_F(BriefingRun, FailuresWaitByTheRetryPolicy) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  const QList<Reply> replies = synthesisReplies();
  m_server.enqueue(Reply::error(503, QStringLiteral("busy")));
  m_server.enqueue(Reply::error(502, QStringLiteral("bad gateway")));
  m_server.enqueue(Reply::stream().delta(QStringLiteral("半")).cut());
  m_server.enqueue(replies[0]);
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "300"));
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "0.2"));
  m_server.enqueue(replies[1]);
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")));
  m_server.enqueue(replies[2]);
  m_server.enqueue(replies[3]);

  m_waitForWaitTexts = true;
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);
  EXPECT_EQ(waits(), (QList<double>{5, 20, 60, 120, 1, 20}));
  QStringList waitTexts;
  for (const auto& value : m_progress) {
    if (value && value->stepText.startsWith(QStringLiteral("网络或服务异常")))
      waitTexts << value->stepText;
  }
  EXPECT_EQ(waitTexts, (QStringList{QStringLiteral("网络或服务异常，5 秒后自动重试"),
                                    QStringLiteral("网络或服务异常，20 秒后自动重试"),
                                    QStringLiteral("网络或服务异常，60 秒后自动重试"),
                                    QStringLiteral("网络或服务异常，120 秒后自动重试"),
                                    QStringLiteral("网络或服务异常，1 秒后自动重试"),
                                    QStringLiteral("网络或服务异常，20 秒后自动重试")}));
  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.status, BriefingJobStatus::completed);
  EXPECT_EQ(job->state.parts[0].attempts, 4);
  EXPECT_EQ(noteVersions(meetingID).size(), 1);
}

// A fourth passing failure stops the part: the job is kept partial, to be continued.
TEST_F(BriefingRun, AFourthFailureStopsThePartResumably) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  for (int i = 0; i < 4; ++i)
    m_server.enqueue(Reply::error(503, QStringLiteral("busy")));
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);

  EXPECT_EQ(waits(), (QList<double>{5, 20, 60}));
  EXPECT_EQ(m_server.requests().size(), 4);
  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.status, BriefingJobStatus::partial);
  EXPECT_EQ(job->state.parts[0].status, BriefingPartStatus::failed);
  EXPECT_FALSE(job->state.stopReason.isEmpty());
  EXPECT_TRUE(noteVersions(meetingID).isEmpty());

  // Continuing it asks for the part again with fresh retries, under the same job.
  enqueueSynthesisReplies();
  EXPECT_EQ(await(runner().resume(meetingID)), std::nullopt);
  waitForRunsToEnd(2);
  const std::optional<StoredBriefingJob> resumed = latestJob(meetingID);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->state.id, job->state.id);
  EXPECT_EQ(resumed->state.status, BriefingJobStatus::completed);
  EXPECT_EQ(noteVersions(meetingID).size(), 1);
}

// Cancelling while the service is answering drops the answer and stores the job cancelled;
// cancelling during a retry wait does the same.
TEST_F(BriefingRun, CancellingMidCallOrMidWaitLeavesTheJobCancelled) {
  struct Case {
    const char* name;
    Reply reply;
    bool holdWaits;
  };
  const Case cases[] = {
      {"mid-call", Reply::stream().delta(QStringLiteral("会议")).holdOpen(), false},
      {"mid-wait", Reply::error(503, QStringLiteral("busy")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString meetingID = storeThreeTopicMeeting(*m_database);
    m_holdWaits = c.holdWaits;
    m_server.enqueue(c.reply);
    const int ended = m_endedRuns;
    const qsizetype sent = m_server.requests().size();
    EXPECT_EQ(generateNotes(meetingID), std::nullopt);
    ASSERT_TRUE(m_server.waitForRequests(sent + 1));
    if (c.holdWaits)
      processEventsUntil([&] { return !waits().isEmpty(); });
    await(runner().cancel(meetingID));
    waitForRunsToEnd(ended + 1);

    const std::optional<StoredBriefingJob> job = latestJob(meetingID);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state.status, BriefingJobStatus::cancelled);
    EXPECT_EQ(job->state.stopReason, QStringLiteral("已取消"));
    EXPECT_EQ(job->state.parts[0].status, BriefingPartStatus::pending);
    EXPECT_TRUE(noteVersions(meetingID).isEmpty());
    EXPECT_EQ(m_server.requests().size(), sent + 1);
    EXPECT_TRUE(m_server.waitForNoOpenConnections()) << "the held request was not aborted";
  }
}

// Quitting is not a user's cancel: the runner's shutdown stops the call and leaves the job
// as stored, running, for resumeInterruptedJobs at the next start.
TEST_F(BriefingRun, ShuttingDownLeavesTheJobToBeResumed) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  m_server.enqueue(Reply::stream().delta(QStringLiteral("会议")).holdOpen());
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  ASSERT_TRUE(m_server.waitForRequests(1));
  const std::optional<StoredBriefingJob> before = latestJob(meetingID);
  ASSERT_TRUE(before);

  shutDownRunner();
  EXPECT_EQ(latestJob(meetingID), before);
  const QList<StoredBriefingJob> unfinished = m_database->fetchUnfinishedBriefingJobs();
  ASSERT_EQ(unfinished.size(), 1);
  EXPECT_EQ(unfinished.first().state.id, before->state.id);
  EXPECT_TRUE(m_server.waitForNoOpenConnections()) << "the call outlived the runner";
}

// Deleting the meeting while its call runs ends the run without another save, whether the
// meeting commands also cancel the run or the answer simply comes in afterwards.
TEST_F(BriefingRun, AMeetingDeletedDuringACallEndsTheRunWithoutASave) {
  struct Case {
    const char* name;
    Reply reply;
    bool cancel;
  };
  const Case cases[] = {
      {"deleted and cancelled", Reply::stream().delta(QStringLiteral("会议")).holdOpen(), true},
      {"deleted, then answered", streamedReply(engineReply("part-1-reply.txt"), 800ms), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString meetingID = storeThreeTopicMeeting(*m_database);
    m_server.enqueue(c.reply);
    const int ended = m_endedRuns;
    const qsizetype sent = m_server.requests().size();
    EXPECT_EQ(generateNotes(meetingID), std::nullopt);
    ASSERT_TRUE(m_server.waitForRequests(sent + 1));
    const std::optional<StoredBriefingJob> before = latestJob(meetingID);
    ASSERT_TRUE(before);
    (void)m_database->deleteMeeting(meetingID, QDateTime::currentDateTimeUtc(),
                                    [](const QString&) {});
    if (c.cancel)
      await(runner().cancel(meetingID));
    waitForRunsToEnd(ended + 1);

    EXPECT_EQ(latestJob(meetingID), before) << "the job row changed after the deletion";
    EXPECT_EQ(before->state.status, BriefingJobStatus::running);
    EXPECT_EQ(m_server.requests().size(), sent + 1);
    EXPECT_TRUE(noteVersions(meetingID).isEmpty());
    EXPECT_TRUE(handOffs().isEmpty());
  }
}

// A job whose progress cannot be stored stops before its next call: the refused save of
// the first reply stops the job partial with the reason shown, and the job continues later
// from what was stored.
TEST_F(BriefingRun, AFailedJobSaveStopsTheRunWithItsReason) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  // Refuses to store a running job once it has used tokens: the save of the first reply.
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral(
        "CREATE TRIGGER refuseRunningUsage BEFORE UPDATE ON briefingJob "
        "WHEN NEW.status = 'running' AND NEW.usageTotal > 0 "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  });
  m_server.enqueue(synthesisReplies()[0]);
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);

  EXPECT_EQ(m_server.requests().size(), 1) << "the run went on after a failed save";
  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.status, BriefingJobStatus::partial);
  EXPECT_TRUE(job->state.stopReason.startsWith(QStringLiteral("保存纪要任务失败：")))
      << job->state.stopReason.toStdString();
  EXPECT_EQ(job->state.parts[0].status, BriefingPartStatus::complete);

  m_database->write([](Transaction& tx) { tx.execute(QStringLiteral("DROP TRIGGER refuseRunningUsage")); });
  enqueueSynthesisReplies(1);
  EXPECT_EQ(await(runner().resume(meetingID)), std::nullopt);
  waitForRunsToEnd(2);
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_TRUE(asksForPart(requests[1], 4)) << "the stored part was asked for again";
  EXPECT_EQ(latestJob(meetingID)->state.status, BriefingJobStatus::completed);
}

// When no save goes through at all, no call is made: nothing is generated that could not be
// kept, and the job stays as first stored, which the next start resumes.
TEST_F(BriefingRun, AJobThatCannotBeSavedMakesNoCall) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseJobUpdates BEFORE UPDATE ON briefingJob "
                              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  });
  m_server.enqueue(synthesisReplies()[0]);
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);

  EXPECT_TRUE(m_server.requests().isEmpty());
  const QList<StoredBriefingJob> unfinished = m_database->fetchUnfinishedBriefingJobs();
  ASSERT_EQ(unfinished.size(), 1);
  EXPECT_EQ(unfinished.first().state.status, BriefingJobStatus::running);
}

// A refused note version stops the job failed with the store's reason; no hand-off.
TEST_F(BriefingRun, AFailedNoteSaveFailsTheJob) {
  storeDefaultModel();
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  m_database->write([](Transaction& tx) {
    tx.execute(QStringLiteral("CREATE TRIGGER refuseNotes BEFORE INSERT ON noteVersion "
                              "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  });
  enqueueSynthesisReplies();
  EXPECT_EQ(generateNotes(meetingID), std::nullopt);
  waitForRunsToEnd(1);

  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.status, BriefingJobStatus::failed);
  EXPECT_TRUE(job->state.stopReason.startsWith(QStringLiteral("保存纪要失败：")));
  EXPECT_TRUE(noteVersions(meetingID).isEmpty());
  EXPECT_TRUE(handOffs().isEmpty());
}

// A configuration that no longer resolves: a new job is stored once, partial, under the
// unknown model with the resolver's message (and, with a template, the template hint); no
// call is made and no progress shown.
TEST_F(BriefingRun, AnUnresolvedModelStoresTheJobPartial) {
  m_resolveError = ProviderError::authentication(QStringLiteral("缺少 API Key"));
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  const PromptCustomization prompt{QStringLiteral("周会模板"), PromptMode::append,
                                   QStringLiteral("只写结论")};
  EXPECT_EQ(generateNotes(meetingID, prompt), std::nullopt);
  waitForRunsToEnd(1);

  const std::optional<StoredBriefingJob> job = latestJob(meetingID);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state.status, BriefingJobStatus::partial);
  EXPECT_EQ(job->state.options.modelName, QStringLiteral("（未知模型）"));
  EXPECT_EQ(job->state.stopReason,
            QStringLiteral("缺少 API Key\n可能与提示词模板有关，可以改用默认模板重新生成。"));
  EXPECT_TRUE(m_server.requests().isEmpty());
  EXPECT_EQ(m_progress, (QList<std::optional<BriefingProgress>>{std::nullopt}));
}

} // namespace
} // namespace tov
