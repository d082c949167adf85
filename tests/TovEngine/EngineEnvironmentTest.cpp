// The engine as the application builds it, over a database file, a data folder, the
// chat-completion client against the loopback server and a scripted speech service: what a
// finished transcription sets off, and the default configuration the runners fall back on.

#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "tests/TovEngine/QueueTestSupport.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// A reply that serves as a note (more than 50 characters) and, by its first line, as a title.
const QString modelReply = QStringLiteral(
    "预算评审会议\n\n财务给的上限比研发申请的少，差额主要来自两台服务器。采购分两步走，本季度先买一台，"
    "另一台放到下个季度。数据出境要走法务审批，至少需要六周。");

class EngineEnvironmentTest : public ::testing::Test {
protected:
  EngineEnvironment::Resolution resolution() {
    return {.resolveLLM = [this](const QString&) -> ResolvedModel {
              return {loopbackModel(m_server.url(), m_session, m_limits), QStringLiteral("test-model")};
            },
            .resolveTranscriber = [this](const QString&) -> std::shared_ptr<ASRProvider> {
              return m_transcriber;
            }};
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
  std::shared_ptr<const ProviderRegistry> m_registry =
      std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);
  TestHttpServer m_server;
  std::shared_ptr<HttpSession> m_session = std::make_shared<HttpSession>();
  LLMOutputLimitMemory m_limits;
  std::shared_ptr<ScriptedTranscriber> m_transcriber = std::make_shared<ScriptedTranscriber>();
};

TEST_F(EngineEnvironmentTest, finishedTranscriptionLeadsToNotesTitleAndPurgedChunks) {
  storeLLMConfig(QStringLiteral("LLM"), true);
  for (int i = 0; i < 40; ++i)
    m_server.enqueue(streamedReply(modelReply));

  const StartedMeeting meeting = startMeeting(*m_database, instant(), CaptureMode::micOnly,
                                              QStringLiteral("会议 2025-03-07 09:05"));
  QStringList chunkFiles;
  for (int index = 0; index < 3; ++index) {
    const AudioChunkRecord chunk = addChunk(*m_database, meeting, index, 30.0 * index);
    writeChunkFile(m_folder.path(), chunk, 0.5);
    chunkFiles << QDir(m_folder.path()).filePath(chunk.relativePath);
  }
  ASSERT_TRUE(m_database->markMeetingFinishing(meeting.id(), instant(90)));

  auto engine = std::make_unique<EngineEnvironment>(m_database, m_folder.path(), m_registry,
                                                    resolution(), false);
  runToEnd(engine->queue().kick());

  const auto currentNote = [&]() -> std::optional<NoteVersionRecord> {
    for (const NoteVersionRecord& version : m_database->fetchNoteVersions(meeting.id()))
      if (version.isCurrent)
        return version;
    return std::nullopt;
  };
  const auto purged = [&] {
    return std::none_of(chunkFiles.begin(), chunkFiles.end(),
                        [](const QString& path) { return QFile::exists(path); });
  };
  processEventsUntil([&] {
    return currentNote() && m_database->fetchMeeting(meeting.id())->title == u"预算评审会议" &&
           purged();
  });
  const MeetingRecord stored = *m_database->fetchMeeting(meeting.id());
  EXPECT_EQ(stored.status, MeetingStatus::completed);
  EXPECT_EQ(stored.titleSource, MeetingTitleSource::generated);
  EXPECT_TRUE(currentNote()->body.contains(QStringLiteral("财务给的上限")));
  engine.reset();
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
