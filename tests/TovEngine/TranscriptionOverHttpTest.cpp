#include "PrivateSessionBus.h"
#include "QueueTestSupport.h"

#include "TovEngine/ProviderResolver.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>

// The queue with the resolver, the built-in catalog's multipart speech client, the real
// Secret Service for the key, and a loopback HTTP server standing in for the service.

using namespace tov;
using namespace tov::test;
using namespace std::chrono_literals;
using Reply = TestHttpServer::Reply;

namespace {

const QString apiKey = QStringLiteral("sk-queue-secret");
const QString keyringService = QStringLiteral("local.colloquay.Colloquay.providers");

// A queue resolving through the real resolver, which reads the configuration's key from
// `credentials`; the configuration is saved through `saving` (the same store when none).
class HttpQueue {
public:
  explicit HttpQueue(std::shared_ptr<CredentialStore> credentials,
                     std::shared_ptr<CredentialStore> saving = {})
      : m_credentials(std::move(credentials)),
        rig([this](const QString& configID) { return resolver->resolveTranscriber(configID); }) {
    resolver = std::make_shared<ProviderResolver>(rig.database, registry, m_credentials);
    configID = rig.database
                   ->saveProviderConfig(
                       std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt,
                       QStringLiteral("本地转写"),
                       {{QStringLiteral("endpoint"),
                         server.url(QStringLiteral("/v1/audio/transcriptions")).toString()},
                        {QStringLiteral("model"), QStringLiteral("whisper-1")},
                        {QStringLiteral("apiKey"), apiKey}},
                       true, saving ? *saving : *m_credentials, instant())
                   .id;
  }

  // A meeting of this configuration with `chunks` chunk files on the microphone track.
  StartedMeeting meeting(int chunks) {
    const StartedMeeting started = rig.meetingWithChunks(chunks);
    rig.database->write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ? WHERE id = ?"), configID,
                 started.id());
    });
    return started;
  }

  TestHttpServer server;
  std::shared_ptr<ProviderRegistry> registry =
      std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr);

private:
  std::shared_ptr<CredentialStore> m_credentials;

public:
  std::shared_ptr<ProviderResolver> resolver;  // made before the queue first runs
  QueueRig rig;
  QString configID;
};

class TranscriptionOverHttp : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_SERVICE(Service::secretService); }
  std::shared_ptr<CredentialStore> keyring =
      std::make_shared<KeychainCredentialStore>(keyringService);
};

// A finishing meeting's six chunk WAVs go to the service with the key from the keyring and
// become six segments; the meeting is completed.
TEST_F(TranscriptionOverHttp, SixChunksOfAFinishingMeetingBecomeSixSegments) {
  HttpQueue queue(keyring);
  const StartedMeeting started = queue.meeting(6);
  ASSERT_TRUE(queue.rig.database->markMeetingFinishing(started.id(), instant(200)));
  QStringList texts;
  for (int i = 1; i <= 6; ++i) {
    texts << QStringLiteral("第%1段").arg(i);
    queue.server.enqueue(Reply::transcription(texts.back()));
  }

  queue.rig.kick();

  QStringList stored;
  for (const QString& row : queue.rig.segments(started.id()))
    stored << row.section(u'|', 3, 3);
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, texts);
  EXPECT_EQ(queue.rig.meeting(started.id()).status, MeetingStatus::completed);
  EXPECT_EQ(queue.rig.completed(), (QList<QStringList>{{started.id()}}));

  const auto requests = queue.server.requests();
  ASSERT_EQ(requests.size(), 6);
  QStringList files;
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + apiKey.toUtf8());
    for (const TestHttpServer::Part& part : request.parts())
      if (part.name == "file") {
        files << QString::fromUtf8(part.fileName.value_or(QByteArray()));
        EXPECT_EQ(part.data, silentWav(0.5));
      }
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (QStringList{"mic-0.wav", "mic-1.wav", "mic-2.wav", "mic-3.wav", "mic-4.wav",
                                "mic-5.wav"}));
}

// 401: the queue pauses with the service's reason, the chunk stays pending, and nothing
// more is sent until the user resumes.
TEST_F(TranscriptionOverHttp, UnauthorizedPausesTheQueueAndKeepsTheChunkPending) {
  HttpQueue queue(keyring);
  queue.meeting(1);
  queue.server.enqueue(Reply::error(401, QStringLiteral("invalid api key")));

  queue.rig.kick();
  queue.rig.wallClock.advance(1h);
  queue.rig.kick();

  const AudioChunkRecord chunk = queue.rig.chunk(queue.rig.chunkIDs[0]);
  EXPECT_EQ(chunk.status, ChunkStatus::pending);
  EXPECT_EQ(chunk.lastErrorCategory, ProviderErrorCategory::authentication);
  EXPECT_EQ(queue.rig.status().pausedReason, QStringLiteral("HTTP 401：invalid api key"));
  EXPECT_EQ(queue.server.requests().size(), 1);
}

