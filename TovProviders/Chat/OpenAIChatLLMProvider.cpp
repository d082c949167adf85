/*
 * Sends a chat request to the configured endpoint and returns the reply, streamed or whole.
 * complete picks the output limit and runs attempt, which builds the body with makeBody, performs
 * one HTTP exchange and yields either a response or a smaller limit named by the service. In the
 * second case complete records that limit in the shared memory and tries once more. Other failures
 * leave attempt as exceptions and are not retried here.
 */
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Chat/ChatStreamEvent.h"
#include "TovProviders/Chat/ChatStreamReader.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/ProviderHTTPErrors.h"
#include "TovProviders/Http/HttpExchange.h"

#include <algorithm>

namespace tov {

namespace {

// Both sizes are in bytes. A longer error body is cut and still used; a longer whole reply is
// refused.
constexpr qsizetype errorBodyLimit = 65'536;
constexpr qsizetype wholeReplyLimit = 50'000'000;

// Absent entries do not count: {absent, 8192, 4096} gives 4096. With none present the result is
// absent, and makeBody then leaves the limit field out.
std::optional<std::int64_t> smallestPresent(std::initializer_list<std::optional<std::int64_t>> limits) {
  std::optional<std::int64_t> smallest;
  for (const auto& limit : limits)
    if (limit)
      smallest = std::min(smallest.value_or(*limit), *limit);
  return smallest;
}

void reportProgress(const LLMProgress& onProgress, std::int64_t characters) {
  if (onProgress)
    onProgress(characters);
}

} // namespace

OpenAIChatLLMProvider::OpenAIChatLLMProvider(Settings settings,
                                             std::shared_ptr<const HttpSession> session,
                                             LLMOutputLimitMemory& limits,
                                             const MonotonicClock& clock)
    : m_settings(std::move(settings)), m_session(std::move(session)), m_limits(limits),
      m_clock(clock) {}

json::OrderedJson OpenAIChatLLMProvider::makeBody(const QList<LLMMessage>& messages,
                                                  ThinkingMode thinking, const QString& model,
                                                  ChatThinkingStyle style, MaxTokensParam param,
                                                  std::optional<std::int64_t> outputLimit) {
  json::OrderedJson body = json::OrderedJson::object();
  body["model"] = model.toStdString();
  json::OrderedJson list = json::OrderedJson::array();
  // The JSON library reads a braced list of name and value pairs as one object, so each message
  // becomes one array element with a role and a content.
  for (const LLMMessage& message : messages)
    list.push_back({{"role", toStored(message.role).toStdString()},
                    {"content", message.content.toStdString()}});
  body["messages"] = std::move(list);
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  if (outputLimit)
    body[toStored(param).toStdString()] = *outputLimit;

  bool on = false;
  switch (thinking) {
  // Returns before the style is looked at, so the body has no thinking field and the service's own
  // default applies.
  case ThinkingMode::providerDefault:
    return body;
  case ThinkingMode::on:
    on = true;
    break;
  case ThinkingMode::off:
    break;
  }
  switch (style) {
  case ChatThinkingStyle::enableThinking:
    body["enable_thinking"] = on;
    break;
  case ChatThinkingStyle::thinkingType:
    body["thinking"] = {{"type", on ? "enabled" : "disabled"}};
    break;
  // This style has no off value: off asks for low effort instead.
  case ChatThinkingStyle::reasoningEffort:
    body["reasoning_effort"] = on ? "high" : "low";
    break;
  // The caller's on or off is dropped without an error.
  case ChatThinkingStyle::unsupported:
    break;
  }
  return body;
}

QCoro::Task<LLMResponse> OpenAIChatLLMProvider::complete(LLMRequest request,
                                                         LLMProgress onProgress,
                                                         CancelToken cancel) {
  const QString key = LLMOutputLimitMemory::key(m_settings.endpoint, m_settings.model);
  // The remembered limit spares later calls the rejected first try: with 32000 requested, none
  // configured and 8192 remembered, 8192 is sent at once.
  const std::optional<std::int64_t> limit = smallestPresent(
      {request.maxOutputTokens, m_settings.capabilities.maxOutputTokens, m_limits.limit(key)});

  // onProgress is copied, not moved, because the second attempt may need it as well.
  ChatAttemptOutcome outcome =
      co_await attempt(request.messages, limit, request.thinking, onProgress, cancel);
  if (auto* response = std::get_if<LLMResponse>(&outcome))
    co_return std::move(*response);

  // A retry is only asked for when a limit was sent, and the named one lies below it. It is
  // therefore also below the requested, configured and remembered limits, and can be used without
  // taking the minimum again.
  const std::int64_t learnt = std::get<ChatRetryWithLimit>(outcome).limit;
  m_limits.record(learnt, key);
  ChatAttemptOutcome retried =
      co_await attempt(request.messages, learnt, request.thinking, onProgress, cancel);
  if (auto* response = std::get_if<LLMResponse>(&retried))
    co_return std::move(*response);
  // A second rejection that names a still smaller limit ends the call, so there are never more
  // than two exchanges. That second limit is not recorded.
  throw ProviderError::invalidInput(
      localized("服务拒绝了输出上限参数，请在设置中填写更小的「输出上限」"));
}

QCoro::Task<ChatAttemptOutcome> OpenAIChatLLMProvider::attempt(
    QList<LLMMessage> messages, std::optional<std::int64_t> outputLimit, ThinkingMode thinking,
    LLMProgress onProgress, CancelToken cancel) const {
  HttpExchange::Request request;
  request.url = m_settings.endpoint;
  request.apiKey = m_settings.apiKey;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
  // Any standard exception from building or writing the JSON becomes a ProviderError, the kind of
  // failure callers expect.
  try {
    request.body = QByteArray::fromStdString(json::orderedText(
        makeBody(messages, thinking, m_settings.model, m_settings.thinkingStyle,
                 m_settings.maxTokensParam, outputLimit)));
  } catch (const std::exception&) {
    throw ProviderError::invalidInput(localized("请求编码失败"));
  }

  // The exchange lives in this coroutine's frame, so every way out, exceptions included, destroys
  // it and aborts a reply still running. send must finish before status, header or a body read,
  // which use the reply it creates.
  HttpExchange exchange(*m_session, cancel);
  co_await exchange.send(std::move(request));
  const int status = exchange.status();

  if (status < 200 || status > 299) {
    // A broken or overlong error body still yields what arrived, so the status is reported rather
    // than a second failure.
    const QByteArray body =
        co_await exchange.readBody(errorBodyLimit, HttpExchange::BodyFailure::endsTheBody,
                                   HttpExchange::OverLimit::cut);
    // Without a sent limit there is nothing to lower, so the 400 is reported as an ordinary error.
    if (status == 400 && outputLimit) {
      if (const auto learnt =
              LLMOutputLimitMemory::parseLimit(QString::fromUtf8(body), outputLimit))
        co_return ChatRetryWithLimit{*learnt};
    }
    throw ProviderHTTPErrors::errorForStatus(status, exchange.header("Retry-After"), body,
                                             m_settings.apiKey);
  }

  const QString contentType = exchange.header("Content-Type").value_or(QString()).toLower();
  // A substring test, because the header may carry parameters, as in "application/json;
  // charset=utf-8". A reply with another type or none is read as a stream.
  if (contentType.contains(QStringLiteral("application/json"))) {
    // Unlike a stream, half a JSON document is of no use, so a lost connection or an oversized
    // body raises an error.
    const QByteArray body = co_await exchange.readBody(
        wholeReplyLimit, HttpExchange::BodyFailure::raise, HttpExchange::OverLimit::refuse);
    // A cancel can land after the last check inside the read; this stops it before progress is
    // reported.
    cancel.throwIfCancelled();
    ChatCompletionReply reply = ChatStreamEvent::parseCompletion(body);
    if (!reply.text)
      throw ProviderError::permanent(localized("响应格式无法解析"));
    // A whole reply gives one progress report, with its full length in characters.
    reportProgress(onProgress, text::graphemeCount(*reply.text));
    co_return LLMResponse{*reply.text,
                          FinishReason(reply.finishReason.value_or(QStringLiteral("stop"))),
                          reply.usage};
  }

  ChatStreamReader reader(m_clock, m_settings.apiKey, std::move(onProgress));
  // If the service closes the connection early, the loop ends as at a normal end and finish
  // decides the result. Other transport failures are thrown from here.
  while (const std::optional<QByteArray> piece =
             co_await exchange.nextPiece(HttpExchange::BodyFailure::endsTheBody)) {
    // Once the reader says it is done, the rest of the body is not awaited.
    if (reader.consume(*piece))
      co_return reader.response();
  }
  co_return reader.finish();
}

} // namespace tov
