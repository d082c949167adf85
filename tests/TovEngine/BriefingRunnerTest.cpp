// The notes runner's queue, its refusals and its pure helpers.

#include "tests/TovEngine/RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// Part numbers in a purpose count from zero while the text counts from one: part(1) of 3 reads
// 2/3, and repair(2) of 5 reads 3/5. With a total of 0 or 1 there is no fraction, and
// consolidation gives the same text whatever the total.
TEST(BriefingRunnerSteps, NameThePartAndTheCount) {
  struct Case {
    BriefingCallPurpose purpose;
    std::int64_t total;
    QString expected;
  };
  const Case cases[] = {
      {BriefingCallPurpose::part(0), 1, QStringLiteral("正在生成纪要")},
      {BriefingCallPurpose::part(0), 0, QStringLiteral("正在生成纪要")},
      {BriefingCallPurpose::part(1), 3, QStringLiteral("正在整理第 2/3 部分")},
      {BriefingCallPurpose::repair(0), 1, QStringLiteral("正在补充遗漏细节")},
      {BriefingCallPurpose::repair(2), 5, QStringLiteral("正在补充第 3/5 部分的细节")},
      {BriefingCallPurpose::consolidation(), 1, QStringLiteral("正在全局成文")},
      {BriefingCallPurpose::consolidation(), 12, QStringLiteral("正在全局成文")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BriefingRunner::progressStepText(c.purpose, c.total), c.expected) << c.expected.toStdString();
}

// A note's header date: local time, zero-padded, on a 24-hour clock (no am/pm marker).
TEST(BriefingRunnerSteps, DatesTheHeaderInLocalTime) {
  struct Case {
    QDateTime instant;
    QString expected;
  };
  // The second row carries 59 seconds and still reads 21:45, so seconds are cut off and not
  // rounded up. The third row is the same minute handed over in UTC: the helper has to convert it
  // to local time before it formats.
  const Case cases[] = {
      {QDateTime(QDate(2025, 3, 7), QTime(9, 5), Qt::LocalTime), QStringLiteral("2025/03/07 09:05")},
      {QDateTime(QDate(2025, 11, 30), QTime(21, 45, 59), Qt::LocalTime), QStringLiteral("2025/11/30 21:45")},
      {QDateTime(QDate(2025, 11, 30), QTime(21, 45), Qt::LocalTime).toUTC(), QStringLiteral("2025/11/30 21:45")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BriefingRunner::dateText(c.instant), c.expected) << c.expected.toStdString();
}

// The hint goes once onto a stopped job's reason, and nowhere else.
TEST(BriefingRunnerSteps, AppendsTheTemplateHintOnceToStoppedJobs) {
  const QString hint = QStringLiteral("可能与提示词模板有关，可以改用默认模板重新生成。");
  const auto withStatus = [](BriefingJobStatus status, const QString& reason) {
    BriefingJobState state;
    state.status = status;
    state.stopReason = reason;
    return state;
  };
  struct Case {
    const char* name;
    BriefingJobState state;
    QString expected;
  };
  // A partial job without a reason gets the hint alone, with no empty line before it. A reason
  // that exists is kept and joined to the hint by one newline, so "超时" becomes "超时", newline,
  // hint. Completed, cancelled and running states come back with the reason they had.
  const Case cases[] = {
      {"partial without a reason", withStatus(BriefingJobStatus::partial, {}), hint},
      {"failed with a reason", withStatus(BriefingJobStatus::failed, QStringLiteral("超时")),
       QStringLiteral("超时\n") + hint},
      {"hint already there", withStatus(BriefingJobStatus::partial, QStringLiteral("超时\n") + hint),
       QStringLiteral("超时\n") + hint},
      {"completed", withStatus(BriefingJobStatus::completed, {}), {}},
      {"cancelled", withStatus(BriefingJobStatus::cancelled, QStringLiteral("已取消")),
       QStringLiteral("已取消")},
      {"running", withStatus(BriefingJobStatus::running, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BriefingJobState once = BriefingRunner::appendingTemplateHint(c.state);
    EXPECT_EQ(once.stopReason, c.expected);
    // The whole state is compared here, not just the reason, so a second pass must leave every
    // case as the first pass left it.
    EXPECT_EQ(BriefingRunner::appendingTemplateHint(once), once);
  }
}

// A row one second long. Only the start, the end and the text are set; the other fields keep their
// defaults.
SegmentRecord segmentRow(std::int64_t startMs, const QString& text) {
  SegmentRecord row;
  row.startMs = startMs;
  row.endMs = startMs + 1000;
  row.text = text;
  return row;
}
// The id is made from the start, so a chunk at 30000 is "C30000" and chunks of one snapshot stay
// distinct as long as their starts differ. The start and the status are written over the row that
// chunkRow built.
AudioChunkRecord chunkWithStatus(std::int64_t startMs, ChunkStatus status) {
  AudioChunkRecord chunk = chunkRow(QStringLiteral("C%1").arg(startMs), QStringLiteral("M"),
                                    QStringLiteral("R"), startMs + 30000);
  chunk.startMs = startMs;
  chunk.status = status;
  return chunk;
}
// The length is fixed at 12.5 seconds; the half second shows that the fraction survives into the
// segment, where the ordering test compares it exactly.
MeetingInterruptionRecord markAt(std::int64_t atMs, InterruptionReason reason) {
  MeetingInterruptionRecord mark;
  mark.atMs = atMs;
  mark.durationSeconds = 12.5;
  mark.reason = reason;
  return mark;
}

// At one start an interruption comes before speech, speech keeps the snapshot's order,
// blank speech is dropped; failed chunks become placeholders and are counted, others not.
TEST(BriefingRunnerSource, OrdersSpeechGapsAndPauses) {
  // Eight rows go in and five segments come out. The pause at 1000 comes first, then the two
  // sentences at 1000, then placeholders at 30000 and 90000. The blank row at 5000 and the done
  // and pending chunks leave nothing behind.
  MeetingSnapshot snapshot;
  snapshot.segments = {segmentRow(1000, QStringLiteral(" 第一句 ")),
                       segmentRow(1000, QStringLiteral("第二句")),
                       segmentRow(5000, QStringLiteral(" \n\t "))};
  snapshot.chunks = {chunkWithStatus(0, ChunkStatus::done),
                     chunkWithStatus(30000, ChunkStatus::failed),
                     chunkWithStatus(60000, ChunkStatus::pending),
                     chunkWithStatus(90000, ChunkStatus::failed)};
  snapshot.interruptions = {markAt(1000, InterruptionReason::phoneCall)};

  const BriefingRunner::Source source = BriefingRunner::sourceSegments(snapshot);
  EXPECT_EQ(source.failedChunkCount, 2);
  // The size is asserted, not merely expected, because the lines below index into the list and
  // must not run when it is shorter.
  ASSERT_EQ(source.segments.size(), 5);
  EXPECT_EQ(source.segments[0].interruption,
            (BriefingInterruption{12.5, QStringLiteral("来电")}));
  // The stored text has a space on either side; the segment's text is trimmed.
  EXPECT_EQ(source.segments[1].text, QStringLiteral("第一句"));
  EXPECT_EQ(source.segments[2].text, QStringLiteral("第二句"));
  EXPECT_TRUE(source.segments[3].isMissing);
  EXPECT_EQ(source.segments[3].startMs, 30000);
  EXPECT_TRUE(source.segments[4].isMissing);
  EXPECT_EQ(source.segments[4].startMs, 90000);
  // Indexes follow the final order and run from 0 to 4 without a hole for the dropped blank row. A
  // segment's index is therefore its position in the list, not the position of its row in the
  // snapshot.
  for (qsizetype i = 0; i < source.segments.size(); ++i)
    EXPECT_EQ(source.segments[i].index, i);
  EXPECT_TRUE(source.hasContent());
}

// Each snapshot holds one pause and nothing else, so every case checks two things: the pause
// becomes a segment with the reason's label, and that segment by itself does not count as content.
TEST(BriefingRunnerSource, LabelsEachInterruptionReason) {
  const std::pair<InterruptionReason, QString> cases[] = {
      {InterruptionReason::manualPause, QStringLiteral("录音手动暂停")},
      {InterruptionReason::phoneCall, QStringLiteral("来电")},
      {InterruptionReason::otherAudioApp, QStringLiteral("其它应用占用麦克风")},
      {InterruptionReason::routeChange, QStringLiteral("耳机切换")},
      {InterruptionReason::system, QStringLiteral("系统打断")},
      {InterruptionReason::unknown, QStringLiteral("原因未知")},
  };
  for (const auto& [reason, label] : cases) {
    MeetingSnapshot snapshot;
    snapshot.interruptions = {markAt(0, reason)};
    const BriefingRunner::Source source = BriefingRunner::sourceSegments(snapshot);
    ASSERT_EQ(source.segments.size(), 1);
    EXPECT_EQ(source.segments[0].interruption->reasonText, label);
    EXPECT_FALSE(source.hasContent()) << "a pause alone is no content";
  }
}

// The fixture drives the runner against a database and a scripted server. storeJob plants what an
// earlier run would have left, generateNotes and the runner's own calls put requests in, and the
// tests then read the outcome from the latest stored job, the ended runs, the progress reports and
// the server's requests.
class BriefingQueue : public RunnerTest {
protected:
  // A stored job of the meeting in `status`, under configuration "CFG-A", manual, with a
  // template and English output.
  BriefingJobState storeJob(const QString& meetingID, BriefingJobStatus status) {
    // The snapshot is dereferenced below without a check, so the meeting must already be stored
    // when storeJob is called.
    const std::optional<MeetingSnapshot> snapshot = m_database->fetchMeetingSnapshot(meetingID);
    // These choices differ from those generateNotes passes in form, detail, template and language,
    // so a job's options show which side they came from.
    const BriefingOptions options{NoteForm::detailed, DetailLevel::detailed,
                                  QStringLiteral("test-model"),
                                  PromptCustomization{QStringLiteral("周会模板"),
                                                      PromptMode::append, QStringLiteral("短")},
                                  OutputLanguage::english};
    // The state is prepared from the segments the runner's own helper yields, so it fits the
    // transcript and a resume can carry it on. The id is "JOB-" plus the meeting's id, which lets
    // a test name the job without looking it up.
    BriefingJobState state =
        BriefingEngine::prepare(BriefingRunner::sourceSegments(*snapshot).segments, options, 0,
                                partCeiling, std::nullopt, QStringLiteral("JOB-") + meetingID)
            ->state;
    // The status is set after preparing, so a test can store any status without running a job to
    // reach it.
    state.status = status;
    m_database->saveBriefingJob(meetingID, state, QStringLiteral("CFG-A"),
                                BriefingTrigger::manual, QDateTime::currentDateTimeUtc());
    return state;
  }

  // Returns the refusal's text, or nullopt when the request was accepted. Accepted means queued or
  // started, not finished: a test that needs the result has to wait for the run to end.
  std::optional<QString> generateNotes(const QString& meetingID) {
    return await(runner().generate(meetingID, NoteForm::synthesis, DetailLevel::concise,
                                   QStringLiteral("LLM"), std::nullopt, OutputLanguage::zhHans));
  }

  // A meeting deleted this way is not the same to the runner as an id that never had a row:
  // enqueue refuses the first and accepts the second, while generate refuses both.
  void deleteMeeting(const QString& meetingID) {
    (void)m_database->deleteMeeting(meetingID, QDateTime::currentDateTimeUtc(),
                                    [](const QString&) {});
  }
};

// Four meetings are each blocked in their own way: deleted, still transcribing, without speech,
// already completed. Refusals come back as text from the call itself, so by the end no run may
// have ended and the server must have seen no request.
TEST_F(BriefingQueue, RefusesWhatCannotBeWritten) {
  const QString gone = storeThreeTopicMeeting(*m_database);
  deleteMeeting(gone);
  const QString transcribing = storeThreeTopicMeeting(*m_database);
  (void)m_database->addMeetingInterruption(transcribing, 1s, std::chrono::duration<double>(3),
                                           InterruptionReason::system, instant());
  // One chunk still transcribing is enough for the refusal. The column name is quoted because
  // INDEX is a keyword in SQL.
  m_database->write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'transcribing' WHERE meetingID = ? "
                              "AND \"index\" = 8"),
               transcribing);
  });
  // Only failed chunks and a pause: nothing to write from.
  const StartedMeeting silent = startMeeting(*m_database, instant());
  (void)addChunk(*m_database, silent, 0, 0);
  (void)m_database->claimPendingChunks(1, instant(30));
  m_database->write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'failed' WHERE meetingID = ?"),
               silent.id());
  });
  (void)m_database->addMeetingInterruption(silent.id(), 0ms, std::chrono::duration<double>(3),
                                           InterruptionReason::manualPause, instant());
  const QString completed = storeThreeTopicMeeting(*m_database);
  (void)storeJob(completed, BriefingJobStatus::completed);

  EXPECT_EQ(generateNotes(gone), QStringLiteral("找不到这场会议"));
  EXPECT_EQ(generateNotes(QStringLiteral("NO-SUCH-MEETING")), QStringLiteral("找不到这场会议"));
  EXPECT_EQ(generateNotes(transcribing), QStringLiteral("转写尚未完成，完成后再生成纪要"));
  EXPECT_EQ(generateNotes(silent.id()), QStringLiteral("这场会议没有可整理的转写内容"));
  EXPECT_EQ(await(runner().resume(gone)), QStringLiteral("找不到这场会议"));
  // This meeting has no stored job, and resume reports that, not the unfinished chunk that
  // generate names for the same meeting.
  EXPECT_EQ(await(runner().resume(transcribing)), QStringLiteral("没有可以继续的纪要任务"));
  EXPECT_EQ(await(runner().resume(completed)), QStringLiteral("纪要已生成完成"));
  BriefingRunner::Request request{gone, NoteForm::synthesis, DetailLevel::balanced,
                                  QStringLiteral("LLM"), BriefingTrigger::manual, std::nullopt,
                                  std::nullopt, OutputLanguage::automatic};
  EXPECT_EQ(await(runner().enqueue(request)), QStringLiteral("找不到这场会议"));

  // The automatic path skips the gone, the silent and the completed without a word.
  storeDefaultModel();
  // The default model has to be stored before this call. Without one the automatic path queues
  // nothing at all, and the checks below would hold without telling anything about these three
  // meetings.
  await(runner().autoGenerate({gone, silent.id(), completed}));
  EXPECT_FALSE(m_database->hasBriefingJobs(silent.id()));
  EXPECT_EQ(m_database->fetchNoteVersions(completed).size(), 0);
  EXPECT_EQ(latestJob(completed)->state.id, QStringLiteral("JOB-") + completed);
  EXPECT_EQ(m_endedRuns, 0);
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// An id without a meeting row is not "gone", so enqueue takes it; the run then finds nothing
// and ends without a job.
TEST_F(BriefingQueue, AnUnknownMeetingIsQueuedAndEndsWithoutAJob) {
  BriefingRunner::Request request{QStringLiteral("NO-SUCH-MEETING"), NoteForm::synthesis,
                                  DetailLevel::balanced, QStringLiteral("LLM"),
                                  BriefingTrigger::manual, std::nullopt, std::nullopt,
                                  OutputLanguage::automatic};
  // generate turns this same id away with a text; enqueue accepts it, so the miss shows only in
  // what the run leaves behind.
  EXPECT_EQ(await(runner().enqueue(request)), std::nullopt);
  waitForRunsToEnd(1);
  EXPECT_FALSE(m_database->hasBriefingJobs(QStringLiteral("NO-SUCH-MEETING")));
  // The empty report that closes the run is the only one: no step was announced.
  EXPECT_EQ(m_progress, (QList<std::optional<BriefingProgress>>{std::nullopt}));
}

