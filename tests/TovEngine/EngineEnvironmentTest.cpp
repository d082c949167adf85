// The engine as the application builds it, over a database file, a data folder, the
// system keyring and the built-in chat-completion service against the loopback server, with
// a scripted speech service registered beside the built-in ones: what a finished
// transcription sets off, the default configuration the runners fall back on, and the stop
// of every service's work when the quit's wait runs out.

#include "TovCore/Notes/NoteForm.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/SedimentRunner.h"
#include "TovEngine/TitleRunner.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Values/StoredOutline.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "tests/TovEngine/QueueTestSupport.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

// A reply that serves as a note (more than 50 characters) and, by its first line, as a title.
const QString modelReply = QStringLiteral(
    "预算评审会议\n\n财务给的上限比研发申请的少，差额主要来自两台服务器。采购分两步走，本季度先买一台，"
    "另一台放到下个季度。数据出境要走法务审批，至少需要六周。");

// A speech service of the test's own, as a catalog entry.
ProviderDescriptor scriptedSpeechDescriptor() {
  ProviderDescriptor descriptor;
  descriptor.id = QStringLiteral("scripted-speech");
  descriptor.kind = ProviderKind::asr;
  descriptor.displayName = QStringLiteral("scripted speech");
  return descriptor;
}

class EngineEnvironmentTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(Service::secretService);
    registerScriptedSpeech();
  }

  void registerScriptedSpeech() {
    m_registry->registerASR(scriptedSpeechDescriptor(),
                            [transcriber = m_transcriber](const ResolvedProviderConfig&) {
                              return std::static_pointer_cast<ASRProvider>(transcriber);
                            });
  }

  struct ChunkedMeeting {
    QString id;
    QStringList chunkFiles;  // absolute paths
  };
  enum class Stage { recording, finishing };
  // A meeting of the scripted speech service with three chunk files, each transcribed as
  // `speech` when given.
  ChunkedMeeting chunkedMeeting(const QString& title, bool outlineEnabled, Stage stage,
                                const QString& speech = {}) {
    const QString config = saveScriptedSpeech();
    const StartedMeeting meeting = startMeeting(*m_database, instant(), CaptureMode::micOnly, title);
    m_database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ?, outlineEnabled = ? WHERE id = ?"),
                 config, outlineEnabled, meeting.id());
    });
    ChunkedMeeting chunked{meeting.id(), {}};
    for (int index = 0; index < 3; ++index) {
      const AudioChunkRecord chunk = addChunk(*m_database, meeting, index, 30.0 * index);
      writeChunkFile(m_folder.path(), chunk, 0.5);
      chunked.chunkFiles << QDir(m_folder.path()).filePath(chunk.relativePath);
      if (!speech.isEmpty())
        m_transcriber->script(QFileInfo(chunk.relativePath).fileName(), speech);
    }
    if (stage == Stage::finishing) {
      EXPECT_TRUE(m_database->markMeetingFinishing(meeting.id(), instant(90)));
    }
    return chunked;
  }

  static bool purged(const QStringList& files) {
    return std::none_of(files.begin(), files.end(), [](const QString& path) { return QFile::exists(path); });
  }

  // The built-in chat service at the loopback server, its key in the keyring.
  QString saveLoopbackModel() {
    return test::saveLoopbackModel(*m_database, *m_credentials, m_server.url(),
                                   QStringLiteral("sk-engine-test"));
  }

  QString saveScriptedSpeech() {
    return m_database
        ->saveProviderConfig(std::nullopt, scriptedSpeechDescriptor(), std::nullopt,
                             QStringLiteral("脚本转写"), {}, false, *m_credentials, instant())
        .id;
  }

  std::unique_ptr<EngineEnvironment> makeEngine(bool autoSediment = false) {
    return std::make_unique<EngineEnvironment>(m_database, m_folder.path(), m_registry,
                                               m_credentials, autoSediment);
  }

  void storeLLMConfig(const QString& id, bool isDefault,
                      const QString& descriptorID = QStringLiteral("openai-chat-llm")) {
    m_database->write([&](Transaction& tx) {
      ProviderConfigRecord row = providerConfigRow(id, ProviderKind::llm);
      row.isDefault = isDefault;
      row.descriptorID = descriptorID;
      insertRecord(tx, row);
    });
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database = m_folder.open();
  std::shared_ptr<ProviderRegistry> m_registry =
      std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);
  std::shared_ptr<CredentialStore> m_credentials =
      std::make_shared<KeychainCredentialStore>(QStringLiteral("local.colloquay.Colloquay.providers"));
  TestHttpServer m_server;
  std::shared_ptr<ScriptedTranscriber> m_transcriber = std::make_shared<ScriptedTranscriber>();
};

