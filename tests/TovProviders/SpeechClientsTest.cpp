/*
 * Runs two speech providers against a local test server and checks both the requests they send and
 * the results they make of the replies. One provider posts a JSON chat message with the audio
 * inside it, the other uploads a multipart form. A test queues its replies first, runs the
 * transcription to its end and then reads the recorded requests; the server hands out the replies
 * in the order they were queued. Both providers get the same small payload, and failures are
 * compared as ProviderError values.
 */
#include "ProvidersTestSupport.h"

#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/OpenAIChatAudioASRProvider.h"
#include "TovProviders/Speech/OpenAICompatibleASRProvider.h"
#include "support/AsyncTestSupport.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

using test::TestHttpServer;
using Reply = TestHttpServer::Reply;

const QString speechKey = QStringLiteral("sk-asr-secret");

AudioPayload chunk() {
  // Holds zero bytes and 0xff on purpose, to catch code that treats the file as text. The length
  // comes from sizeof, less one for the literal's own terminator; a string length would stop after
  // five bytes, at the first zero.
  static constexpr char bytes[] = "RIFF\x24\x00\x00\x00WAVEfake audio \x00\xff bytes";
  return {QByteArray(bytes, sizeof bytes - 1), QStringLiteral("mic-0003.wav"),
          QStringLiteral("audio/wav"), std::chrono::seconds(30)};
}

// Each test gets its own server, so request counts and indexes start at zero in every test. The
// helpers build providers that point to this server and share one session.
class SpeechClients : public ::testing::Test {
protected:
  OpenAIChatAudioASRProvider chatAudio(ChatAudioContextMode mode,
                                       std::optional<QString> language = std::nullopt,
                                       std::optional<QString> key = speechKey) {
    return OpenAIChatAudioASRProvider({server.url(), QStringLiteral("qwen3-asr-flash"), key, language, mode, {}},
                                      session);
  }
  OpenAICompatibleASRProvider multipart(std::optional<QString> key = speechKey,
                                        QString model = QStringLiteral("FunAudioLLM/SenseVoiceSmall")) {
    return OpenAICompatibleASRProvider({server.url(QStringLiteral("/v1/audio/transcriptions")), model, key, {}},
                                       session);
  }
  // Waits for the coroutine to finish, so a test can look at the server's requests straight after
  // the call. The token is new and nothing cancels it.
  static TranscriptionResult transcribe(ASRProvider& provider, TranscriptionOptions options = {}) {
    return test::runToEnd(provider.transcribe(chunk(), std::move(options), CancelToken()));
  }
  // Turns the thrown error into a value that EXPECT_EQ can compare. The options are moved inside
  // the lambda, which is fine because providerErrorOf runs it once.
  static std::optional<ProviderError> failure(ASRProvider& provider, TranscriptionOptions options = {}) {
    return test::providerErrorOf([&] { transcribe(provider, std::move(options)); });
  }
  // The index counts all requests since the test began, not those of the latest call.
  json::Json sentMessages(qsizetype request) const { return server.requests().at(request).json()["messages"]; }

  TestHttpServer server;
  std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
};

// The whole chunk goes inline as a data URL in the one user message, after the vocabulary
// as a system message; the transcript comes back trimmed.
TEST_F(SpeechClients, ChatAudioPostsTheChunkAsADataUrlWithTheVocabulary) {
  server.enqueue(Reply::chatCompletion(QStringLiteral("  会议开始了\n")));
  OpenAIChatAudioASRProvider provider = chatAudio(ChatAudioContextMode::system, QStringLiteral("zh"));
  // The provider was built with "zh" and the call says "en". The body below must carry "en", so
  // the language of the call wins.
  const TranscriptionResult result =
      transcribe(provider, {QStringLiteral("en"), QStringLiteral("张三、Colloquay")});
  EXPECT_EQ(result, (TranscriptionResult{QStringLiteral("会议开始了"), std::nullopt, std::nullopt}));

  ASSERT_EQ(server.requests().size(), 1);
  const TestHttpServer::Request request = server.requests().front();
  EXPECT_TRUE(test::carriesBearerKey(request, speechKey)) << "the Authorization header is not the bearer key";
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), std::nullopt);
  // Compares the complete body, so an extra field would fail as well. The lists are made with
  // array() because the JSON library reads a braced list of name and value pairs as an object.
  const json::Json expected{
      {"model", "qwen3-asr-flash"},
      {"stream", false},
      {"messages",
       json::Json::array(
           {{{"role", "system"}, {"content", "张三、Colloquay"}},
            {{"role", "user"},
             {"content", json::Json::array({{{"type", "input_audio"},
                                             {"input_audio",
                                              {{"data", "data:audio/wav;base64," + chunk().data.toBase64().toStdString()}}}}})}}})},
      {"asr_options", {{"language", "en"}}}};
  EXPECT_EQ(request.json(), expected);
}