// The two conditions are tried in turn: first a meeting without any job but no default model, then
// a default model with a job already stored. An empty list of meetings is accepted as well.
TEST_F(BriefingQueue, AutomaticNotesNeedADefaultModelAndNoEarlierJob) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  await(runner().autoGenerate({}));
  await(runner().autoGenerate({meetingID}));
  EXPECT_FALSE(m_database->hasBriefingJobs(meetingID)) << "queued without a default model";

  storeDefaultModel();
  // A cancelled job counts as an earlier job, so the automatic path does not start again what was
  // cancelled.
  const BriefingJobState cancelled = storeJob(meetingID, BriefingJobStatus::cancelled);
  await(runner().autoGenerate({meetingID}));
  EXPECT_EQ(latestJob(meetingID)->state.id, cancelled.id);
  EXPECT_EQ(m_endedRuns, 0);
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// One request runs at a time over all meetings; a meeting is never queued twice, whether its
// request runs or waits; cancelling drops what waits and stops what runs.
TEST_F(BriefingQueue, RunsOneRequestAtATimeAndCancelsByMeeting) {
  const QString first = storeThreeTopicMeeting(*m_database);
  const QString second = storeThreeTopicMeeting(*m_database);
  const QString third = storeThreeTopicMeeting(*m_database);
  const QString fourth = storeThreeTopicMeeting(*m_database);
  (void)storeJob(third, BriefingJobStatus::running);
  (void)storeJob(fourth, BriefingJobStatus::partial);
  // The held-open reply keeps the first run in flight, which is what makes the other three
  // requests wait.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("第一场")).holdOpen());

  EXPECT_EQ(generateNotes(first), std::nullopt);
  // Once the request has arrived, the first meeting is known to be running, so the calls below
  // meet a busy runner and line up behind it.
  ASSERT_TRUE(m_server.waitForRequests(1));
  EXPECT_EQ(generateNotes(second), std::nullopt);
  EXPECT_EQ(await(runner().resume(third)), std::nullopt);
  EXPECT_EQ(await(runner().resume(fourth)), std::nullopt);
  const QString busy = QStringLiteral("这场会议的纪要正在生成中");
  EXPECT_EQ(generateNotes(first), busy) << "running";
  EXPECT_EQ(generateNotes(second), busy) << "queued";
  EXPECT_EQ(await(runner().resume(third)), busy) << "queued resume";

  // Nothing for this meeting: nothing changes.
  await(runner().cancel(QStringLiteral("NO-SUCH-MEETING")));
  // Dropped from the queue: a running stored job is stored cancelled, a partial one stays.
  await(runner().cancel(third));
  await(runner().cancel(fourth));
  EXPECT_EQ(latestJob(third)->state.status, BriefingJobStatus::cancelled);
  EXPECT_EQ(latestJob(third)->state.stopReason, QStringLiteral("已取消"));
  EXPECT_EQ(latestJob(fourth)->state.status, BriefingJobStatus::partial);
  EXPECT_EQ(latestJob(fourth)->state.stopReason, QString());
  // This is read while the first reply is still held open, so one request means that neither the
  // second meeting nor the two resumes got through.
  EXPECT_EQ(m_server.requests().size(), 1) << "a second request ran beside the first";
  EXPECT_FALSE(m_database->hasBriefingJobs(second)) << "the queued request started early";

  // Stopping the first lets the second start; cancelling that one before its answer too.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("第二场")).holdOpen());
  // The second reply had to be in place before this line: cancelling the first frees the queue,
  // and the second meeting sends its request as soon as it starts.
  await(runner().cancel(first));
  ASSERT_TRUE(m_server.waitForRequests(2));
  await(runner().cancel(second));
  waitForRunsToEnd(2);
  EXPECT_EQ(latestJob(first)->state.status, BriefingJobStatus::cancelled);
  EXPECT_EQ(latestJob(second)->state.status, BriefingJobStatus::cancelled);
  EXPECT_EQ(m_server.requests().size(), 2);
  // Two closing reports for four accepted requests: the third and fourth were dropped while
  // waiting, so they never became runs and reported nothing.
  EXPECT_EQ(m_progress.count(std::nullopt), 2);
}

