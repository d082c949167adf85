// The connection tester with the catalog's own chat and speech clients against the loopback
// server: the request it sends, and the line each outcome gives.

#include "TovEngine/ConfigDraft.h"
#include "TovEngine/ConnectionTester.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "tests/TovEngine/QueueTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"

#include <QLocale>
#include <QtEndian>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;
using Reply = TestHttpServer::Reply;

const QString timeoutLine = QStringLiteral("❌ 等了 30 秒仍没有回应：服务可能正忙或在排队，请稍后再试");

// A chat model whose reply, however fast over loopback, is seen to take `lag` on `clock`.
class LaggingModel final : public LLMProvider {
public:
  LaggingModel(std::shared_ptr<LLMProvider> model, ManualClock& clock, std::chrono::milliseconds lag)
      : m_model(std::move(model)), m_clock(clock), m_lag(lag) {}
  LLMCapabilities capabilities() const override { return m_model->capabilities(); }
  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress, CancelToken cancel) override {
    LLMResponse response = co_await m_model->complete(std::move(request), std::move(onProgress), cancel);
    m_clock.advance(m_lag);
    co_return response;
  }

private:
  std::shared_ptr<LLMProvider> m_model;
  ManualClock& m_clock;
  std::chrono::milliseconds m_lag;
};

std::uint32_t field32(const QByteArray& wav, int offset) {
  return qFromLittleEndian<std::uint32_t>(wav.constData() + offset);
}
std::uint16_t field16(const QByteArray& wav, int offset) {
  return qFromLittleEndian<std::uint16_t>(wav.constData() + offset);
}

class ConnectionTesterTest : public ::testing::Test {
protected:
  std::shared_ptr<LLMProvider> chatModel() const {
    const ProviderDescriptor& descriptor = OpenAIChatLLM::descriptor();
    QMap<QString, QString> values = ConfigDraft::defaultValues(descriptor, &descriptor.presets.at(1));
    values.insert(QStringLiteral("endpoint"), m_server.url().toString());
    values.insert(QStringLiteral("apiKey"), QStringLiteral("sk-test"));
    return m_registry.makeLLMProvider(descriptor.id, values);
  }
  std::shared_ptr<ASRProvider> transcriber() const {
    return m_registry.makeASRProvider(
        QString::fromUtf16(OpenAICompatibleASR::descriptorID),
        {{QStringLiteral("endpoint"), m_server.url(QStringLiteral("/v1/audio/transcriptions")).toString()},
         {QStringLiteral("model"), QStringLiteral("whisper-1")},
         {QStringLiteral("apiKey"), QStringLiteral("sk-test")}});
  }
  // Starts `test`, lets it reach its request, then moves the clock past the 30 s limit.
  QString runPastTheLimit(QCoro::Task<QString> test) {
    auto running = startTask(std::move(test));
    processEventsUntil([&] { return m_server.requests().size() == 1 && m_clock.sleeperCount() == 1; });
    m_clock.advance(30s);
    return finishTask(running);
  }

  TestHttpServer m_server;
  ProviderRegistry m_registry{std::make_shared<HttpSession>(), nullptr};
  ManualClock m_clock;
};

// Any reply is success, with the elapsed seconds to one decimal and a full stop even where
// the locale writes a decimal comma; the request is the fixed short one with thinking off.
TEST_F(ConnectionTesterTest, ReplyGivesTheElapsedSeconds) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  m_server.enqueue(Reply::stream().delta(QStringLiteral("好的，没问题")).finish(QStringLiteral("stop")).done());

  const QString line = runToEnd(ConnectionTester::testLLM(
      std::make_shared<LaggingModel>(chatModel(), m_clock, 1260ms), 30s, m_clock));
  QLocale::setDefault(QLocale::c());

  EXPECT_EQ(line, QStringLiteral("✅ 连通正常（用时 1.3 秒）"));
  ASSERT_EQ(m_server.requests().size(), 1);
  const json::Json body = m_server.requests().at(0).json();
  EXPECT_EQ(body["messages"], json::Json::parse(R"([{"role":"system","content":"你是连通性测试助手"},
                                                    {"role":"user","content":"请只回复 OK"}])"));
  EXPECT_EQ(body["max_tokens"], 16);
  EXPECT_EQ(body["enable_thinking"], false);
}

// Reasoning tokens in the usage mean thinking was not switched off: the line says so.
TEST_F(ConnectionTesterTest, ReasoningTokensAddAWarning) {
  struct Case {
    const char* name;
    std::int64_t reasoning;
    QString expected;
  };
  const QList<Case> cases{
      {"none", 0, QStringLiteral("✅ 连通正常（用时 0.0 秒）")},
      {"one", 1,
       QStringLiteral("✅ 连通正常（用时 0.0 秒）；注意：返回了 1 个思考 token，关闭思考可能未生效，"
                      "请检查「关闭思考的参数写法」")},
      {"some", 37,
       QStringLiteral("✅ 连通正常（用时 0.0 秒）；注意：返回了 37 个思考 token，关闭思考可能未生效，"
                      "请检查「关闭思考的参数写法」")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.enqueue(Reply::stream()
                         .delta(QStringLiteral("OK"))
                         .finish(QStringLiteral("stop"))
                         .data({{"choices", json::Json::array()},
                                {"usage",
                                 {{"prompt_tokens", 20},
                                  {"completion_tokens", 40},
                                  {"total_tokens", 60},
                                  {"completion_tokens_details", {{"reasoning_tokens", c.reasoning}}}}}})
                         .done());
    EXPECT_EQ(runToEnd(ConnectionTester::testLLM(chatModel(), 30s, m_clock)), c.expected);
  }
}

// A refusal gives its line at once, without waiting for the limit (the clock never moves).
TEST_F(ConnectionTesterTest, ServiceFailuresGiveTheirLinesAtOnce) {
  struct Case {
    const char* name;
    int status;
    QString expected;
  };
  const QList<Case> cases{
      {"bad key", 401, QStringLiteral("❌ 验证未通过，请检查 API Key")},
      {"unknown model", 404, QStringLiteral("❌ 请求被拒绝，请检查服务地址与模型：")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.enqueue(Reply::error(c.status, QStringLiteral("no such thing")));
    const QString line = runToEnd(ConnectionTester::testLLM(chatModel(), 30s, m_clock));
    EXPECT_TRUE(line.startsWith(c.expected)) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("sk-test")));
  }
}

