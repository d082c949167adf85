/*
 * Transcribes a chunk by giving the engine a WAV file on disk. A call asks for the state of the
 * locale's model, prepares it if needed, writes the payload into a fresh folder, awaits the engine
 * on that file and joins the recognized pieces. Calls share only the engine and members that are
 * not changed, so they can overlap.
 */
#include "TovProviders/Speech/LocalSpeechASRProvider.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/ProvidersLog.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace tov {

ProviderCapabilities LocalSpeechASRProvider::defaultCapabilities() {
  return {std::chrono::seconds(300), 50'000'000, AudioFormatSpec::speech16kMono, true, false, false};
}

LocalSpeechASRProvider::LocalSpeechASRProvider(QString localeID,
                                               std::shared_ptr<LocalSpeechEngine> engine,
                                               QString temporaryDirectory)
    : m_localeID(std::move(localeID)), m_engine(std::move(engine)),
      m_temporaryDirectory(std::move(temporaryDirectory)) {}

QCoro::Task<TranscriptionResult> LocalSpeechASRProvider::transcribe(AudioPayload payload,
                                                                    TranscriptionOptions,
                                                                    CancelToken cancel) {
  const LocalSpeechModelStatus status = co_await m_engine->modelStatus(m_localeID);
  cancel.throwIfCancelled();
  switch (status) {
  case LocalSpeechModelStatus::unsupported:
    throw ProviderError::permanent(localized("该语言暂不支持本机转写，请在设置中更换识别语言"));
  case LocalSpeechModelStatus::notInstalled:
  case LocalSpeechModelStatus::downloading:
    // A download under way is handled like a missing model: awaiting prepareModel holds the
    // transcription back until it finishes. The token is checked afterwards because prepareModel
    // does not receive it.
    co_await m_engine->prepareModel(m_localeID);
    cancel.throwIfCancelled();
    break;
  case LocalSpeechModelStatus::ready:
    break;
  }
  if (payload.data.isEmpty())
    throw ProviderError::transient(localized("本机转写失败：%1").arg(localized("音频文件为空")));

  // A folder of the call's own, made exclusively with owner-only access, so that no other
  // user can read the meeting's audio or swap the file; it goes with everything in it.
  QTemporaryDir folder(m_temporaryDirectory + QStringLiteral("/local-speech-XXXXXX"));
  if (!folder.isValid())
    throw ProviderError::transient(localized("无法写入临时音频文件"));
  const QString path = folder.filePath(QStringLiteral("local-speech-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                       QStringLiteral(".wav"));
  {
    // The enclosing block closes the file before the engine opens it by path. A short write or a
    // failed flush counts as a failure, so that a truncated chunk is not transcribed as if it were
    // whole.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(payload.data) != payload.data.size() || !file.flush()) {
      qCWarning(providersLog) << "cannot write the chunk copy for on-device speech:" << file.errorString();
      throw ProviderError::transient(localized("无法写入临时音频文件"));
    }
  }

  // The folder is a local of this coroutine: it outlives the wait and is removed on return or when
  // the engine throws.
  const QList<TimedText> pieces = co_await m_engine->transcribe(path, m_localeID, cancel);
  QString joined;
  // Joined without a separator, so spacing between pieces must come from their own text.
  for (const TimedText& piece : pieces)
    joined += piece.text;
  co_return TranscriptionResult{text::trimmed(joined), pieces, std::nullopt};
}

} // namespace tov