// A resumed job keeps its own configuration, trigger, form, detail, template and language.
// When the transcript changed since, the stored job is superseded and a fresh one, under
// the stored configuration, takes its place.
TEST_F(BriefingQueue, ResumesUnderTheStoredJobsOwnChoices) {
  const QString meetingID = storeThreeTopicMeeting(*m_database);
  const BriefingJobState stored = storeJob(meetingID, BriefingJobStatus::partial);
  // A 401 ends the run after a single call, so the test sees which choices were used without
  // having to script a whole set of notes.
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid key")));
  EXPECT_EQ(await(runner().resume(meetingID)), std::nullopt);
  waitForRunsToEnd(1);
  {
    // The list is read under its mutex, in a block of its own so that the lock is released before
    // the test waits for further runs.
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_resolvedConfigs, QStringList{QStringLiteral("CFG-A")});
  }
  const std::optional<StoredBriefingJob> resumed = latestJob(meetingID);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->state.id, stored.id);
  EXPECT_EQ(resumed->state.options, stored.options);
  EXPECT_EQ(resumed->trigger, BriefingTrigger::manual);
  EXPECT_EQ(resumed->state.status, BriefingJobStatus::partial);
  // Only the end is compared, since the service's error comes before the hint. The hint is there
  // because the stored job has a template.
  EXPECT_TRUE(resumed->state.stopReason.endsWith(
      QStringLiteral("可能与提示词模板有关，可以改用默认模板重新生成。")));

  // The transcript grows: the stored state no longer fits it.
  m_database->write([&](Transaction& tx) {
    // Text is appended to every segment of the meeting, so the transcript no longer matches the
    // one the stored state was prepared from.
    tx.execute(QStringLiteral("UPDATE segment SET text = text || '补充。' WHERE meetingID = ?"),
               meetingID);
  });
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid key")));
  EXPECT_EQ(await(runner().resume(meetingID)), std::nullopt);
  waitForRunsToEnd(2);
  // The old job is fetched by its id because latestJob now returns the one that replaced it.
  const std::optional<StoredBriefingJob> superseded = m_database->fetchStoredBriefingJob(stored.id);
  ASSERT_TRUE(superseded);
  EXPECT_EQ(superseded->state.stopReason, QStringLiteral("已被新的生成任务取代"));
  const std::optional<StoredBriefingJob> fresh = latestJob(meetingID);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->state.id, stored.id);
  EXPECT_EQ(fresh->providerConfigID, QStringLiteral("CFG-A"));
  EXPECT_EQ(fresh->state.options, stored.options);
}

