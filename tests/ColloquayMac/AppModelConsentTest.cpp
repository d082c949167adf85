// The consent gate of the engine's background work, with the application's real engine: the
// speech service is the loopback HTTP server and its key is in the real keyring.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "tests/TovEngine/QueueTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Notes/BriefingJobState.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovEngine/ConsentStore.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/SedimentJobRecord.h"
#include "TovStore/Values/StoredOutline.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "support/TestHttpServer.h"

namespace tov {
namespace {

using namespace tov::test;
using Reply = TestHttpServer::Reply;

class AppModelConsentTest : public AppModelTest {
protected:
  void SetUp() override { REQUIRE_SERVICE(Service::secretService); }

  // A finishing meeting with one pending chunk file, for a speech service on the loopback
  // server whose key is in the keyring.
  QString pendingChunk() {
    EngineEnvironment& engine = *environment().engine;
    const QString configID =
        database()
            .saveProviderConfig(std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt,
                                QStringLiteral("云端转写"),
                                {{"endpoint", m_server.url("/v1/audio/transcriptions").toString()},
                                 {"model", "whisper-1"},
                                 {"apiKey", "sk-consent-test"}},
                                true, engine.credentials(), instant())
            .id;
    const StartedMeeting meeting = startMeeting(database(), instant());
    database().write([&](Transaction& tx) {
      tx.execute("UPDATE meeting SET providerConfigID = ? WHERE id = ?", configID, meeting.id());
    });
    const AudioChunkRecord chunk = addChunk(database(), meeting, 0, 0);
    writeChunkFile(engine.rootDirectory(), chunk, 0.5);
    EXPECT_TRUE(database().markMeetingFinishing(meeting.id(), instant(30)));
    return chunk.id;
  }
  ChunkStatus statusOf(const QString& chunkID) {
    return database().read([&](Transaction& tx) {
      return fromStored<ChunkStatus>(
                 scalarText(tx, "SELECT status FROM audioChunk WHERE id = ?", chunkID))
          .value();
    });
  }

