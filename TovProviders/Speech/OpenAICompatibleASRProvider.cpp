/*
 * Uploads a chunk as a multipart form and reads the transcript from the "text" member of the JSON
 * reply. transcribe makes a boundary, has multipartBody check the values and assemble the bytes,
 * posts them and parses the answer. The checks run before anything is sent, so an unusable value
 * fails without a request.
 */
#include "TovProviders/Speech/OpenAICompatibleASRProvider.h"

#include "TovCore/Support/Json.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Http/HttpExchange.h"

#include <QUuid>

namespace tov {

namespace {

enum class Quoted { no, yes };

// A value goes into the form unchanged; one that would end its line or, between quotes,
// its quoted string is refused rather than corrupting the body.
void checkFormValue(const char* field, const QString& value, Quoted quoted) {
  for (const QChar c : value) {
    const char16_t u = c.unicode();
    // Works on UTF-16 units, so non-ASCII text passes while a tab, 0x09, is refused. A double
    // quote matters only inside quotes: a"b is accepted as a model but refused as a file name.
    if (u < 0x20 || u == 0x7F || (quoted == Quoted::yes && u == u'"'))
      throw ProviderError::invalidInput(
          localized("请求编码失败：“%1”含有换行、控制字符或引号").arg(QLatin1StringView(field)));
  }
}

void appendFormField(QByteArray& body, const QByteArray& boundary, const char* name,
                     const QString& value) {
  // Each part opens with two dashes and the boundary; the empty line after the headers separates
  // them from the value.
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"" + QByteArray(name) + "\"\r\n\r\n";
  body += value.toUtf8() + "\r\n";
}

} // namespace

OpenAICompatibleASRProvider::OpenAICompatibleASRProvider(Settings settings,
                                                         std::shared_ptr<const HttpSession> session)
    : m_settings(std::move(settings)), m_session(std::move(session)) {}

QByteArray OpenAICompatibleASRProvider::multipartBody(const QString& boundary, const QString& model,
                                                      const std::optional<QString>& language,
                                                      const AudioPayload& payload) {
  // All values are checked before the first byte is assembled. The audio itself needs no check,
  // since it is copied as raw bytes and not placed in a header line.
  checkFormValue("model", model, Quoted::no);
  if (language)
    checkFormValue("language", *language, Quoted::no);
  checkFormValue("filename", payload.fileName, Quoted::yes);
  checkFormValue("Content-Type", payload.mimeType, Quoted::no);

  const QByteArray b = boundary.toUtf8();
  QByteArray body;
  // Leaves room for the form's text beside the audio, to avoid regrowing a large buffer; longer
  // values still fit, as the array grows on demand.
  body.reserve(payload.data.size() + 512);
  appendFormField(body, b, "model", model);
  if (language)
    appendFormField(body, b, "language", *language);
  body += "--" + b + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + payload.fileName.toUtf8() + "\"\r\n";
  body += "Content-Type: " + payload.mimeType.toUtf8() + "\r\n\r\n";
  body += payload.data;
  // The two dashes after the boundary mark the end of the form; the line break before it belongs
  // to the delimiter, not to the audio.
  body += "\r\n--" + b + "--\r\n";
  return body;
}

QCoro::Task<TranscriptionResult> OpenAICompatibleASRProvider::transcribe(AudioPayload payload,
                                                                         TranscriptionOptions options,
                                                                         CancelToken cancel) {
  // A fresh UUID for each call makes it practically impossible for the boundary to occur in the
  // audio, which is not searched for it.
  const QString boundary =
      QStringLiteral("Colloquay-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  HttpExchange::Request request;
  request.url = m_settings.endpoint;
  request.apiKey = m_settings.apiKey;
  request.body = multipartBody(boundary, m_settings.model, options.language, payload);
  // The header must name the very boundary used in the body, without the leading dashes, or the
  // receiver cannot find the parts.
  request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()}};

  const QByteArray reply = co_await postForSuccessBody(*m_session, std::move(request), cancel);
  const json::Json root =
      json::Json::parse(std::string_view(reply.constData(), static_cast<size_t>(reply.size())), nullptr, false);
  const auto text = root.is_object() ? root.find("text") : root.end();
  // The order of the tests matters: the iterator is dereferenced only once the root is known to be
  // an object that has the member. An empty string passes and gives an empty transcript.
  if (!root.is_object() || text == root.end() || !text->is_string())
    throw ProviderError::permanent(localized("响应格式无法解析"));
  co_return TranscriptionResult{text::trimmed(QString::fromStdString(text->get<std::string>())),
                                std::nullopt, std::nullopt};
}

} // namespace tov
