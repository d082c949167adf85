#include "TovAudio/LeftoverChunk.h"

#include "TovAudio/AudioFileError.h"
#include "TovCore/Support/StoredText.h"

#include <QFile>
#include <QRegularExpression>

#include <QtEndian>

namespace tov {

namespace {

constexpr qint64 riffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr qint64 chunkHeaderBytes = 8;  // id, size

AudioFileError notAChunk(const QString& path) {
  return AudioFileError(AudioFileError::Kind::corrupt, path);
}

const QByteArray startNotePrefix = QByteArrayLiteral("chunk-start-frame=");

// The start a chunkStartNote() in the INFO list `list` (the LIST chunk's content) gives.
std::optional<std::int64_t> startFrameOf(const QByteArray& list) {
  if (!list.startsWith("INFO"))
    return std::nullopt;
  qsizetype at = 4;
  while (at + chunkHeaderBytes <= list.size()) {
    const QByteArray id = list.mid(at, 4);
    const auto size = qFromLittleEndian<std::uint32_t>(list.constData() + at + 4);
    const QByteArray text = list.mid(at + chunkHeaderBytes, size);
    if (id == "ICMT" && text.startsWith(startNotePrefix)) {
      bool ok = false;
      // The text ends with its NUL.
      const std::int64_t frame =
          text.mid(startNotePrefix.size()).split('\0').front().toLongLong(&ok);
      return ok && frame >= 0 ? std::optional(frame) : std::nullopt;
    }
    at += chunkHeaderBytes + size + (size % 2);
  }
  return std::nullopt;
}

} // namespace

QString chunkFileName(Track track, int index) {
  return toStored(track) + QLatin1Char('-') + QString::asprintf("%04d", index) +
         QStringLiteral(".wav");
}

std::optional<ChunkFileNameParts> parseChunkFileName(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral("^([a-z]+)-(\\d{4,9})\\.wav$"));
  const auto match = pattern.match(fileName);
  if (!match.hasMatch())
    return std::nullopt;
  const auto track = fromStored<Track>(match.capturedView(1));
  if (!track)
    return std::nullopt;
  return ChunkFileNameParts{*track, match.captured(2).toInt()};
}

QString chunkStartNote(std::int64_t startFrame) {
  return QString::fromLatin1(startNotePrefix) + QString::number(startFrame);
}

SealedChunk sealLeftoverChunk(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite))
    throw AudioFileError(AudioFileError::Kind::systemError, path);
  const qint64 fileBytes = file.size();
  const QByteArray riff = file.read(riffHeaderBytes);
  if (riff.size() != riffHeaderBytes || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
    throw notAChunk(path);

  // Walk the chunks up to "data"; "fmt " comes before it in every file the recorder writes.
  std::optional<std::uint16_t> formatTag, channels, bitsPerSample;
  std::uint32_t sampleRate = 0;
  std::optional<std::int64_t> startFrame;
  qint64 at = riffHeaderBytes;
  qint64 dataAt = -1;
  while (at + chunkHeaderBytes <= fileBytes) {
    file.seek(at);
    const QByteArray header = file.read(chunkHeaderBytes);
    if (header.size() != chunkHeaderBytes)
      break;
    const QByteArray id = header.left(4);
    const auto size = qFromLittleEndian<std::uint32_t>(header.constData() + 4);
    if (id == "data") {
      dataAt = at;
      break;
    }
    if (id == "fmt ") {
      const QByteArray format = file.read(16);
      if (format.size() != 16)
        throw notAChunk(path);
      formatTag = qFromLittleEndian<std::uint16_t>(format.constData());
      channels = qFromLittleEndian<std::uint16_t>(format.constData() + 2);
      sampleRate = qFromLittleEndian<std::uint32_t>(format.constData() + 4);
      bitsPerSample = qFromLittleEndian<std::uint16_t>(format.constData() + 14);
    }
    // The recorder's note comes before the samples; a few hundred bytes at most.
    if (id == "LIST" && size <= 4096)
      startFrame = startFrameOf(file.read(size));
    at += chunkHeaderBytes + size + (size % 2);
  }
  // 1: PCM; 0xFFFE: extensible, which libsndfile writes for wider samples.
  if (dataAt < 0 || !formatTag || (*formatTag != 1 && *formatTag != 0xFFFE) || !channels ||
      *channels == 0 || !bitsPerSample || *bitsPerSample % 8 != 0 || *bitsPerSample == 0 ||
      sampleRate == 0)
    throw notAChunk(path);

  const qint64 frameBytes = static_cast<qint64>(*channels) * (*bitsPerSample / 8);
  const qint64 dataStart = dataAt + chunkHeaderBytes;
  const qint64 frames = std::max<qint64>(0, fileBytes - dataStart) / frameBytes;
  const qint64 dataBytes = frames * frameBytes;
  // The header is written after the samples: what a kill cut short is only ever the sizes.
  const auto patch = [&](qint64 offset, std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    return file.seek(offset) && file.write(bytes, 4) == 4;
  };
  const bool sealed = file.resize(dataStart + dataBytes) &&
                      patch(4, static_cast<std::uint32_t>(dataStart + dataBytes - 8)) &&
                      patch(dataAt + 4, static_cast<std::uint32_t>(dataBytes)) && file.flush();
  if (!sealed)
    throw AudioFileError(AudioFileError::Kind::systemError, path);
  return {frames, static_cast<double>(sampleRate), startFrame};
}

} // namespace tov
