#pragma once

#include "TovCore/Support/CancelToken.h"
#include "TovCore/Support/Error.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Support/StoredText.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace tov {

enum class ProviderKind { asr, llm };
enum class ProviderErrorCategory {
  authentication,
  quotaExceeded,
  rateLimited,
  invalidInput,
  transient,
  permanent,
};
enum class ConfigFieldKind { text, url, secret, choice };

template <>
struct StoredCases<ProviderKind> {
  static constexpr std::array cases{StoredCase{ProviderKind::asr, u"asr"},
                                    StoredCase{ProviderKind::llm, u"llm"}};
};
template <>
struct StoredCases<ProviderErrorCategory> {
  static constexpr std::array cases{
      StoredCase{ProviderErrorCategory::authentication, u"authentication"},
      StoredCase{ProviderErrorCategory::quotaExceeded, u"quotaExceeded"},
      StoredCase{ProviderErrorCategory::rateLimited, u"rateLimited"},
      StoredCase{ProviderErrorCategory::invalidInput, u"invalidInput"},
      StoredCase{ProviderErrorCategory::transient, u"transient"},
      StoredCase{ProviderErrorCategory::permanent, u"permanent"}};
};
template <>
struct StoredCases<ConfigFieldKind> {
  static constexpr std::array cases{StoredCase{ConfigFieldKind::text, u"text"},
                                    StoredCase{ConfigFieldKind::url, u"url"},
                                    StoredCase{ConfigFieldKind::secret, u"secret"},
                                    StoredCase{ConfigFieldKind::choice, u"choice"}};
};

// Every failure of a model service, thrown by providers, the call driver and the provider
// factories. The message is complete and user-visible; it is shown and stored unchanged.
class ProviderError : public Error {
public:
  ProviderError(ProviderErrorCategory category, QString message,
                std::optional<std::chrono::duration<double>> retryAfter = std::nullopt);

  static ProviderError authentication(QString message);
  static ProviderError quotaExceeded(QString message);
  // `retryAfter`: the delay the service asked for; absent when it named none.
  static ProviderError rateLimited(std::optional<std::chrono::duration<double>> retryAfter,
                                   QString message);
  static ProviderError invalidInput(QString message);
  static ProviderError transient(QString message);
  static ProviderError permanent(QString message);

  [[nodiscard]] ProviderErrorCategory category() const { return m_category; }
  [[nodiscard]] const QString& message() const { return description(); }
  // Present only for rateLimited, and only when the service named a delay.
  [[nodiscard]] std::optional<std::chrono::duration<double>> retryAfter() const {
    return m_retryAfter;
  }

  friend bool operator==(const ProviderError& a, const ProviderError& b) {
    return a.m_category == b.m_category && a.m_retryAfter == b.m_retryAfter &&
           a.message() == b.message();
  }

private:
  ProviderErrorCategory m_category;
  std::optional<std::chrono::duration<double>> m_retryAfter;
};

struct ProviderCapabilities {
  std::chrono::duration<double> maxChunkDuration{0};  // audio one transcription may carry
  std::int64_t maxUploadBytes = 0;
  AudioFormatSpec preferredFormat;
  bool returnsTimestamps = false;
  bool supportsHotwords = false;
  bool supportsStreaming = false;

  friend bool operator==(const ProviderCapabilities&, const ProviderCapabilities&) = default;
};

// One complete audio file to transcribe.
struct AudioPayload {
  QByteArray data;
  QString fileName;  // with its extension
  QString mimeType;  // for example "audio/wav"
  std::chrono::duration<double> duration{0};
};

struct TranscriptionOptions {
  std::optional<QString> language;    // absent lets the service decide
  std::optional<QString> vocabulary;  // likely words and names

  friend bool operator==(const TranscriptionOptions&, const TranscriptionOptions&) = default;
};

struct TimedText {
  std::chrono::duration<double> startOffset{0};  // from the start of the payload
  std::chrono::duration<double> endOffset{0};
  QString text;

  friend bool operator==(const TimedText&, const TimedText&) = default;
};

struct TranscriptionResult {
  QString text;
  std::optional<QList<TimedText>> segments;
  std::optional<QString> language;

  friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

struct ConfigField {
  QString key;    // the name the value is stored and looked up under
  QString label;  // shown to the user
  ConfigFieldKind kind = ConfigFieldKind::text;
  bool isRequired = false;
  std::optional<QString> defaultValue;
  QStringList options;  // the choices of a choice field

  [[nodiscard]] bool isSecret() const { return kind == ConfigFieldKind::secret; }

  friend bool operator==(const ConfigField&, const ConfigField&) = default;
};

struct ProviderSetupGuide {
  QUrl signupURL;
  QString note;

  friend bool operator==(const ProviderSetupGuide&, const ProviderSetupGuide&) = default;
};

struct ProviderPreset {
  QString id;
  QString displayName;
  QMap<QString, QString> defaults;  // field key -> starting value
  std::optional<ProviderSetupGuide> setupGuide;

  friend bool operator==(const ProviderPreset&, const ProviderPreset&) = default;
};

struct ProviderDescriptor {
  QString id;
  ProviderKind kind = ProviderKind::llm;
  QString displayName;
  QList<ConfigField> fields;  // the form, in display order
  QList<ProviderPreset> presets;
  bool isAvailable = true;

  // Keys of required fields that have no value, or only white space and line breaks, in
  // field order. Default values are not consulted.
  [[nodiscard]] QStringList missingRequiredFields(const QMap<QString, QString>& values) const;
  // Keys of the secret fields, in field order: their values live in the credential store.
  [[nodiscard]] QStringList secretKeys() const;
};

struct ResolvedProviderConfig {
  QString descriptorID;
  QMap<QString, QString> values;  // secret values included

  // The trimmed value under `key`; nothing when absent or blank.
  [[nodiscard]] std::optional<QString> value(const QString& key) const;

  // What a secret field holds when a provider is built only to read its capabilities,
  // without the real secret; providers refuse to send it to a service.
  [[nodiscard]] static QString secretPlaceholder();
};

// A speech-to-text service. Implementations must not rely on the calling thread.
class ASRProvider {
public:
  virtual ~ASRProvider() = default;

  // No I/O, no credentials needed; the same value for the provider's whole life.
  [[nodiscard]] virtual ProviderCapabilities capabilities() const = 0;

  // Throws ProviderError on failure, CancelledError once `cancel` fires.
  virtual QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload,
                                                      TranscriptionOptions options,
                                                      CancelToken cancel) = 0;
};

} // namespace tov
