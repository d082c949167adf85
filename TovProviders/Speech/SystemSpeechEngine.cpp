/*
 * Turns a 16 kHz mono WAV file into timed English phrases with pocketsphinx. A transcription first
 * checks the locale and the model files, then queues the decoding on a pool of its own. There the
 * file becomes samples, a fresh decoder takes them block by block, and the recognised words are
 * joined into phrases at the pauses. The phrases or the exception come back through a promise to
 * the waiting coroutine. Decodings share no decoder, only the pool, the log setting and one
 * constant pattern.
 */
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/ProvidersLog.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <QCoro/QCoroFuture>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tov {

namespace {

// Turns the decoder's frame numbers into seconds. It has to agree with the decoder's own frame
// rate, which the configuration below leaves at its default.
constexpr int framesPerSecond = 100;
// A pause this long between words starts a new phrase.
constexpr int phraseGapFrames = 25;
// One second of sound at 16 kHz. The token is checked before each block, so this also sets how
// soon a cancel is noticed: 40,000 samples go in as 16,000, 16,000 and 8,000.
constexpr qsizetype samplesPerBlock = 16'000;

struct ModelFiles {
  QString acousticModel;
  QString languageModel;
  QString dictionary;
};

// The acoustic model is a subdirectory of the model directory, so the default directory gives
// /usr/share/pocketsphinx/model/en-us/en-us; the other two are files beside it.
ModelFiles englishModel(const QString& directory) {
  return {directory + QStringLiteral("/en-us"), directory + QStringLiteral("/en-us.lm.bin"),
          directory + QStringLiteral("/cmudict-en-us.dict")};
}

// The acoustic model is a directory, so one file inside it stands for the whole. Only presence is
// tested: a damaged model passes here and fails when the decoder is made.
bool isInstalled(const ModelFiles& files) {
  return QFileInfo::exists(files.acousticModel + QStringLiteral("/mdef")) &&
         QFileInfo(files.languageModel).isFile() && QFileInfo(files.dictionary).isFile();
}

// An exact match, case included: en_GB or EN-us count as unsupported.
bool isEnglish(const QString& localeID) {
  return localeID == u"en_US" || localeID == u"en-US" || localeID == u"en";
}

ProviderError transcriptionFailed(const QString& description) {
  return ProviderError::transient(localized("本机转写失败：%1").arg(description));
}

// The copy allows for a value at an unaligned offset. The caller must have checked that four bytes
// are there.
std::uint32_t littleEndian32(const char* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, 4);
  return value;
}

std::uint16_t littleEndian16(const char* bytes) {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, 2);
  return value;
}

// The samples of a 16 kHz mono 16-bit PCM WAV file.
std::vector<std::int16_t> readSpeechWav(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw transcriptionFailed(localized("无法读取音频文件"));
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
    throw transcriptionFailed(localized("不是 WAV 音频文件"));
  bool formatFits = false;
  bool formatSeen = false;
  qsizetype at = 12;
  // Walks the chunks, as other chunks may stand before the format and the samples. Each needs a
  // header of 8 bytes: 4 of name, 4 of size.
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const qsizetype declared = littleEndian32(bytes.constData() + at + 4);
    const qsizetype body = at + 8;
    // A header left unfinished by a crash may claim more than the file holds.
    const qsizetype size = std::min(declared, bytes.size() - body);
    // The last field read below ends at byte 16, so a shorter format chunk is not looked at.
    if (id == "fmt " && size >= 16) {
      const char* fmt = bytes.constData() + body;
      const std::uint16_t tag = littleEndian16(fmt);
      formatSeen = true;
      // Tag 1 is plain PCM and 0xFFFE the extensible header; after it come the channel count, the
      // sample rate and, at offset 14, the bits per sample.
      formatFits = (tag == 1 || tag == 0xFFFE) && littleEndian16(fmt + 2) == 1 &&
                   littleEndian32(fmt + 4) == 16000 && littleEndian16(fmt + 14) == 16;
    } else if (id == "data") {
      // Samples are taken only after a fitting format was seen. Otherwise the search ends here and
      // the format error below is thrown.
      if (!formatSeen || !formatFits)
        break;
      // An odd last byte is dropped: 5 bytes give 2 samples.
      std::vector<std::int16_t> samples(static_cast<size_t>(size / 2));
      std::memcpy(samples.data(), bytes.constData() + body, samples.size() * 2);
      if (samples.empty())
        throw transcriptionFailed(localized("音频文件为空"));
      return samples;
    }
    // Chunks are padded to an even length: a body at 20 with 5 bytes puts the next header at 26.
    at = body + size + (size % 2);
  }
  throw transcriptionFailed(localized("音频不是 16 kHz 单声道 16 位 PCM"));
}