// A stored job that vanished is replaced by a new job built from the request; a stored job
// whose configuration no longer resolves is stopped partial with the resolver's message
// (without the template hint) and no call; a transcript without speech yields no job.
TEST_F(BriefingQueue, SetsUpWhatCannotBeContinuedAsTheRequestAllows) {
  const QString vanished = storeThreeTopicMeeting(*m_database);
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid key")));
  // The request's own configuration, form and detail count here because the job it names does not
  // exist. When the stored job is found, its choices win instead.
  BriefingRunner::Request request{vanished, NoteForm::synthesis, DetailLevel::concise,
                                  QStringLiteral("CFG-B"), BriefingTrigger::manual,
                                  QStringLiteral("NO-SUCH-JOB"), std::nullopt,
                                  OutputLanguage::zhHans};
  EXPECT_EQ(await(runner().enqueue(request)), std::nullopt);
  waitForRunsToEnd(1);
  const std::optional<StoredBriefingJob> fresh = latestJob(vanished);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->state.id, QStringLiteral("NO-SUCH-JOB"));
  EXPECT_EQ(fresh->providerConfigID, QStringLiteral("CFG-B"));
  EXPECT_EQ(fresh->state.options.form, NoteForm::synthesis);
  EXPECT_EQ(fresh->state.options.detail, DetailLevel::concise);

  const StartedMeeting silent = startMeeting(*m_database, instant());
  // The same request is used again for a meeting without any transcript. The job id is cleared so
  // that this run starts as a new one.
  request.meetingID = silent.id();
  request.resumeJobID.reset();
  EXPECT_EQ(await(runner().enqueue(request)), std::nullopt);
  waitForRunsToEnd(2);
  EXPECT_FALSE(m_database->hasBriefingJobs(silent.id()));

  const QString unresolved = storeThreeTopicMeeting(*m_database);
  const BriefingJobState stored = storeJob(unresolved, BriefingJobStatus::running);
  // Set only now, because the first run above had to get past the resolver to reach the server.
  m_resolveError = ProviderError::permanent(QStringLiteral("配置已删除"));
  // The two earlier runs have already left reports in the list, so the check at the end looks only
  // at what comes after this position.
  const qsizetype progressBefore = m_progress.size();
  EXPECT_EQ(await(runner().resume(unresolved)), std::nullopt);
  waitForRunsToEnd(3);
  const std::optional<StoredBriefingJob> stopped = latestJob(unresolved);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state.id, stored.id);
  EXPECT_EQ(stopped->state.status, BriefingJobStatus::partial);
  EXPECT_EQ(stopped->state.stopReason, QStringLiteral("配置已删除"));
  EXPECT_EQ(stopped->state.options.modelName, QStringLiteral("test-model"));
  // The one request belongs to the first run; neither the silent meeting nor the unresolved job
  // reached the server.
  EXPECT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_progress.mid(progressBefore), (QList<std::optional<BriefingProgress>>{std::nullopt}));
}

} // namespace
} // namespace tov
