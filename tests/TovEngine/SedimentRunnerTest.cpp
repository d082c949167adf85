// Knowledge extraction by the knowledge runner, over the chat-completion client and the
// loopback server, with the note, job and candidate rows in a database file.

#include "TovEngine/SedimentRunner.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "TovStore/Records/SedimentJobRecord.h"
#include "TovStore/Values/MeetingSediment.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;
using namespace tov::test;

// A reply naming these people.
Reply peopleReply(const QStringList& names) {
  // Starting from an array rather than a default value makes an empty list of names come out as []
  // and not as null.
  json::Json people = json::Json::array();
  for (const QString& name : names)
    people.push_back({{"name", name.toStdString()}});
  // The JSON travels as the text of the chat message, so the runner has to parse it out of the
  // reply's content, as in {"people":[{"name":"张三"}]}.
  return Reply::chatCompletion(QString::fromStdString(json::Json{{"people", people}}.dump()));
}

// A note of three sections of 15,000 characters each, after a header callout.
QString longNote() {
  // The callout is here to be left out: the chunk test checks that no request contains "[!info]".
  QString note = QStringLiteral("> [!info] 自动生成\n\n");
  for (int section = 1; section <= 3; ++section) {
    // The heading line is 8 characters, the body 14,990 and the blank line after it 2, which makes
    // each section exactly 15,000.
    note += QStringLiteral("## 第%1部分\n").arg(section);
    QString body;
    // Whole sentences overshoot the length: 1,154 of 13 characters give 15,002, which left() below
    // cuts back to 14,990.
    while (body.size() < 14990)
      body += QStringLiteral("第%1部分讨论了预算和采购。").arg(section);
    note += body.left(14990) + QStringLiteral("\n\n");
  }
  return note;
}

// Joins the shared runner fixture's database, server and default configuration to one knowledge
// runner. Tests queue the server's replies first, ask for an extraction, then wait for the job row
// to learn how it went.
class Knowledge : public RunnerTest {
protected:
  // The note version's ID is the meeting's with "-N" added, which lets a test tell from the job
  // row which version was extracted. The default note is short enough to go out in one request.
  QString storeMeeting(const QString& note = QStringLiteral("## 决定\n张三负责预算。")) {
    const StartedMeeting meeting = startMeeting(*m_database, instant());
    m_database->write([&](Transaction& tx) {
      insertNoteVersion(tx, meeting.id() + QStringLiteral("-N"), meeting.id(), note, true);
    });
    return meeting.id();
  }

  // Made on first use, so a test can set up its configuration beforehand; after a reset of
  // m_knowledge the next call makes a fresh runner.
  SedimentRunner& knowledge() {
    if (!m_knowledge) {
      SedimentRunner::Services s;
      s.database = m_database;
      s.resolve = services().resolve;
      s.defaultConfigID = defaultConfig();
      s.now = [] { return QDateTime::currentDateTimeUtc(); };
      // The pause before a retry goes through this sleep and is read back with waits(), while the
      // time limit of a request runs on the manual clock below and passes only when a test
      // advances it.
      s.sleep = services().sleep;
      s.clock = &m_clock;
      s.vocabulary = [](const QString&) { return std::optional<VocabularyHint>(); };
      m_knowledge = makeActor<SedimentRunner>(QStringLiteral("knowledge-runner"), s);
    }
    return *m_knowledge;
  }

  std::optional<SedimentJobRecord> job(const QString& meetingID) const {
    return m_database->fetchSedimentJob(meetingID);
  }
  // Waits until the meeting's job has left running (or has a row at all).
  SedimentJobRecord finishedJob(const QString& meetingID) {
    // A missing row counts as not finished, so this may be called right after a request. A row
    // that already holds a final status ends the wait at once.
    processEventsUntil([&] {
      const std::optional<SedimentJobRecord> row = job(meetingID);
      return row && row->status != SedimentJobStatus::running;
    });
    return *job(meetingID);
  }
  QStringList candidateKeys(const QString& meetingID) {
    // Reads only the first value of the stream, a snapshot; call it after finishedJob(), or
    // candidates still to come are missed. Keys are sorted so that comparisons don't depend on the
    // order of the rows.
    ChangeStream<MeetingSediment> stream = m_database->observeMeetingSediment(meetingID);
    const MeetingSediment sediment = nextValue(stream).value();
    QStringList keys;
    for (const SedimentCandidateRecord& candidate : sediment.candidates)
      keys << candidate.stableKey;
    keys.sort();
    return keys;
  }

  // The runner goes before the base fixture takes down what the runner's services use.
  void TearDown() override {
    m_knowledge.reset();
    RunnerTest::TearDown();
  }

  // Declared before m_knowledge, and so destroyed after it, because the runner keeps a plain
  // pointer to this clock.
  ManualClock m_clock;
  ActorPtr<SedimentRunner> m_knowledge;
};