// 429 with Retry-After 30 holds the queue for 30 s of the (injected) wall clock.
TEST_F(TranscriptionOverHttp, TooManyRequestsWithRetryAfterHoldsTheQueue) {
  HttpQueue queue(keyring);
  queue.meeting(1);
  queue.server.enqueue(Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "30"));

  queue.rig.kick();
  const QDateTime failedAt = queue.rig.wallClock.now();
  EXPECT_EQ(queue.rig.status().retryNotBefore, failedAt.addSecs(30));
  EXPECT_EQ(queue.rig.chunk(queue.rig.chunkIDs[0]).status, ChunkStatus::pending);

  queue.rig.wallClock.advance(29s);
  queue.rig.kick();
  EXPECT_EQ(queue.server.requests().size(), 1);

  queue.server.enqueue(Reply::transcription(QStringLiteral("好了")));
  queue.rig.wallClock.advance(1s);
  queue.rig.kick();
  EXPECT_EQ(queue.server.requests().size(), 2);
  EXPECT_EQ(queue.rig.chunk(queue.rig.chunkIDs[0]).status, ChunkStatus::done);
}

// Three passes failing with server errors open the breaker for 300 s.
TEST_F(TranscriptionOverHttp, ThreeFailingPassesOpenTheBreakerFor300Seconds) {
  HttpQueue queue(keyring);
  queue.meeting(1);
  for (int i = 0; i < 3; ++i)
    queue.server.enqueue(Reply::error(503, QStringLiteral("overloaded")));

  for (int pass = 0; pass < 3; ++pass)
    queue.rig.kick();
  const QDateTime openedAt = queue.rig.wallClock.now();
  EXPECT_EQ(queue.rig.status().retryNotBefore, openedAt.addSecs(300));

  queue.rig.wallClock.advance(299s);
  queue.rig.kick();
  EXPECT_EQ(queue.server.requests().size(), 3);
  EXPECT_EQ(queue.rig.chunk(queue.rig.chunkIDs[0]).attempts, 3);
}

// The server never sees more than two requests at once, however long it takes to answer.
TEST_F(TranscriptionOverHttp, NeverMoreThanTwoRequestsInFlight) {
  HttpQueue queue(keyring);
  const StartedMeeting started = queue.meeting(7);
  for (int i = 0; i < 7; ++i)
    queue.server.enqueue(Reply::stream()
                             .header("Content-Type", "application/json")
                             .pause(100ms)
                             .raw(R"({"text":"慢慢说"})"));

  queue.rig.kick();

  EXPECT_EQ(queue.rig.segments(started.id()).size(), 7);
  EXPECT_EQ(queue.server.mostRequestsInFlight(), 2);
}

// A chunk row that leads out of its meeting's folder is failed and its file never sent.
TEST_F(TranscriptionOverHttp, ChunkOutsideItsFolderIsFailedAndNeverSent) {
  HttpQueue queue(keyring);
  const StartedMeeting started = queue.meeting(1);
  QFile secret(queue.rig.folder.path() + QStringLiteral("/colloquay.secret"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("not audio");
  secret.close();
  queue.rig.database->write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET relativePath = ? WHERE meetingID = ?"),
               QStringLiteral("meetings/%1/../../colloquay.secret").arg(started.id()), started.id());
  });

  queue.rig.kick();

  const AudioChunkRecord chunk = queue.rig.chunk(queue.rig.chunkIDs[0]);
  EXPECT_EQ(chunk.status, ChunkStatus::failed);
  EXPECT_EQ(chunk.lastErrorMessage, QStringLiteral("片段音频文件不在所属会议的文件夹内，已拒绝读取"));
  EXPECT_TRUE(queue.server.requests().isEmpty());
}

// Run in a child process whose session bus had a keyring daemon that was then stopped (see
// below): the key cannot be read, so the queue pauses and says that the keyring is gone.
TEST(TranscriptionWithoutKeyring, DISABLED_QueuePausesWithTheKeyringText) {
  // Saved where it can be: the keyring is gone already.
  HttpQueue queue(std::make_shared<KeychainCredentialStore>(keyringService),
                  std::make_shared<InMemoryCredentialStore>());
  queue.meeting(1);

  queue.rig.kick();

  EXPECT_EQ(queue.rig.status().pausedReason,
            QStringLiteral("系统钥匙串不可用，无法读取已保存的 API Key：请确认 Secret Service（例如 "
                           "gnome-keyring）正在运行"));
  EXPECT_EQ(queue.rig.chunk(queue.rig.chunkIDs[0]).status, ChunkStatus::pending);
  EXPECT_TRUE(queue.server.requests().isEmpty());
}

TEST(TranscriptionWithoutKeyring, QueuePausesWithTheKeyringTextOnceTheDaemonStopped) {
  PrivateSessionBus session;
  ASSERT_TRUE(session.isRunning());
  ASSERT_TRUE(session.startKeyring());
  session.stopKeyring();
  ASSERT_FALSE(session.secretServiceAnswers());
  expectChildTestPasses(QStringLiteral("TranscriptionWithoutKeyring.DISABLED_*"),
                        session.environment());
}

} // namespace
