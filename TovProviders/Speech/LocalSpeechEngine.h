#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

namespace tov {

// The state of one locale's on-device speech model.
enum class LocalSpeechModelStatus {
  ready,         // installed: transcription can start
  notInstalled,  // supported, but the model is not installed
  downloading,   // an installation the caller started is under way
  unsupported,   // there is no model for the locale
};

// An on-device speech recognizer. Implementations accept calls at once from several threads;
// locales are identifiers such as "en_US".
class LocalSpeechEngine {
public:
  virtual ~LocalSpeechEngine() = default;

  // Never throws.
  virtual QCoro::Task<LocalSpeechModelStatus> modelStatus(QString localeID) = 0;
  // Installs the locale's model when needed. Throws ProviderError.
  virtual QCoro::Task<void> prepareModel(QString localeID) = 0;
  // The recognized pieces of a 16 kHz mono WAV file, in order; times in seconds from the
  // start of the file. Throws ProviderError, or CancelledError once `cancel` fires.
  virtual QCoro::Task<QList<TimedText>> transcribe(QString filePath, QString localeID,
                                                   CancelToken cancel) = 0;
};

} // namespace tov
