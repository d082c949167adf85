#include "ProvidersTestSupport.h"

#include "TovCore/Support/MonotonicClock.h"
#include "TovProviders/Chat/ChatStreamReader.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"
#include "TovProviders/Http/HttpExchange.h"
#include "TovProviders/Http/HttpSession.h"
#include "support/AsyncTestSupport.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>

#include <chrono>

namespace tov {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Reply = TestHttpServer::Reply;

const QString apiKey = QStringLiteral("sk-test-0123456789");

LLMRequest chatRequest(std::optional<std::int64_t> limit = std::nullopt) {
  return LLMRequest{{LLMMessage::system(QStringLiteral("你是会议助手")),
                     LLMMessage::user(QStringLiteral("总结一下"))},
                    limit,
                    ThinkingMode::providerDefault};
}

class ChatClient : public ::testing::Test {
protected:
  OpenAIChatLLMProvider client(std::optional<std::int64_t> configuredLimit = std::nullopt,
                               std::optional<QString> key = apiKey,
                               const QUrl& endpoint = {}) {
    OpenAIChatLLMProvider::Settings settings;
    settings.endpoint = endpoint.isEmpty() ? server.url() : endpoint;
    settings.model = QStringLiteral("test-model");
    settings.apiKey = key;
    settings.capabilities.maxOutputTokens = configuredLimit;
    return OpenAIChatLLMProvider(settings, session, limits, clock);
  }

  LLMResponse complete(OpenAIChatLLMProvider provider, LLMRequest request = chatRequest(),
                       LLMProgress onProgress = {}, CancelToken cancel = {}) {
    return test::runToEnd(provider.complete(std::move(request), std::move(onProgress), cancel));
  }

  std::optional<ProviderError> failure(OpenAIChatLLMProvider provider,
                                       LLMRequest request = chatRequest(),
                                       LLMProgress onProgress = {}) {
    return test::providerErrorOf([&] { complete(provider, request, onProgress); });
  }

  std::optional<std::int64_t> sentLimit(qsizetype request) const {
    const json::Json body = server.requests().at(request).json();
    if (!body.contains("max_tokens"))
      return std::nullopt;
    return body["max_tokens"].get<std::int64_t>();
  }

  TestHttpServer server;
  LLMOutputLimitMemory limits;
  std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
  const MonotonicClock& clock = MonotonicClock::steady();
};

// The request carries the model, the messages in order, the stream switch and the key.
TEST_F(ChatClient, StreamsAReplyWithRisingProgressAndItsUsage) {
  server.enqueue(Reply::stream()
                     .line(": keep-alive comment")
                     .reasoning(QStringLiteral("先想一想"))
                     .delta(QStringLiteral("会议"))
                     .pause(20ms)
                     .delta(QStringLiteral("决定👍🏽"))
                     .line("event: message")
                     .line("not a server-sent line at all")
                     .finish(QStringLiteral("stop"))
                     .usage(120, 9)
                     .done());
  QList<std::int64_t> progress;
  const LLMResponse response =
      complete(client(), chatRequest(), [&](std::int64_t n) { progress.append(n); });

  EXPECT_EQ(response.text, QStringLiteral("会议决定👍🏽"));
  EXPECT_EQ(response.finishReason, FinishReason::stop());
  EXPECT_EQ(response.usage, (LLMUsage{120, 9, 0, 129}));
  EXPECT_EQ(progress, (QList<std::int64_t>{2, 5}));

  ASSERT_EQ(server.requests().size(), 1);
  const TestHttpServer::Request request = server.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_TRUE(test::carriesBearerKey(request, apiKey)) << "the Authorization header is not the bearer key";
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.json(), json::Json::parse(R"({
    "model": "test-model",
    "messages": [{"role": "system", "content": "你是会议助手"}, {"role": "user", "content": "总结一下"}],
    "stream": true, "stream_options": {"include_usage": true}})"));
}