// A service that never answers: after 30 s the request is dropped and the line names them.
TEST_F(ConnectionTesterTest, SilentChatServiceTimesOutAfterTheLimit) {
  m_server.enqueue(Reply::stream().holdOpen());
  EXPECT_EQ(runPastTheLimit(ConnectionTester::testLLM(chatModel(), 30s, m_clock)), timeoutLine);
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
}

// The speech test uploads one second of silence in the service's preferred format (16 kHz
// mono 16-bit: 32,044 bytes); an empty transcript is still success.
TEST_F(ConnectionTesterTest, SpeechTestUploadsOneSecondOfSilence) {
  m_server.enqueue(Reply::transcription(QString()));

  EXPECT_EQ(runToEnd(ConnectionTester::testASR(transcriber(), 30s, m_clock)), QStringLiteral("✅ 连通正常"));

  ASSERT_EQ(m_server.requests().size(), 1);
  const auto parts = m_server.requests().at(0).parts();
  const auto file = std::find_if(parts.cbegin(), parts.cend(), [](const auto& p) { return p.name == "file"; });
  ASSERT_NE(file, parts.cend());
  EXPECT_EQ(file->fileName, "connection-test.wav");
  EXPECT_EQ(file->data.size(), 32'044);
  EXPECT_EQ(file->data, silentWav(1.0));
}

// Mended: the speech test had no limit, so a service that never answered kept the form busy
// for as long as the upload's own time-out; it now gives up after the same 30 s.
TEST_F(ConnectionTesterTest, SilentSpeechServiceTimesOutAfterTheLimit) {
  m_server.enqueue(Reply::stream().holdOpen());
  EXPECT_EQ(runPastTheLimit(ConnectionTester::testASR(transcriber(), 30s, m_clock)), timeoutLine);
  EXPECT_TRUE(m_server.waitForNoOpenConnections());
}

TEST(ConnectionTesterText, FailureLineByCase) {
  struct Case {
    const char* name;
    ProviderError error;
    QString expected;
  };
  const QString message = QStringLiteral("服务说明");
  const QList<Case> cases{
      {"authentication", ProviderError::authentication(message), QStringLiteral("❌ 验证未通过，请检查 API Key")},
      {"quota", ProviderError::quotaExceeded(message), QStringLiteral("❌ 服务暂时无法使用，请稍后再试")},
      {"rate limit", ProviderError::rateLimited(std::chrono::seconds(20), message),
       QStringLiteral("❌ 请求过于频繁，请稍后再试：服务说明")},
      {"transient", ProviderError::transient(message), QStringLiteral("❌ 网络或服务暂时不可用：服务说明")},
      {"invalid input", ProviderError::invalidInput(message),
       QStringLiteral("❌ 请求被拒绝，请检查服务地址与模型：服务说明")},
      {"permanent", ProviderError::permanent(message), QStringLiteral("❌ 请求被拒绝，请检查服务地址与模型：服务说明")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConnectionTester::failureText(c.error), c.expected);
  }
}

TEST(ConnectionTesterText, SilentWavHeader) {
  struct Case {
    const char* name;
    int channels;
    double sampleRate;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
  };
  const QList<Case> cases{
      {"speech", 1, 16'000, 32'000, 2},
      {"stereo", 2, 44'100, 176'400, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray wav = ConnectionTester::silentWAV(c.channels, 16, 1.0, c.sampleRate);
    ASSERT_EQ(wav.size(), 44 + qsizetype(c.byteRate));
    EXPECT_EQ(wav.first(4), "RIFF");
    EXPECT_EQ(field32(wav, 4), c.byteRate + 36);
    EXPECT_EQ(wav.sliced(8, 8), "WAVEfmt ");
    EXPECT_EQ(field32(wav, 16), 16u);
    EXPECT_EQ(field16(wav, 20), 1u);
    EXPECT_EQ(field16(wav, 22), c.channels);
    EXPECT_EQ(field32(wav, 24), std::uint32_t(c.sampleRate));
    EXPECT_EQ(field32(wav, 28), c.byteRate);
    EXPECT_EQ(field16(wav, 32), c.blockAlign);
    EXPECT_EQ(field16(wav, 34), 16u);
    EXPECT_EQ(wav.sliced(36, 4), "data");
    EXPECT_EQ(field32(wav, 40), c.byteRate);
    EXPECT_EQ(wav.sliced(44), QByteArray(qsizetype(c.byteRate), '\0'));
  }
  EXPECT_TRUE(ConnectionTester::silentWAV(70'000, 16, 1.0, 16'000).isEmpty());
}

} // namespace
} // namespace tov