// A long note goes out in three chunks, one after another; the answers are merged, the
// first of each person kept.
TEST_F(Knowledge, ALongNoteIsExtractedInChunksAndMerged) {
  const QString id = storeMeeting(longNote());
  // Five names in three replies must leave three candidates: 李四 comes back in the second reply and
  // 张三 in the third.
  m_server.enqueue(peopleReply({QStringLiteral("张三"), QStringLiteral("李四")}));
  m_server.enqueue(peopleReply({QStringLiteral("李四"), QStringLiteral("王五")}));
  m_server.enqueue(peopleReply({QStringLiteral("张三")}));
  // No refusal means only that the job was accepted; its outcome is in the row that finishedJob()
  // waits for.
  EXPECT_EQ(await(knowledge().requestExtraction(id)), std::nullopt);
  const SedimentJobRecord row = finishedJob(id);
  EXPECT_EQ(row.status, SedimentJobStatus::done);
  EXPECT_EQ(row.lastError, QString());
  EXPECT_EQ(row.modelName, QStringLiteral("test-model"));
  EXPECT_EQ(row.providerConfigID, QStringLiteral("LLM"));
  EXPECT_EQ(row.noteVersionID, id + QStringLiteral("-N"));
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The last message carries the note text. Finding heading i + 1 in request i shows that the
    // chunks went out in the order of the note.
    const QString user = QString::fromStdString(requests[i].json()["messages"].back()["content"]);
    EXPECT_TRUE(user.contains(QStringLiteral("## 第%1部分").arg(i + 1))) << i;
    EXPECT_FALSE(user.contains(QStringLiteral("[!info]")));
  }
  QStringList expected{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")};
  expected.sort();
  EXPECT_EQ(candidateKeys(id), expected);
}

// The note comes first, then the configuration, then the queue.
TEST_F(Knowledge, RequestsAreRefusedForNoNoteNoConfigurationOrBusy) {
  const QString noNote = startMeeting(*m_database, instant()).id();
  // This meeting lacks both a note and a configuration, so the answer noNote shows which is
  // checked first.
  m_noDefault = true;
  EXPECT_EQ(await(knowledge().requestExtraction(noNote)), SedimentRunner::Refusal::noNote);
  const QString first = storeMeeting();
  EXPECT_EQ(await(knowledge().requestExtraction(first)), SedimentRunner::Refusal::noConfig);
  m_knowledge.reset();
  m_noDefault = false;

  const QString second = storeMeeting();
  // The pause keeps the first job running while the calls below are made. The two pieces join to
  // {"people":[]}, a valid answer without people, so the job still ends as done.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("{")).pause(400ms).delta(
      QStringLiteral("\"people\":[]}")).finish(QStringLiteral("stop")).done());
  m_server.enqueue(peopleReply({QStringLiteral("王五")}));
  EXPECT_EQ(await(knowledge().requestExtraction(first)), std::nullopt);
  // Another meeting is accepted and queued behind the running one; busy is answered per meeting,
  // for a waiting job as well as a running one.
  EXPECT_EQ(await(knowledge().requestExtraction(second)), std::nullopt);
  EXPECT_EQ(await(knowledge().requestExtraction(first)), SedimentRunner::Refusal::busy);
  EXPECT_EQ(await(knowledge().requestExtraction(second)), SedimentRunner::Refusal::busy);
  EXPECT_TRUE(await(knowledge().isExtracting(second)));
  EXPECT_EQ(finishedJob(first).status, SedimentJobStatus::done);
  EXPECT_EQ(finishedJob(second).status, SedimentJobStatus::done);
  EXPECT_FALSE(await(knowledge().isExtracting(second)));
  // One request for each accepted job: the refused calls sent nothing.
  EXPECT_EQ(m_server.requests().size(), 2);
  EXPECT_EQ(SedimentRunner::message(SedimentRunner::Refusal::busy),
            QStringLiteral("这场会议正在提取沉淀"));
}

// A chunk that fails for good ends the run: nothing is stored, later chunks are not sent.
TEST_F(Knowledge, AFailedChunkStoresNothing) {
  const QString id = storeMeeting(longNote());
  m_server.enqueue(peopleReply({QStringLiteral("张三")}));
  // Unlike a rate limit or a time-out, a 400 is not tried again, so the count stays at two
  // requests. 张三 from the first chunk must not be stored either.
  m_server.enqueue(Reply::error(400, QStringLiteral("context too long")));
  EXPECT_EQ(await(knowledge().requestExtraction(id)), std::nullopt);
  const SedimentJobRecord row = finishedJob(id);
  EXPECT_EQ(row.status, SedimentJobStatus::failed);
  EXPECT_TRUE(row.lastError.contains(QStringLiteral("context too long"))) << row.lastError.toStdString();
  EXPECT_EQ(m_server.requests().size(), 2);
  EXPECT_TRUE(candidateKeys(id).isEmpty());
}