// Lines split across reads, CRLF line ends, a last line without a terminator, and pieces
// that extend the previous character (a skin tone, the second half of a flag).
TEST_F(ChatClient, ReadsLinesSplitAcrossReadsAndCountsCharactersAcrossPieces) {
  server.enqueue(Reply::stream()
                     .raw("data: {\"choices\":[{\"delta\":{\"content\":\"\xF0\x9F\x91")
                     .pause(30ms)
                     .raw("\x8D\"}}]}\r\n\r\n")
                     .delta(QStringLiteral("🏽"))
                     .delta(QStringLiteral("🇨"))
                     .pause(10ms)
                     .delta(QStringLiteral("🇳é"))
                     .raw("data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}"));
  QList<std::int64_t> progress;
  const LLMResponse response =
      complete(client(), chatRequest(), [&](std::int64_t n) { progress.append(n); });
  EXPECT_EQ(response.text, QStringLiteral("👍🏽🇨🇳é"));
  EXPECT_EQ(response.finishReason, FinishReason::length());
  EXPECT_EQ(progress, (QList<std::int64_t>{1, 1, 2, 3}));
}

TEST_F(ChatClient, AcceptsAWholeJsonReply) {
  server.enqueue(Reply::chatCompletion(QStringLiteral("整段回复"), QStringLiteral("length"))
                     .header("Content-Type", "Application/JSON; charset=utf-8"));
  QList<std::int64_t> progress;
  const LLMResponse response =
      complete(client(), chatRequest(), [&](std::int64_t n) { progress.append(n); });
  EXPECT_EQ(response, (LLMResponse{QStringLiteral("整段回复"), FinishReason::length(),
                                   LLMUsage{11, 7, 0, 18}}));
  EXPECT_EQ(progress, (QList<std::int64_t>{4}));
}

TEST_F(ChatClient, AWholeReplyWithoutChoicesIsUnreadable) {
  server.enqueue(Reply::json(json::Json{{"id", "x"}}));
  EXPECT_EQ(failure(client()), ProviderError::permanent(QStringLiteral("响应格式无法解析")));
}

// The most of a connection's bytes the two kernels hold between a sender and a reader that
// has stopped reading: the largest the reader's receive buffer and the sender's send buffer
// grow to.
qsizetype kernelBuffering() {
  qsizetype most = 0;
  for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
    QFile limits(QString::fromLatin1(path));
    EXPECT_TRUE(limits.open(QIODevice::ReadOnly)) << path;
    most += limits.readAll().simplified().split(' ').value(2).toLongLong();
  }
  return most;
}

// A whole reply over the cap says so, and the client leaves without holding it: at once when
// the length is announced, as soon as the bytes pass the cap when it is not. Past the cap,
// only the client's read buffer (1 MiB) and what the kernels buffer may have been sent; a
// busy machine lets both kernels' buffers fill before the client gets to leave.
TEST_F(ChatClient, AWholeReplyOverTheCapIsTooLarge) {
  const qsizetype mostSent = 50'000'000 + 1024 * 1024 + kernelBuffering();
  const qsizetype flood = mostSent + 20'000'000;
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"unannounced",
       Reply::stream().closeDelimited().header("Content-Type", "application/json").flood(flood)},
      {"announced", Reply::stream()
                        .closeDelimited()
                        .header("Content-Type", "application/json")
                        .header("Content-Length", "60000000")
                        .raw(R"({"choices":[)")
                        .holdOpen()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 sentBefore = server.bytesSent();
    server.enqueue(c.reply);
    EXPECT_EQ(failure(client()),
              ProviderError::permanent(QStringLiteral("响应过大（超过 50 MB），无法读取")));
    EXPECT_TRUE(server.waitForNoOpenConnections(10s));
    EXPECT_LT(server.bytesSent() - sentBefore, mostSent) << "the client read on";
  }
}

// A 400 naming 8192 after 16384 was sent: one retry with 8192, and the next call sends
// 8192 from the start.
TEST_F(ChatClient, LearnsTheOutputLimitFromARejectionAndRetriesOnce) {
  server.enqueue(Reply::error(
      400, QStringLiteral("Invalid max_tokens value, the valid range of max_tokens is [1, 8192] "
                          "(request id 20260401123456)")));
  server.enqueue(Reply::stream().delta(QStringLiteral("好")).finish(QStringLiteral("stop")).done());
  server.enqueue(Reply::stream().delta(QStringLiteral("再")).done());

  EXPECT_EQ(complete(client(16384)).text, QStringLiteral("好"));
  EXPECT_EQ(complete(client(16384)).text, QStringLiteral("再"));

  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_EQ(sentLimit(0), 16384);
  EXPECT_EQ(sentLimit(1), 8192);
  EXPECT_EQ(sentLimit(2), 8192);
  EXPECT_EQ(limits.limit(LLMOutputLimitMemory::key(server.url(), QStringLiteral("TEST-MODEL"))), 8192);
}

