#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovProviders/Speech/ChatAudioContextMode.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tov {

class HttpSession;

// Speech to text through an OpenAI-style chat-completions endpoint that takes audio: the
// chunk goes inline as a base64 data URL, the transcript comes back as the reply's content.
// Immutable; calls may run at once on any threads that run an event loop. One request per
// call, or two when a request with the vocabulary was refused as invalid input: the second
// goes without it. Failures are ProviderErrors; a fired token aborts and throws CancelledError.
class OpenAIChatAudioASRProvider final : public ASRProvider {
public:
  struct Settings {
    QUrl endpoint;
    QString model;
    std::optional<QString> apiKey;    // absent or empty: no Authorization header
    std::optional<QString> language;  // used when a call names none; absent: the service detects
    ChatAudioContextMode contextMode = ChatAudioContextMode::none;
    ProviderCapabilities capabilities;
  };

  OpenAIChatAudioASRProvider(Settings settings, std::shared_ptr<const HttpSession> session);

  [[nodiscard]] ProviderCapabilities capabilities() const override { return m_settings.capabilities; }
  [[nodiscard]] const Settings& settings() const { return m_settings; }

  QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload, TranscriptionOptions options,
                                              CancelToken cancel) override;

  // The transcript in a successful reply's body; absent when it has none.
  [[nodiscard]] static std::optional<QString> replyText(QByteArrayView body);

private:
  QCoro::Task<TranscriptionResult> transcribeOnce(const AudioPayload& payload,
                                                  std::optional<QString> language,
                                                  std::optional<QString> context,
                                                  CancelToken cancel) const;

  Settings m_settings;
  std::shared_ptr<const HttpSession> m_session;
};

} // namespace tov