TEST_F(EngineEnvironmentTest, finishedTranscriptionLeadsToNotesTitleAndPurgedChunks) {
  (void)saveLoopbackModel();
  m_server.answer([](const TestHttpServer::Request&) { return true; }, streamedReply(modelReply));
  const ChunkedMeeting meeting =
      chunkedMeeting(QStringLiteral("会议 2025-03-07 09:05"), false, Stage::finishing);

  auto engine = makeEngine();
  runToEnd(engine->queue().kick());

  const auto currentNote = [&]() -> std::optional<NoteVersionRecord> {
    for (const NoteVersionRecord& version : m_database->fetchNoteVersions(meeting.id))
      if (version.isCurrent)
        return version;
    return std::nullopt;
  };
  processEventsUntil([&] {
    return currentNote() && m_database->fetchMeeting(meeting.id)->title == u"预算评审会议" &&
           purged(meeting.chunkFiles);
  });
  const MeetingRecord stored = *m_database->fetchMeeting(meeting.id);
  EXPECT_EQ(stored.status, MeetingStatus::completed);
  EXPECT_EQ(stored.titleSource, MeetingTitleSource::generated);
  EXPECT_TRUE(currentNote()->body.contains(QStringLiteral("财务给的上限")));
  // The key came from the keyring through the engine's resolver.
  for (const TestHttpServer::Request& request : m_server.requests())
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-engine-test");
  engine.reset();
}

// Segments transcribed while the meeting still records reach the outline runner, which
// organises them in a live step.
TEST_F(EngineEnvironmentTest, segmentsOfARecordingMeetingReachTheLiveOutline) {
  (void)saveLoopbackModel();
  answerEveryRunner(m_server);
  const ChunkedMeeting meeting = chunkedMeeting(
      QStringLiteral("周会"), true, Stage::recording,
      QStringLiteral("我们先看预算：财务给的上限比研发申请的少，差额主要来自两台服务器，采购分两步走。"));

  auto engine = makeEngine();
  runToEnd(engine->queue().kick());
  processEventsUntil([&] {
    const std::optional<StoredOutline> outline = m_database->fetchStoredOutline(meeting.id);
    return outline && !outline->state.nodes.isEmpty();
  });
  const StoredOutline outline = *m_database->fetchStoredOutline(meeting.id);
  EXPECT_EQ(outline.status, OutlineStatus::running);
  EXPECT_EQ(outline.state.nodes.front().title, chainOutlineTopic());
  EXPECT_EQ(m_database->fetchMeeting(meeting.id)->status, MeetingStatus::recording);
  engine.reset();
}

// A catalog without language-model services: a finished transcription completes the meeting
// and purges its chunk files, while the notes and outline runners hear nothing (an outline
// drain without a model would store its "no model" stop on the meeting) and no model is asked.
TEST_F(EngineEnvironmentTest, withoutLanguageModelsOnlyTranscribesAndPurges) {
  m_registry = std::make_shared<ProviderRegistry>();
  registerScriptedSpeech();
  (void)saveLoopbackModel();  // stored, but of a service this catalog does not offer
  m_server.answer([](const TestHttpServer::Request&) { return true; }, streamedReply(modelReply));
  const ChunkedMeeting meeting = chunkedMeeting(QStringLiteral("周会"), true, Stage::finishing);

  auto engine = makeEngine(true);
  runToEnd(engine->queue().kick());
  processEventsUntil([&] { return purged(meeting.chunkFiles); });
  // Whatever was handed to the runners has been taken up by now.
  runToEnd(engine->briefing().call([] {}));
  runToEnd(engine->outline().call([] {}));
  runToEnd(engine->outline().call([] {}));

  const MeetingSnapshot stored = *m_database->fetchMeetingSnapshot(meeting.id);
  EXPECT_EQ(stored.meeting.status, MeetingStatus::completed);
  EXPECT_EQ(stored.segments.size(), 3);
  EXPECT_FALSE(m_database->hasBriefingJobs(meeting.id));
  EXPECT_TRUE(m_database->fetchNoteVersions(meeting.id).isEmpty());
  const std::optional<StoredOutline> outline = m_database->fetchStoredOutline(meeting.id);
  EXPECT_EQ(outline ? outline->lastError : QString(), QString());
  EXPECT_TRUE(m_server.requests().isEmpty());
  engine.reset();
}