  TestHttpServer m_server;
};

// No consent at start: nothing is transcribed. Once the onboarding stores a consent and
// calls the gate, the queue runs and the chunk is transcribed, without a restart; a second
// call starts nothing more.
TEST_F(AppModelConsentTest, aStoredConsentStartsTheQueueWithoutARestart) {
  const QString chunkID = pendingChunk();
  m_server.enqueue(Reply::transcription(QStringLiteral("预算下周定稿")));
  ChangeLog log(model());
  log.watch(&AppModel::backgroundWorkStartedChanged, "backgroundWorkStarted");
  model().startBackgroundWork();
  for (int i = 0; i < 100; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(model().backgroundWorkStarted());
  EXPECT_EQ(statusOf(chunkID), ChunkStatus::pending);
  EXPECT_TRUE(m_server.requests().isEmpty());

  QSettings defaults;
  ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
  model().startBackgroundWorkIfConsented(defaults);
  EXPECT_TRUE(model().backgroundWorkStarted());
  processEventsUntil([&] { return statusOf(chunkID) == ChunkStatus::done; });
  EXPECT_EQ(database().fetchMeetingSnapshot(database().fetchMeetings().front().id)->segments.front().text,
            QStringLiteral("预算下周定稿"));
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests().front().header("Authorization"), QByteArray("Bearer sk-consent-test"));

  model().startBackgroundWorkIfConsented(defaults);
  EXPECT_EQ(log.take(), QStringList{"backgroundWorkStarted"});
}

// A key the service refuses pauses the queue, which the model shows; the user's resume
// clears the pause and the chunk is transcribed on the next try.
TEST_F(AppModelConsentTest, aPausedQueueGoesOnWhenTheUserResumes) {
  m_server.enqueue(Reply::error(401, QStringLiteral("invalid api key")));
  m_server.enqueue(Reply::transcription(QStringLiteral("预算下周定稿")));
  const QString chunkID = pendingChunk();
  QSettings defaults;
  ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
  model().startBackgroundWork();
  processEventsUntil([&] { return model().queueStatus().pausedReason.has_value(); });
  EXPECT_EQ(model().queueStatus().pausedReason, QStringLiteral("HTTP 401：invalid api key"));
  EXPECT_EQ(statusOf(chunkID), ChunkStatus::pending);

  model().resumeTranscription();
  processEventsUntil([&] { return statusOf(chunkID) == ChunkStatus::done; });
  processEventsUntil([&] { return !model().queueStatus().pausedReason.has_value(); });
  EXPECT_EQ(m_server.requests().size(), 2);
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// Work an earlier run left unfinished (a notes job cut off mid-call, an outline never
// completed, a knowledge job still running) waits while no consent is stored; the consent
// gate resumes all three on the loopback model, without a restart.
TEST_F(AppModelConsentTest, aStoredConsentResumesTheUnfinishedOutlineNotesAndKnowledge) {
  const QString configID = saveLoopbackModel(database(), environment().engine->credentials(),
                                             m_server.url(), QStringLiteral("sk-consent-test"));
  database().write([](Transaction& tx) {
    for (const char* id : {"N", "O", "K"}) {
      const QString meeting = QString::fromLatin1(id);
      insertMeeting(tx, meeting, meeting + QStringLiteral(" 周会"));
      tx.execute("UPDATE meeting SET outlineEnabled = ? WHERE id = ?", meeting == "O" ? 1 : 0, meeting);
      insertRecordingAndChunk(tx, meeting, meeting + QStringLiteral("-C"));
      insertSegment(tx, meeting + QStringLiteral("-S"), meeting, meeting + QStringLiteral("-C"), 0,
                    QStringLiteral("Go forward ten meters, then turn left"));
      insertNoteVersion(tx, meeting + QStringLiteral("-NOTE"), meeting, QStringLiteral("## 决定\n向前十米。"), true);
    }
  });
  database().saveSedimentJob("K", SedimentJobStatus::running, QStringLiteral("K-NOTE"), configID,
                             chainModelName(), {}, instant());
  // The notes job: asked for, then the process ends while the model is still answering.
  m_server.enqueue(Reply::stream().delta(QStringLiteral("## 决定")).holdOpen());
  model().regenerateNotes("N", NoteForm::synthesis, DetailLevel::balanced, configID, std::nullopt,
                          OutputLanguage::automatic);
  processEventsUntil([&] { return m_server.requests().size() == 1; });
  releaseEnvironment();
  ASSERT_EQ(database().fetchLatestBriefingJob("N")->state.status, BriefingJobStatus::running);

  answerEveryRunner(m_server);
  model().startBackgroundWork();
  for (int i = 0; i < 100; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(m_server.requests().size(), 1) << "work resumed before a consent";
  EXPECT_EQ(database().fetchSedimentJob("K")->status, SedimentJobStatus::running);

  QSettings defaults;
  ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
  model().startBackgroundWorkIfConsented(defaults);
  processEventsUntil([&] {
    return database().fetchLatestBriefingJob("N")->state.status == BriefingJobStatus::completed;
  });
  EXPECT_NE(database().fetchCurrentNoteVersion("N")->id, QStringLiteral("N-NOTE"));
  processEventsUntil([&] {
    const std::optional<StoredOutline> outline = database().fetchStoredOutline("O");
    return outline && outline->status == OutlineStatus::complete;
  });
  EXPECT_FALSE(database().fetchStoredOutline("O")->state.nodes.isEmpty());
  processEventsUntil([&] { return database().fetchSedimentJob("K")->status == SedimentJobStatus::done; });
  EXPECT_EQ(model().errorMessage(), std::nullopt);
}

// A consent of version 0, or a version without its date, is no consent.
TEST_F(AppModelConsentTest, onlyAPositiveVersionWithADateCounts) {
  struct Case {
    const char* name;
    std::function<void(QSettings&)> store;
  };
  const Case cases[] = {
      {"version 0", [](QSettings& s) { ConsentStore::record(0, QDateTime::currentDateTimeUtc(), s); }},
      {"no date", [](QSettings& s) { s.setValue(ConsentStore::versionKey(), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings defaults;
    ConsentStore::clear(defaults);
    c.store(defaults);
    model().startBackgroundWorkIfConsented(defaults);
    EXPECT_FALSE(model().backgroundWorkStarted());
  }
}

} // namespace
} // namespace tov