// Covers three ways to end up without a vocabulary message: the mode does not allow it, the text
// is empty or there is none. In each the user message must be the only one.
TEST_F(SpeechClients, ChatAudioSendsTheVocabularyOnlyWhenTheServiceTakesIt) {
  struct Case {
    const char* name;
    ChatAudioContextMode mode;
    std::optional<QString> vocabulary;
  };
  const Case cases[] = {
      {"none mode with vocabulary", ChatAudioContextMode::none, QStringLiteral("张三")},
      {"system mode, empty vocabulary", ChatAudioContextMode::system, QString()},
      {"system mode, no vocabulary", ChatAudioContextMode::system, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one server, so the count before the call is also the index of this row's
    // request.
    const qsizetype before = server.requests().size();
    // An invalid-input answer is not retried when nothing extra was sent.
    server.enqueue(Reply::error(400, QStringLiteral("bad audio")));
    OpenAIChatAudioASRProvider provider = chatAudio(c.mode);
    EXPECT_EQ(failure(provider, {std::nullopt, c.vocabulary}),
              ProviderError::invalidInput(QStringLiteral("HTTP 400：bad audio")));
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(sentMessages(before).size(), 1u);
    // Neither the provider nor the call names a language, so the whole asr_options object is left
    // out.
    EXPECT_FALSE(server.requests().back().json().contains("asr_options"));
  }
}

// A refused system message: exactly one more request, without it.
TEST_F(SpeechClients, ChatAudioRetriesOnceWithoutTheVocabularyAfterInvalidInput) {
  // The first reply refuses the request with the system message, the second answers the one sent
  // without it. Their order in the queue ties each to its request.
  server.enqueue(Reply::error(400, QStringLiteral("system role not supported")));
  server.enqueue(Reply::chatCompletion(QStringLiteral("第二次")));
  OpenAIChatAudioASRProvider provider = chatAudio(ChatAudioContextMode::system);
  EXPECT_EQ(transcribe(provider, {std::nullopt, QStringLiteral("热词")}).text, QStringLiteral("第二次"));
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_EQ(sentMessages(0).front()["role"], "system");
  EXPECT_EQ(sentMessages(1).size(), 1u);
  EXPECT_EQ(sentMessages(1).front()["role"], "user");

  // When the second attempt fails too, its error is the one reported: HTTP 413 and not the earlier
  // 400. The count going from 2 to 4 also shows that the same provider tries the vocabulary again
  // on a new call, whatever happened before.
  server.enqueue(Reply::error(400, QStringLiteral("first")));
  server.enqueue(Reply::error(413, QStringLiteral("second")));
  EXPECT_EQ(failure(provider, {std::nullopt, QStringLiteral("热词")}),
            ProviderError::invalidInput(QStringLiteral("HTTP 413：second")));
  EXPECT_EQ(server.requests().size(), 4);

  // A wrong key would fail without the vocabulary too, so an authentication error ends the call
  // after one request and the count moves from 4 to 5.
  server.enqueue(Reply::error(401, QStringLiteral("bad key")));
  EXPECT_EQ(failure(provider, {std::nullopt, QStringLiteral("热词")}),
            ProviderError::authentication(QStringLiteral("HTTP 401：bad key")));
  EXPECT_EQ(server.requests().size(), 5);
}

TEST_F(SpeechClients, ChatAudioReadsTheTranscriptFromTheReplyContent) {
  struct Case {
    const char* name;
    json::Json content;
    std::optional<QString> expected;  // none: unreadable
  };
  // Text parts are joined without a separator and a part without text is skipped, so "你" and "好"
  // become "你好". A null content is an empty transcript and no failure; a number cannot be read and
  // is a permanent error.
  const Case cases[] = {
      {"string", "  你好\n", QStringLiteral("你好")},
      {"parts", json::Json::array({{{"text", "你"}}, {{"type", "x"}}, {{"text", "好"}}}), QStringLiteral("你好")},
      {"null", nullptr, QString()},
      {"number", 5, std::nullopt},
  };
  OpenAIChatAudioASRProvider provider = chatAudio(ChatAudioContextMode::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(Reply::json(
        json::Json{{"choices", json::Json::array({{{"message", {{"role", "assistant"}, {"content", c.content}}}}})}}));
    if (c.expected)
      EXPECT_EQ(transcribe(provider).text, *c.expected);
    else
      EXPECT_EQ(failure(provider), ProviderError::permanent(QStringLiteral("响应格式无法解析")));
  }
  // A reply without any choice is treated like content that cannot be read, not like an empty
  // transcript.
  server.enqueue(Reply::json(json::Json{{"choices", json::Json::array()}}));
  EXPECT_EQ(failure(provider), ProviderError::permanent(QStringLiteral("响应格式无法解析")));
}

// Exactly two parts without a language, the file byte for byte, under a fresh boundary.
TEST_F(SpeechClients, MultipartUploadsTheModelAndTheFile) {
  // The duration in the reply is ignored: the two other members of the expected result stay empty.
  server.enqueue(Reply::json(json::Json{{"text", " go forward\n"}, {"duration", 3.1}}));
  server.enqueue(Reply::transcription(QStringLiteral("second")));
  OpenAICompatibleASRProvider provider = multipart();
  EXPECT_EQ(transcribe(provider, {std::nullopt, QStringLiteral("vocabulary is never sent")}),
            (TranscriptionResult{QStringLiteral("go forward"), std::nullopt, std::nullopt}));
  // An empty string is a language that is set, unlike nullopt in the first call. This difference
  // gives the second request its extra part.
  EXPECT_EQ(transcribe(provider, {QString(), std::nullopt}).text, QStringLiteral("second"));

  ASSERT_EQ(server.requests().size(), 2);
  const TestHttpServer::Request first = server.requests().at(0);
  EXPECT_EQ(first.path, "/v1/audio/transcriptions");
  EXPECT_TRUE(test::carriesBearerKey(first, speechKey)) << "the Authorization header is not the bearer key";
  EXPECT_TRUE(first.header("Content-Type")->startsWith("multipart/form-data; boundary=Colloquay-"));
  // A boundary must not be reused, so the two headers have to differ even though provider and file
  // are the same.
  EXPECT_NE(first.header("Content-Type"), server.requests().at(1).header("Content-Type"));
  EXPECT_FALSE(first.body.contains("vocabulary"));

  const QList<TestHttpServer::Part> parts = first.parts();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].name, "model");
  EXPECT_EQ(parts[0].data, "FunAudioLLM/SenseVoiceSmall");
  EXPECT_EQ(parts[1].name, "file");
  EXPECT_EQ(parts[1].fileName, "mic-0003.wav");
  EXPECT_EQ(parts[1].contentType, "audio/wav");
  // Includes the zero bytes and the 0xff, which a conversion to text on the way would have lost or
  // changed.
  EXPECT_EQ(parts[1].data, chunk().data);

  // An empty language is still a part.
  const QList<TestHttpServer::Part> second = server.requests().at(1).parts();
  // The language part comes directly after the model.
  ASSERT_EQ(second.size(), 3);
  EXPECT_EQ(second[1].name, "language");
  EXPECT_EQ(second[1].data, "");
}

