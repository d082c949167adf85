#pragma once

#include "TovProviders/Speech/LocalSpeechEngine.h"

#include <QString>

namespace tov {

// The on-device engine: pocketsphinx with an installed acoustic model, language model and
// dictionary. English only: Chinese locales are unsupported, and a missing model is not
// installed (the fix is a system package; nothing is downloaded). Each transcription loads
// its own decoder (decoders are not thread-safe) and decodes on a worker thread, so calls
// may run at once and never block the caller's event loop.
class SystemSpeechEngine final : public LocalSpeechEngine {
public:
  // Where Debian's package modelPackage() puts the model.
  [[nodiscard]] static QString defaultModelDirectory();
  // The Debian package that installs the model: "pocketsphinx-en-us".
  [[nodiscard]] static QString modelPackage();

  explicit SystemSpeechEngine(QString modelDirectory = defaultModelDirectory());

  // Whether the model's files are in the model directory.
  [[nodiscard]] bool hasModel() const;
  // The status at once, without awaiting: the files are looked up on this thread.
  [[nodiscard]] LocalSpeechModelStatus modelStatusNow(const QString& localeID) const;

  QCoro::Task<LocalSpeechModelStatus> modelStatus(QString localeID) override;
  // Nothing to do when installed; otherwise throws ProviderError naming the package.
  QCoro::Task<void> prepareModel(QString localeID) override;
  // Phrase-level pieces between pauses, each after the first beginning with a space, at 100
  // frames a second; silence and noise tokens and alternate-pronunciation marks are dropped.
  // A file that cannot be read, is not 16 kHz mono 16-bit PCM or holds no samples fails.
  QCoro::Task<QList<TimedText>> transcribe(QString filePath, QString localeID,
                                           CancelToken cancel) override;

private:
  QString m_modelDirectory;
};

} // namespace tov
