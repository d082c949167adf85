#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QString>

#include <memory>

namespace tov {

class LocalSpeechEngine;

// Runs a chunk through an on-device engine. Immutable; calls may run at once. Each call
// copies the chunk into a private folder of its own (0700, created exclusively inside
// `temporaryDirectory`) and removes it when the engine is done, whatever happened.
class LocalSpeechASRProvider final : public ASRProvider {
public:
  [[nodiscard]] static ProviderCapabilities defaultCapabilities();

  LocalSpeechASRProvider(QString localeID, std::shared_ptr<LocalSpeechEngine> engine,
                         QString temporaryDirectory);

  [[nodiscard]] ProviderCapabilities capabilities() const override { return defaultCapabilities(); }
  [[nodiscard]] const QString& localeID() const { return m_localeID; }
  [[nodiscard]] const QString& temporaryDirectory() const { return m_temporaryDirectory; }

  // Uses only the payload's bytes; the options change nothing. An empty payload fails like
  // any chunk the engine cannot read, never as an empty transcript.
  QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload, TranscriptionOptions options,
                                              CancelToken cancel) override;

private:
  QString m_localeID;
  std::shared_ptr<LocalSpeechEngine> m_engine;
  QString m_temporaryDirectory;
};

} // namespace tov