// When the quit's wait for the engine runs out, the engine's work is stopped: each service
// lets go of the request it is waiting on at the loopback server, where a held answer would
// keep it forever, and takes no new work. A connection the service's pool keeps idle holds
// no request and may stay until the engine ends: Qt keeps one it opened for a request that
// was withdrawn before it was written, as the second chunk's is when the stop comes first.
TEST_F(EngineEnvironmentTest, stoppingTheWorkEndsEachServicesRequestAndRefusesMore) {
  using Call = std::function<QCoro::Task<void>(EngineEnvironment&, QString meetingID)>;
  struct Case {
    const char* name;
    Actor& (*service)(EngineEnvironment&);
    Call start;  // sets off a request to the service and waits for what it answers
    Call more;   // new work for the same service
  };
  const QString model = saveLoopbackModel();
  const QString speech =
      m_database
          ->saveProviderConfig(std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt,
                               QStringLiteral("云端转写"),
                               {{QStringLiteral("endpoint"),
                                 m_server.url(QStringLiteral("/v1/audio/transcriptions")).toString()},
                                {QStringLiteral("model"), QStringLiteral("whisper-1")},
                                {QStringLiteral("apiKey"), QStringLiteral("sk-engine-test")}},
                               false, *m_credentials, instant())
          .id;
  m_server.answer([](const TestHttpServer::Request&) { return true; },
                  Reply::stream().holdOpen());
  const Case cases[] = {
      {"knowledge",
       [](EngineEnvironment& e) -> Actor& { return e.sediment(); },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         EXPECT_EQ(co_await e.sediment().requestExtraction(id), std::nullopt);
       },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         (void)co_await e.sediment().isExtracting(id);
       }},
      {"title",
       [](EngineEnvironment& e) -> Actor& { return e.title(); },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         (void)co_await e.title().regenerate(id);
       },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         (void)co_await e.title().isRunning(id);
       }},
      {"notes",
       [](EngineEnvironment& e) -> Actor& { return e.briefing(); },
       [model](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         EXPECT_EQ(co_await e.briefing().generate(id, NoteForm::synthesis, DetailLevel::balanced,
                                                  model, std::nullopt, std::nullopt),
                   std::nullopt);
       },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         (void)co_await e.briefing().resume(id);
       }},
      {"outline",
       [](EngineEnvironment& e) -> Actor& { return e.outline(); },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         EXPECT_EQ(co_await e.outline().requestDrain(id, false), std::nullopt);
       },
       [](EngineEnvironment& e, QString id) -> QCoro::Task<void> {
         co_await e.outline().cancel(id);
       }},
      {"transcription",
       [](EngineEnvironment& e) -> Actor& { return e.queue(); },
       [](EngineEnvironment& e, QString) -> QCoro::Task<void> { co_await e.queue().kick(); },
       [](EngineEnvironment& e, QString) -> QCoro::Task<void> { co_await e.queue().resume(); }},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The speech service transcribes a meeting whose chunks wait; the others work on a
    // finished meeting with a transcript and notes.
    QString meetingID;
    if (QByteArrayView(c.name) == "transcription") {
      meetingID = chunkedMeeting(QStringLiteral("录音"), false, Stage::finishing).id;
      m_database->write([&](Transaction& tx) {
        tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ? WHERE id = ?"), speech,
                   meetingID);
      });
    } else {
      meetingID = QStringLiteral("M%1").arg(++made);
      m_database->write([&](Transaction& tx) {
        insertMeeting(tx, meetingID, QStringLiteral("周会"));
        insertRecordingAndChunk(tx, meetingID, meetingID + QStringLiteral("-C"));
        insertSegment(tx, meetingID + QStringLiteral("-S"), meetingID,
                      meetingID + QStringLiteral("-C"), 0,
                      QStringLiteral("财务给的上限比研发申请的少，采购分两步走。"));
        insertNoteVersion(tx, meetingID + QStringLiteral("-N"), meetingID,
                          QStringLiteral("## 结论\n\n采购分两步走。"), true);
      });
    }

    auto engine = makeEngine();
    const qsizetype asked = m_server.requests().size();
    const auto started = startTask(c.start(*engine, meetingID));
    ASSERT_TRUE(m_server.waitForRequests(asked + 1));
    // Such an idle connection, there every time rather than when the stop wins the race.
    runToEnd(c.service(*engine).call([url = m_server.url()] {
      HttpSession().manager().connectToHost(url.host(), static_cast<quint16>(url.port()));
    }));
    ASSERT_TRUE(eventually([&] { return m_server.openConnections() > m_server.heldRequests(); }, 10s))
        << "no idle connection in the service's pool";
    engine->stopWork();
    ASSERT_TRUE(m_server.waitForNoHeldRequests()) << "a request is still held";
    EXPECT_TRUE(eventually([&] { return started->ended; }, 10s));
    EXPECT_THROW(runToEnd(c.more(*engine, meetingID)), CancelledError);
    engine.reset();
  }
}