TEST_F(SpeechClients, MultipartFailuresFollowTheServiceErrors) {
  // With an empty key no Authorization header is sent at all, rather than a Bearer with nothing
  // behind it.
  OpenAICompatibleASRProvider provider = multipart(QString());
  server.enqueue(Reply::error(429, QStringLiteral("busy")).header("Retry-After", "12"));
  EXPECT_EQ(failure(provider), ProviderError::rateLimited(std::chrono::seconds(12), QStringLiteral("HTTP 429：busy")));
  EXPECT_EQ(server.requests().back().header("Authorization"), std::nullopt);
  // A missing text and a text that is not a string are both unreadable, even though the status
  // reports success.
  for (const json::Json& reply : {json::Json{{"result", "x"}}, json::Json{{"text", 3}}}) {
    server.enqueue(Reply::json(reply));
    EXPECT_EQ(failure(provider), ProviderError::permanent(QStringLiteral("响应格式无法解析")));
  }
}

// A value that would break the form is refused before anything is sent.
TEST_F(SpeechClients, MultipartRefusesValuesThatWouldCorruptTheBody) {
  struct Case {
    const char* name;
    QString model;
    std::optional<QString> language;
    QString fileName;
  };
  // These values end up in the form's own header lines or fields. A line break followed by dashes
  // could pass for a boundary, and a quote would end the file name early.
  const Case cases[] = {
      {"CR LF in the model", QStringLiteral("m\r\n--x"), std::nullopt, QStringLiteral("a.wav")},
      {"control character in the language", QStringLiteral("m"), QStringLiteral("zh\x01"), QStringLiteral("a.wav")},
      {"quote in the file name", QStringLiteral("m"), std::nullopt, QStringLiteral("a\".wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is fixed when the provider is built, so each row needs its own; the file name
    // travels with the payload and the language with the options.
    OpenAICompatibleASRProvider provider = multipart(speechKey, c.model);
    AudioPayload payload = chunk();
    payload.fileName = c.fileName;
    const auto error = test::providerErrorOf(
        [&] { test::runToEnd(provider.transcribe(payload, {c.language, std::nullopt}, CancelToken())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->category(), ProviderErrorCategory::invalidInput);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("请求编码失败：")));
  }
  // Looked at after the loop, so it covers every row: no refused value led to a request.
  EXPECT_TRUE(server.requests().isEmpty());
}

// A provider built with the placeholder in its key field, to read capabilities, never sends it.
TEST_F(SpeechClients, APlaceholderKeyIsNeverSent) {
  // The error has to be made before sending, and it is an authentication error just as if the
  // service had refused the key.
  OpenAICompatibleASRProvider provider = multipart(ResolvedProviderConfig::secretPlaceholder());
  const auto error = failure(provider);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->category(), ProviderErrorCategory::authentication);
  OpenAIChatAudioASRProvider audio =
      chatAudio(ChatAudioContextMode::system, std::nullopt, ResolvedProviderConfig::secretPlaceholder());
  EXPECT_TRUE(failure(audio));
  // Covers both providers at once, the multipart one above and the chat one.
  EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace tov
