/*
 * Sends a chunk as base64 inside a JSON chat request and reads the transcript from the reply.
 * transcribe decides whether the vocabulary goes along and whether a second try is due;
 * transcribeOnce builds and posts one request; replyText picks the text out of the answer. The
 * settings and session are only read, so calls share no changing state here.
 */
#include "TovProviders/Speech/OpenAIChatAudioASRProvider.h"

#include "TovCore/Support/Json.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Http/HttpExchange.h"

namespace tov {

OpenAIChatAudioASRProvider::OpenAIChatAudioASRProvider(Settings settings,
                                                       std::shared_ptr<const HttpSession> session)
    : m_settings(std::move(settings)), m_session(std::move(session)) {}

QCoro::Task<TranscriptionResult> OpenAIChatAudioASRProvider::transcribe(AudioPayload payload,
                                                                        TranscriptionOptions options,
                                                                        CancelToken cancel) {
  // Stays absent unless the mode is system and the vocabulary is present and not empty; without it
  // there is a single request and no retry.
  std::optional<QString> context;
  if (m_settings.contextMode == ChatAudioContextMode::system && options.vocabulary &&
      !options.vocabulary->isEmpty())
    context = options.vocabulary;
  if (!context)
    co_return co_await transcribeOnce(payload, options.language, std::nullopt, cancel);

  // The outcome is carried out of the try block because co_await is not allowed inside a catch
  // handler; an empty result afterwards means that the first try was refused.
  std::optional<TranscriptionResult> result;
  try {
    result = co_await transcribeOnce(payload, options.language, context, cancel);
  } catch (const ProviderError& error) {
    // Only a refusal as invalid input can be blamed on the system message. Other categories go to
    // the caller, since dropping the vocabulary would not cure them.
    if (error.category() != ProviderErrorCategory::invalidInput)
      throw;
  }
  if (result)
    co_return std::move(*result);
  // The service refused the system message: once more without it.
  co_return co_await transcribeOnce(payload, options.language, std::nullopt, cancel);
}

// The payload is taken by reference across suspensions, which holds because transcribe keeps its
// own copy alive while it awaits this call.
QCoro::Task<TranscriptionResult> OpenAIChatAudioASRProvider::transcribeOnce(
    const AudioPayload& payload, std::optional<QString> language, std::optional<QString> context,
    CancelToken cancel) const {
  // The call's language wins over the configured one; when both are absent, asr_options is left
  // out of the body altogether.
  const std::optional<QString> sentLanguage = language ? language : m_settings.language;
  HttpExchange::Request request;
  request.url = m_settings.endpoint;
  request.apiKey = m_settings.apiKey;
  request.headers = {{"Content-Type", "application/json"}};
  try {
    json::OrderedJson body = json::OrderedJson::object();
    body["model"] = m_settings.model.toStdString();
    body["stream"] = false;
    json::OrderedJson messages = json::OrderedJson::array();
    // The system message has to be pushed first, so that it precedes the audio in the array.
    if (context)
      messages.push_back({{"role", "system"}, {"content", context->toStdString()}});
    // Base64 turns 3 bytes into 4 characters, so a chunk of 3,000,000 bytes adds 4,000,000
    // characters to the body, held in memory in full.
    const std::string dataURL = "data:" + payload.mimeType.toStdString() + ";base64," +
                                payload.data.toBase64().toStdString();
    messages.push_back(
        {{"role", "user"},
         {"content",
          json::OrderedJson::array({{{"type", "input_audio"}, {"input_audio", {{"data", dataURL}}}}})}});
    body["messages"] = std::move(messages);
    if (sentLanguage)
      body["asr_options"] = {{"language", sentLanguage->toStdString()}};
    request.body = QByteArray::fromStdString(json::orderedText(body));
  } catch (const std::exception&) {
    throw ProviderError::invalidInput(localized("请求编码失败"));
  }

  const QByteArray reply = co_await postForSuccessBody(*m_session, std::move(request), cancel);
  const std::optional<QString> text = replyText(reply);
  if (!text)
    throw ProviderError::permanent(localized("响应格式无法解析"));
  co_return TranscriptionResult{text::trimmed(*text), std::nullopt, std::nullopt};
}

std::optional<QString> OpenAIChatAudioASRProvider::replyText(QByteArrayView body) {
  // Parsing without exceptions yields a discarded value for malformed text; that is not an object,
  // so the next test covers it too.
  const json::Json root =
      json::Json::parse(std::string_view(body.data(), static_cast<size_t>(body.size())), nullptr, false);
  if (!root.is_object())
    return std::nullopt;
  const auto choices = root.find("choices");
  if (choices == root.end() || !choices->is_array() || choices->empty())
    return std::nullopt;
  // Every choice must be an object, though only the first is read: one malformed entry rejects the
  // whole reply.
  for (const auto& choice : *choices)
    if (!choice.is_object())
      return std::nullopt;
  const auto message = choices->front().find("message");
  if (message == choices->front().end() || !message->is_object())
    return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end())
    return std::nullopt;
  if (content->is_string())
    return QString::fromStdString(content->get<std::string>());
  // Null content is a valid reply without speech and gives an empty transcript, whereas an absent
  // optional makes the caller throw.
  if (content->is_null())
    return QString();
  if (!content->is_array())
    return std::nullopt;
  QString joined;
  // Parts without a string "text" are skipped: texts "a" and "b" around such a part give "ab". A
  // part that is not an object rejects the reply.
  for (const auto& part : *content) {
    if (!part.is_object())
      return std::nullopt;
    const auto partText = part.find("text");
    if (partText != part.end() && partText->is_string())
      joined += QString::fromStdString(partText->get<std::string>());
  }
  return joined;
}

} // namespace tov