// A time-out is retried once after 5 s; a second one fails the job with the time-out text.
TEST_F(Knowledge, TimeOutsAreRetriedOnceThenFail) {
  const QString id = storeMeeting();
  // The reply starts but never ends, so only the time limit can finish either attempt.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("{")).holdOpen());
  m_server.enqueue(Reply::stream().delta(QStringLiteral("{")).holdOpen());
  EXPECT_EQ(await(knowledge().requestExtraction(id)), std::nullopt);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(m_server.waitForRequests(attempt));
    // The clock may move only once the attempt is sleeping on it; advanced earlier, the 90 s would
    // pass before the limit was set and the attempt would never time out.
    processEventsUntil([&] { return m_clock.sleeperCount() == 1; });
    m_clock.advance(90s);
  }
  const SedimentJobRecord row = finishedJob(id);
  EXPECT_EQ(row.status, SedimentJobStatus::failed);
  EXPECT_EQ(row.lastError, QStringLiteral("沉淀提取超时（超过 90 秒）"));
  // A single wait of 5 s: there is none after the second time-out.
  EXPECT_EQ(waits(), QList<double>{5});
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
}

// A rate limit is retried once, like a time-out, after the runner's own 5 s: the service's
// retry delay is not what the runner waits.
TEST_F(Knowledge, ARateLimitIsRetriedOnceAfterFiveSeconds) {
  const QString id = storeMeeting();
  m_server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "60"));
  m_server.enqueue(peopleReply({QStringLiteral("张三")}));
  EXPECT_EQ(await(knowledge().requestExtraction(id)), std::nullopt);
  const SedimentJobRecord row = finishedJob(id);
  EXPECT_EQ(row.status, SedimentJobStatus::done) << row.lastError.toStdString();
  EXPECT_EQ(waits(), QList<double>{5});
  EXPECT_EQ(m_server.requests().size(), 2);
  EXPECT_EQ(candidateKeys(id).size(), 1);
}

// A meeting deleted while its note is extracted stops the extraction; nothing is stored
// for it.
TEST_F(Knowledge, AMeetingDeletedDuringExtractionStoresNoCandidates) {
  const QString id = storeMeeting(longNote());
  // The first chunk's answer is complete only after the pause, which leaves time to delete the
  // meeting while the request is under way.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("{\"people\":[{\"name\":\"张三\"}]")).pause(400ms)
                       .delta(QStringLiteral("}")).finish(QStringLiteral("stop")).done());
  // Replies for the second and third chunks are ready but must stay unused, as the count of one
  // request below shows.
  m_server.enqueue(peopleReply({QStringLiteral("李四")}));
  m_server.enqueue(peopleReply({QStringLiteral("王五")}));
  EXPECT_EQ(await(knowledge().requestExtraction(id)), std::nullopt);
  ASSERT_TRUE(m_server.waitForRequests(1));
  m_database->write([&](Transaction& tx) { markMeetingDeleted(tx, id); });
  const SedimentJobRecord row = finishedJob(id);
  EXPECT_EQ(row.status, SedimentJobStatus::failed);
  EXPECT_EQ(row.lastError, QStringLiteral("找不到这场会议"));
  EXPECT_EQ(m_server.requests().size(), 1);
  EXPECT_TRUE(candidateKeys(id).isEmpty());
}

// Automatic extraction happens once per meeting ever; jobs left running are resumed in
// the order they were last saved.
TEST_F(Knowledge, AutomaticExtractionOnceAndResumedJobsInOrder) {
  const QString failedBefore = storeMeeting();
  // A failed job counts as the meeting's one automatic extraction; the old error text, checked at
  // the end, shows that the row was left alone.
  m_database->saveSedimentJob(failedBefore, SedimentJobStatus::failed, std::nullopt,
                              std::nullopt, {}, QStringLiteral("旧错误"), instant(1));
  const QString later = storeMeeting();
  const QString earlier = storeMeeting();
  // Saved first but with the later time, 20 against 10, so resuming by creation or insertion order
  // would hand the replies to the wrong meetings.
  m_database->saveSedimentJob(later, SedimentJobStatus::running, std::nullopt, std::nullopt, {},
                              {}, instant(20));
  m_database->saveSedimentJob(earlier, SedimentJobStatus::running, std::nullopt, std::nullopt,
                              {}, {}, instant(10));
  m_server.enqueue(peopleReply({QStringLiteral("先")}));
  m_server.enqueue(peopleReply({QStringLiteral("后")}));
  // Had this sent a request, it would have used up the reply 先 meant for the earlier job.
  await(knowledge().autoExtract(failedBefore));
  await(knowledge().resumePendingJobs());
  EXPECT_EQ(finishedJob(earlier).status, SedimentJobStatus::done);
  EXPECT_EQ(finishedJob(later).status, SedimentJobStatus::done);
  EXPECT_EQ(job(failedBefore)->lastError, QStringLiteral("旧错误"));
  EXPECT_EQ(candidateKeys(earlier), QStringList{QStringLiteral("先")});
  EXPECT_EQ(candidateKeys(later), QStringList{QStringLiteral("后")});
  const QList<TestHttpServer::Request> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 2);
}

} // namespace
} // namespace tov