struct Word {
  QString text;
  int startFrame = 0;
  int endFrame = 0;
};

// The second character is read only when the first is a plus sign, so an empty word is never read
// past its end.
bool isFiller(const char* word) {
  return word[0] == '<' || word[0] == '[' || (word[0] == '+' && word[1] == '+');
}

// Expects words in time order. With words at frames 0 to 30, 40 to 70 and 100 to 120, the gap of
// 10 joins the first two and the gap of 30 starts a new phrase: the pieces run from 0 to 0.71 s
// and from 1.0 to 1.21 s. A gap of exactly 25 still joins.
QList<TimedText> phrases(const std::vector<Word>& words) {
  QList<TimedText> pieces;
  QString phrase;
  int phraseStart = 0;
  int phraseEnd = 0;
  // Does nothing without an open phrase, so the last call after the loop is right for an empty
  // word list too. The end frame belongs to the word, hence the one added to it.
  const auto close = [&] {
    if (phrase.isEmpty())
      return;
    pieces.append({std::chrono::duration<double>(phraseStart / double(framesPerSecond)),
                   std::chrono::duration<double>((phraseEnd + 1) / double(framesPerSecond)),
                   pieces.isEmpty() ? phrase : QStringLiteral(" ") + phrase});
    phrase.clear();
  };
  for (const Word& word : words) {
    if (!phrase.isEmpty() && word.startFrame - phraseEnd > phraseGapFrames)
      close();
    if (phrase.isEmpty()) {
      phrase = word.text;
      phraseStart = word.startFrame;
    } else {
      phrase += u' ' + word.text;
    }
    phraseEnd = word.endFrame;
  }
  close();
  return pieces;
}

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
struct ConfigDeleter {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

// Runs on a worker thread; one decoder for this call alone.
QList<TimedText> decode(const ModelFiles& files, const QString& path, const CancelToken& cancel) {
  // The log target belongs to the whole library, not to one decoder, so it is switched off once
  // for all calls.
  static std::once_flag quiet;
  std::call_once(quiet, [] { err_set_logfp(nullptr); });

  // Read before the model is loaded, so a bad file fails without that cost.
  const std::vector<std::int16_t> samples = readSpeechWav(path);
  // The configuration call gets bare pointers into these arrays, so they are kept in named
  // variables that outlive it.
  const QByteArray hmm = QFile::encodeName(files.acousticModel);
  const QByteArray lm = QFile::encodeName(files.languageModel);
  const QByteArray dict = QFile::encodeName(files.dictionary);
  std::unique_ptr<cmd_ln_t, ConfigDeleter> config(
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                  dict.constData(), nullptr));
  if (!config)
    throw transcriptionFailed(localized("无法读取语音模型"));
  // Declared after the configuration and so released before it, on every way out.
  std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder(ps_init(config.get()));
  if (!decoder)
    throw transcriptionFailed(localized("无法读取语音模型"));

  if (ps_start_utt(decoder.get()) < 0)
    throw transcriptionFailed(localized("识别器无法开始"));
  for (size_t at = 0; at < samples.size(); at += samplesPerBlock) {
    cancel.throwIfCancelled();
    const size_t count = std::min<size_t>(samplesPerBlock, samples.size() - at);
    // The two FALSE values mean that the search runs as the data comes in and that a block is not
    // the whole utterance.
    if (ps_process_raw(decoder.get(), samples.data() + at, count, FALSE, FALSE) < 0)
      throw transcriptionFailed(localized("识别器处理音频失败"));
  }
  // The utterance must be ended before the segments are read, as this completes the search. That
  // may take a while, so the token is checked again after it.
  ps_end_utt(decoder.get());
  cancel.throwIfCancelled();

