#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tov {

class HttpSession;

// Speech to text through an OpenAI-style audio-transcriptions endpoint: the chunk is uploaded
// as multipart/form-data with the model and, when known, the language; the answer is
// {"text": ...}. Immutable; calls may run at once on any threads that run an event loop. One
// request per call; failures are ProviderErrors; a fired token aborts and throws CancelledError.
class OpenAICompatibleASRProvider final : public ASRProvider {
public:
  struct Settings {
    QUrl endpoint;
    QString model;
    std::optional<QString> apiKey;  // absent or empty: no Authorization header
    ProviderCapabilities capabilities;
  };

  OpenAICompatibleASRProvider(Settings settings, std::shared_ptr<const HttpSession> session);

  [[nodiscard]] ProviderCapabilities capabilities() const override { return m_settings.capabilities; }
  [[nodiscard]] const Settings& settings() const { return m_settings; }

  // Uses the payload's data, file name and MIME type and the options' language; the
  // vocabulary is never sent.
  QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload, TranscriptionOptions options,
                                              CancelToken cancel) override;

  // The upload body for `boundary`. Throws ProviderError (invalidInput) when a value would
  // break the form: a control character (CR and LF included) anywhere, or a quote in the
  // file name, which is written between quotes.
  [[nodiscard]] static QByteArray multipartBody(const QString& boundary, const QString& model,
                                                const std::optional<QString>& language,
                                                const AudioPayload& payload);

private:
  Settings m_settings;
  std::shared_ptr<const HttpSession> m_session;
};

} // namespace tov