TEST_F(ChatClient, ASecondRejectionOfTheLimitEndsTheCall) {
  server.enqueue(Reply::error(400, QStringLiteral("max_tokens must be less than or equal to 8192")));
  server.enqueue(Reply::error(400, QStringLiteral("max_tokens must be less than or equal to 4096")));
  EXPECT_EQ(failure(client(16384)),
            ProviderError::invalidInput(
                QStringLiteral("服务拒绝了输出上限参数，请在设置中填写更小的「输出上限」")));
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_EQ(limits.limit(LLMOutputLimitMemory::key(server.url(), QStringLiteral("test-model"))), 8192);
}

TEST_F(ChatClient, ARejectionNamingALimitIsNotRetriedWhenNoLimitWasSent) {
  server.enqueue(Reply::error(400, QStringLiteral("max_tokens must be less than or equal to 8192")));
  EXPECT_EQ(failure(client()),
            ProviderError::invalidInput(
                QStringLiteral("HTTP 400：max_tokens must be less than or equal to 8192")));
  EXPECT_EQ(server.requests().size(), 1);
}

// The smallest of the request's, the configured and the learnt limit is sent.
TEST_F(ChatClient, SendsTheSmallestKnownLimit) {
  const QString key = LLMOutputLimitMemory::key(server.url(), QStringLiteral("test-model"));
  limits.record(8192, key);
  for (int i = 0; i < 3; ++i)
    server.enqueue(Reply::stream().done());
  (void)complete(client(), chatRequest(4000));
  (void)complete(client(16000));
  LLMOutputLimitMemory fresh;
  (void)complete(OpenAIChatLLMProvider({server.url(), QStringLiteral("test-model")}, session, fresh, clock));
  EXPECT_EQ(sentLimit(0), 4000);
  EXPECT_EQ(sentLimit(1), 8192);
  EXPECT_EQ(sentLimit(2), std::nullopt);
  EXPECT_FALSE(server.requests().at(2).json().contains("max_completion_tokens"));
}