  // The dictionary marks further pronunciations of a word with a number: "read(2)" becomes "read".
  static const QRegularExpression alternate(QStringLiteral("\\(\\d+\\)\\z"));
  std::vector<Word> words;
  // Without any result the iterator is null from the start and the list of phrases is empty.
  for (ps_seg_t* segment = ps_seg_iter(decoder.get()); segment; segment = ps_seg_next(segment)) {
    const char* word = ps_seg_word(segment);
    if (!word || isFiller(word))
      continue;
    Word entry;
    entry.text = QString::fromUtf8(word).remove(alternate);
    ps_seg_frames(segment, &entry.startFrame, &entry.endFrame);
    if (!entry.text.isEmpty())
      words.push_back(std::move(entry));
  }
  return phrases(words);
}

// Decoding keeps a thread busy for long, so it has its own pool and does not hold up work on the
// global one. The pool is never deleted, so no destructor waits for running decodings at exit.
QThreadPool& decodingPool() {
  static QThreadPool* pool = [] {
    auto* made = new QThreadPool();
    made->setObjectName(QStringLiteral("LocalSpeechDecoding"));
    return made;
  }();
  return *pool;
}

} // namespace

QString SystemSpeechEngine::defaultModelDirectory() {
  return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

QString SystemSpeechEngine::modelPackage() {
  return QStringLiteral("pocketsphinx-en-us");
}

SystemSpeechEngine::SystemSpeechEngine(QString modelDirectory)
    : m_modelDirectory(std::move(modelDirectory)) {}

bool SystemSpeechEngine::hasModel() const {
  return isInstalled(englishModel(m_modelDirectory));
}

// The language is judged first: an unsupported locale stays so even when the model is installed.
// The files are looked up on every call, so a model installed meanwhile is noticed.
LocalSpeechModelStatus SystemSpeechEngine::modelStatusNow(const QString& localeID) const {
  if (!isEnglish(localeID))
    return LocalSpeechModelStatus::unsupported;
  return hasModel() ? LocalSpeechModelStatus::ready : LocalSpeechModelStatus::notInstalled;
}

QCoro::Task<LocalSpeechModelStatus> SystemSpeechEngine::modelStatus(QString localeID) {
  co_return modelStatusNow(localeID);
}

QCoro::Task<void> SystemSpeechEngine::prepareModel(QString localeID) {
  switch (modelStatusNow(localeID)) {
  case LocalSpeechModelStatus::ready:
    co_return;
  case LocalSpeechModelStatus::notInstalled:
  // The status lookup here never gives this value; it is handled like a missing model.
  case LocalSpeechModelStatus::downloading:
    qCInfo(providersLog) << "no speech model in" << m_modelDirectory;
    throw ProviderError::permanent(
        localized("本机语音模型未安装：请用系统的软件包管理器安装 %@", modelPackage()));
  case LocalSpeechModelStatus::unsupported:
    throw ProviderError::permanent(localized("该语言暂不支持本机转写，请在设置中更换识别语言"));
  }
}

// The arguments are taken by value because the coroutine may still need them after it was
// suspended.
QCoro::Task<QList<TimedText>> SystemSpeechEngine::transcribe(QString filePath, QString localeID,
                                                              CancelToken cancel) {
  // Looks the status up once more and throws the fitting error; should the model have appeared in
  // between, it returns and the decoding goes on.
  if (modelStatusNow(localeID) != LocalSpeechModelStatus::ready)
    co_await prepareModel(localeID);
  // A promise can be moved but not copied; sharing it lets the task that holds it be copied.
  auto promise = std::make_shared<QPromise<QList<TimedText>>>();
  QFuture<QList<TimedText>> future = promise->future();
  promise->start();
  // Captures copies and not the engine itself, so the worker does not depend on the engine's
  // lifetime.
  decodingPool().start([promise, files = englishModel(m_modelDirectory), filePath, cancel] {
    try {
      promise->addResult(decode(files, filePath, cancel));
    } catch (...) {
      // An exception must not leave a pool task. It is stored here and thrown again on the waiting
      // side.
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  // The result is read on this thread once the worker has finished.
  co_await future;
  // A token fired while the decoding was ending still wins over a finished result.
  cancel.throwIfCancelled();
  co_return future.result();
}

} // namespace tov