TEST_F(EngineEnvironmentTest, defaultLanguageModelConfiguration) {
  struct Row {
    QString id;
    bool isDefault;
    QString descriptorID = QStringLiteral("openai-chat-llm");
  };
  struct Case {
    const char* name;
    QList<Row> rows;  // in creation order
    std::optional<QString> expected;
  };
  const QList<Case> cases{
      {"nothing stored", {}, std::nullopt},
      {"none marked: the first", {{"A", false}, {"B", false}}, QStringLiteral("A")},
      {"the marked one", {{"A", false}, {"B", true}}, QStringLiteral("B")},
      {"two marked: the earlier", {{"A", false}, {"B", true}, {"C", true}}, QStringLiteral("B")},
      {"a marked unknown service loses",
       {{"A", true, QStringLiteral("no-such-service")}, {"B", false}},
       QStringLiteral("B")},
      {"only unknown services", {{"A", true, QStringLiteral("no-such-service")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseFolder folder;
    m_database = folder.open();
    for (const Row& row : c.rows)
      storeLLMConfig(row.id, row.isDefault, row.descriptorID);
    EXPECT_EQ(EngineEnvironment::defaultLLMConfigID(*m_database, *m_registry), c.expected);
  }
}

TEST_F(EngineEnvironmentTest, meetingVocabularyFromTheProjectLibrary) {
  const QString project = ProjectRecord::uncategorizedID();
  const auto meetingWith = [&](const char* id, bool useLibrary) {
    const MeetingRecord meeting = m_database->createMeeting(
        {.title = QString::fromUtf8(id), .providerConfigID = QStringLiteral("CONFIG"),
         .projectID = project, .useLibrary = useLibrary},
        instant());
    return meeting.id;
  };
  const QString usesLibrary = meetingWith("uses", true);
  const QString ownWords = meetingWith("own", false);
  const QString deleted = meetingWith("deleted", true);
  ASSERT_TRUE(m_database->markMeetingFinishing(deleted, instant(30)));
  (void)m_database->completeFinishedMeetings(instant(30));
  (void)m_database->deleteMeeting(deleted, instant(60), [](const QString&) {});

  // An empty library gives no vocabulary even to a meeting that uses it.
  EXPECT_EQ(EngineEnvironment::meetingVocabulary(*m_database, usesLibrary), std::nullopt);

  m_database->write([&](Transaction& tx) {
    insertRecord(tx, personRow(QStringLiteral("P1"), project, QStringLiteral("周立")));
  });
  const auto entries = [&](const QString& meetingID) {
    const auto hint = EngineEnvironment::meetingVocabulary(*m_database, meetingID);
    return hint ? hint->entries : QStringList{QStringLiteral("<none>")};
  };
  EXPECT_EQ(entries(usesLibrary), QStringList{QStringLiteral("周立")});
  EXPECT_EQ(entries(deleted), QStringList{QStringLiteral("周立")});
  EXPECT_EQ(entries(ownWords), QStringList{QStringLiteral("<none>")});
  EXPECT_EQ(entries(QStringLiteral("no-such-meeting")), QStringList{QStringLiteral("<none>")});
}

} // namespace
} // namespace tov