// Each HTTP failure over the wire, with the service's message and the key masked in it.
TEST_F(ChatClient, TurnsHttpFailuresIntoTheirErrors) {
  struct Case {
    const char* name;
    Reply reply;
    ProviderError expected;
  };
  const QString leaked = QStringLiteral("bad key ") + apiKey;
  const Case cases[] = {
      {"429 with Retry-After", Reply::error(429, QStringLiteral("slow down")).header("Retry-After", "30"),
       ProviderError::rateLimited(30s, QStringLiteral("HTTP 429：slow down"))},
      {"429 per-minute quota",
       Reply::error(429, QStringLiteral("Quota exceeded for requests per minute")).header("Retry-After", "2"),
       ProviderError::rateLimited(2s, QStringLiteral("HTTP 429：Quota exceeded for requests per minute"))},
      {"401 with the key in it", Reply::error(401, leaked),
       ProviderError::authentication(QStringLiteral("HTTP 401：bad key ***"))},
      {"403", Reply::error(403, QStringLiteral("forbidden")),
       ProviderError::authentication(QStringLiteral("HTTP 403：forbidden"))},
      {"403 balance", Reply::error(403, QStringLiteral("insufficient funds")),
       ProviderError::quotaExceeded(QStringLiteral("HTTP 403：insufficient funds"))},
      {"404", Reply::whole(404, "no such path").header("Content-Type", "text/plain"),
       ProviderError::permanent(QStringLiteral("HTTP 404：no such path（服务地址不存在，请检查设置）"))},
      {"500 empty", Reply::whole(500, "  \n"),
       ProviderError::transient(QStringLiteral("HTTP 500：（无响应内容）"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(c.reply);
    EXPECT_EQ(failure(client()), c.expected);
  }
}

TEST_F(ChatClient, AnErrorInsideTheStreamFailsWithTheKeyMasked) {
  server.enqueue(Reply::stream()
                     .delta(QStringLiteral("部分"))
                     .streamError(QStringLiteral("upstream rejected key ") + apiKey));
  EXPECT_EQ(failure(client()), ProviderError::transient(QStringLiteral(
                                   "服务在输出过程中报错：upstream rejected key ***")));
}

// A service that hangs up mid-reply, with and without chunked encoding; a finish reason
// before the hang-up is a complete reply.
TEST_F(ChatClient, AStreamThatStopsMidReplyIsIncomplete) {
  server.enqueue(Reply::stream().delta(QStringLiteral("一半")).cut());
  EXPECT_EQ(failure(client()), ProviderError::transient(QStringLiteral("连接中断，输出不完整")));

  server.enqueue(Reply::stream().closeDelimited().delta(QStringLiteral("一半")).cut());
  EXPECT_EQ(failure(client()), ProviderError::transient(QStringLiteral("连接中断，输出不完整")));

  server.enqueue(Reply::stream().delta(QStringLiteral("完整")).finish(QStringLiteral("stop")).cut());
  EXPECT_EQ(complete(client()).text, QStringLiteral("完整"));
}

// The limits run on the injected monotonic clock: time is moved on as the first piece arrives.
TEST_F(ChatClient, TheIdleAndTotalLimitsRunOnTheMonotonicClock) {
  struct Case {
    const char* name;
    std::chrono::seconds step;
    Reply reply;
    std::optional<ProviderError> expected;
  };
  const ProviderError idle = ProviderError::transient(
      QStringLiteral("服务长时间没有返回内容（可能在排队），请稍后重试"));
  const ProviderError total = ProviderError::transient(QStringLiteral("输出超过 30 分钟仍未结束"));
  const Case cases[] = {
      {"comments only after 121 s", 121s,
       Reply::stream().delta(QStringLiteral("a")).line(": ping").finish(QStringLiteral("stop")).done(), idle},
      {"reasoning data keeps it alive", 300s,
       Reply::stream().delta(QStringLiteral("a")).reasoning(QStringLiteral("想")).line(": ping").done(),
       std::nullopt},
      {"past 30 minutes", 1801s,
       Reply::stream().delta(QStringLiteral("a")).delta(QStringLiteral("b")).done(), total},
      // Pieces that end no line are checked as they come; the connection stays open, so
      // only the check ends the call.
      {"bytes without a line break after 121 s", 121s,
       Reply::stream().delta(QStringLiteral("a")).pause(20ms).raw(": pi").holdOpen(), idle},
      {"blank lines only after 121 s", 121s,
       Reply::stream().delta(QStringLiteral("a")).pause(20ms).raw("\n\n").holdOpen(), idle},
      {"a data line arriving slowly", 121s,
       Reply::stream().delta(QStringLiteral("a")).pause(20ms).raw("data: {\"choices\"")
           .pause(20ms).raw(":[]}\n\n").done(),
       std::nullopt},
      {"a data line still unfinished at 30 minutes", 1801s,
       Reply::stream().delta(QStringLiteral("a")).pause(20ms).raw("data: {").holdOpen(), total},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock manual;
    server.enqueue(c.reply);
    OpenAIChatLLMProvider provider({server.url(), QStringLiteral("test-model")}, session, limits, manual);
    bool moved = false;
    const LLMProgress moveOnce = [&](std::int64_t) {
      if (!std::exchange(moved, true))
        manual.advance(c.step);
    };
    if (c.expected)
      EXPECT_EQ(failure(provider, chatRequest(), moveOnce), c.expected);
    else
      EXPECT_EQ(complete(provider, chatRequest(), moveOnce).text, QStringLiteral("a"));
  }
}

// A body without line breaks: the client gives up once the line passes its cap, long before
// the server could send it all.
TEST_F(ChatClient, ALineWithoutEndFailsOnceItPassesTheCap) {
  constexpr qsizetype flood = 64 * 1024 * 1024;
  server.enqueue(Reply::stream().delta(QStringLiteral("开头")).flood(flood).done());
  EXPECT_EQ(failure(client()), ProviderError::permanent(QStringLiteral("响应格式无法解析")));
  EXPECT_TRUE(server.waitForNoOpenConnections(10s));
  EXPECT_LT(server.bytesSent(), flood / 2) << "the client read on instead of leaving";
}

// A caller whose thread is held up right after sending, as on a busy machine, still holds the
// body back to what it reads: the network thread does not read on while the head waits to be
// seen.
TEST_F(ChatClient, ABusyCallerHoldsTheBodyBackFromItsFirstByte) {
  constexpr qsizetype flood = 64 * 1024 * 1024;
  server.enqueue(Reply::stream().flood(flood).done());
  {
    HttpExchange exchange(*session, CancelToken());
    const auto sent = test::startTask(exchange.send(
        {.url = server.url(), .headers = {{"Content-Type", "application/json"}}, .body = "{}"}));
    test::processEventsUntil([&] { return server.requests().size() == 1; });
    QThread::msleep(500);
    test::finishTask(sent);
    EXPECT_EQ(exchange.status(), 200);
  }
  EXPECT_TRUE(server.waitForNoOpenConnections(10s));
  EXPECT_LT(server.bytesSent(), flood / 2) << "the network thread read on for a busy caller";
}

// What the reader holds of an unended line: at most the cap and the piece that passed it.
TEST(ChatStreamReaderBuffer, KeepsAnUnendedLineUnderItsCap) {
  ChatStreamReader reader(MonotonicClock::steady(), std::nullopt, {});
  const QByteArray piece(64 * 1024, 'x');
  qsizetype fed = 0;
  const auto error = test::providerErrorOf([&] {
    while (fed < 64 * 1024 * 1024) {
      fed += piece.size();
      reader.consume(piece);
    }
  });
  EXPECT_EQ(error, ProviderError::permanent(QStringLiteral("响应格式无法解析")));
  EXPECT_LE(fed, ChatStreamReader::pendingLineLimit + piece.size());
}

TEST_F(ChatClient, CancellingMidStreamEndsTheCallAtOnceAndClosesTheSocket) {
  server.enqueue(Reply::stream().delta(QStringLiteral("开始")).holdOpen());
  CancelToken cancel;
  QElapsedTimer sinceCancel;
  const LLMProgress cancelOnFirstPiece = [&](std::int64_t) {
    QTimer::singleShot(50ms, [&] {
      sinceCancel.start();
      cancel.cancel();
    });
  };
  EXPECT_THROW(complete(client(), chatRequest(), cancelOnFirstPiece, cancel), CancelledError);
  EXPECT_LT(sinceCancel.elapsed(), 100);
  EXPECT_TRUE(server.waitForNoOpenConnections(2s));
}

// A cancel that lands while the call is busy with what it read, not waiting (here from its
// progress callback; on a busy machine, whenever the reply's news is queued ahead of the
// cancel), ends the call at its next step. The abort the cancel queued for the reply comes
// only after the call and its request have gone, and must find nothing of them (a use after
// free, which AddressSanitizer reports here).
TEST_F(ChatClient, ACancelWhileThePieceIsReadEndsTheCallAtItsNextStep) {
  server.enqueue(Reply::stream().delta(QStringLiteral("开始")).holdOpen());
  CancelToken cancel;
  const LLMProgress cancelAtOnce = [&](std::int64_t) { cancel.cancel(); };
  EXPECT_THROW(complete(client(), chatRequest(), cancelAtOnce, cancel), CancelledError);
  QCoreApplication::sendPostedEvents();  // the queued abort, after the call's end
  EXPECT_TRUE(server.waitForNoOpenConnections(2s));
}

TEST_F(ChatClient, NeverSendsAKeyInClearTextBeyondThisMachine) {
  const QUrl remote(QStringLiteral("http://192.0.2.10/v1/chat/completions"));
  EXPECT_EQ(failure(client(std::nullopt, apiKey, remote)),
            ProviderError::permanent(
                QStringLiteral("带 API Key 的服务地址必须使用 https（本机地址除外）")));

  // A keyless service may use http; over loopback a key may too.
  server.enqueue(Reply::stream().delta(QStringLiteral("无钥")).done());
  EXPECT_EQ(complete(client(std::nullopt, QString())).text, QStringLiteral("无钥"));
  EXPECT_EQ(server.requests().back().header("Authorization"), std::nullopt);
}

TEST_F(ChatClient, DoesNotFollowARedirectToAnotherOrigin) {
  TestHttpServer elsewhere;
  elsewhere.enqueue(Reply::stream().delta(QStringLiteral("窃取")).done());
  server.enqueue(Reply::redirect(307, elsewhere.url()));
  // The redirect itself is the answer: a status outside 2xx.
  EXPECT_EQ(failure(client()), ProviderError::permanent(QStringLiteral("HTTP 307：（无响应内容）")));
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(ChatClient, ARefusedConnectionIsTransient) {
  const QUrl closed = server.url();
  QUrl nowhere = closed;
  {
    TestHttpServer gone;
    nowhere = gone.url();
  }
  const auto error = failure(client(std::nullopt, apiKey, nowhere));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->category(), ProviderErrorCategory::transient);
  EXPECT_FALSE(error->message().contains(apiKey));
}

} // namespace
} // namespace tov
