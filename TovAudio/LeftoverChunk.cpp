#include "TovAudio/LeftoverChunk.h"

#include "TovAudio/AudioFileError.h"
#include "TovCore/Support/StoredText.h"

#include <QFile>
#include <QRegularExpression>

#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tov {

namespace {

constexpr qint64 riffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr qint64 chunkHeaderBytes = 8;  // id, size

AudioFileError notAChunk(const QString& path) {
  return AudioFileError(AudioFileError::Kind::corrupt, path);
}

const QByteArray startNotePrefix = QByteArrayLiteral("chunk-start-frame=");

// A chunk found by forEachChunk(): where its content starts, the size its header gives and
// how much of that lies inside the walked range (less in a cut-short file or for a bogus size).
struct RiffChunk {
  QByteArray id;
  std::uint32_t size = 0;
  qint64 contentAt = 0;
  qint64 availableBytes = 0;
};

// Steps through the chunks whose headers lie whole in [from, to) of `file`, an odd-sized one
// followed by its pad byte. `visit` finds the file at the chunk's content and may read or walk
// it; the walk stops when it returns false or a header cannot be read.
template <typename Visit>
void forEachChunk(QIODevice& file, qint64 from, qint64 to, Visit visit) {
  qint64 at = from;
  while (at + chunkHeaderBytes <= to) {
    if (!file.seek(at))
      return;
    const QByteArray header = file.read(chunkHeaderBytes);
    if (header.size() != chunkHeaderBytes)
      return;
    const auto size = qFromLittleEndian<std::uint32_t>(header.constData() + 4);
    const qint64 contentAt = at + chunkHeaderBytes;
    if (!visit(RiffChunk{header.left(4), size, contentAt,
                         std::min<qint64>(size, std::max<qint64>(0, to - contentAt))}))
      return;
    at = contentAt + size + (size % 2);
  }
}

// The start a chunkStartNote() in the LIST chunk `list` gives, when it is an INFO list.
std::optional<std::int64_t> startFrameOf(QIODevice& file, const RiffChunk& list) {
  if (list.availableBytes < 4 || file.read(4) != "INFO")
    return std::nullopt;
  std::optional<std::int64_t> startFrame;
  forEachChunk(file, list.contentAt + 4, list.contentAt + list.availableBytes,
               [&](const RiffChunk& entry) {
                 if (entry.id != "ICMT")
                   return true;
                 const QByteArray text = file.read(entry.availableBytes);
                 if (!text.startsWith(startNotePrefix))
                   return true;
                 bool ok = false;
                 // The text ends with its NUL.
                 const std::int64_t frame =
                     text.mid(startNotePrefix.size()).split('\0').front().toLongLong(&ok);
                 if (ok && frame >= 0)
                   startFrame = frame;
                 return false;
               });
  return startFrame;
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
  const int index = match.captured(2).toInt();
  // Only the name the recorder gives that index: "mic-00000.wav" is not a second chunk 0.
  if (chunkFileName(*track, index) != fileName)
    return std::nullopt;
  return ChunkFileNameParts{*track, index};
}

QString chunkStartNote(std::int64_t startFrame) {
  return QString::fromLatin1(startNotePrefix) + QString::number(startFrame);
}

SealedChunk sealLeftoverChunk(const QString& path) {
  // Opened here rather than by QFile, whose failure keeps no errno.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    throw AudioFileError::fromErrno(errno, path);
  QFile file;
  if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
    const int error = errno;
    ::close(fd);
    throw AudioFileError::fromErrno(error, path);
  }
  const qint64 fileBytes = file.size();
  const QByteArray riff = file.read(riffHeaderBytes);
  if (riff.size() != riffHeaderBytes || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
    throw notAChunk(path);

  // Walk the chunks up to "data"; "fmt " comes before it in every file the recorder writes.
  std::optional<std::uint16_t> formatTag, channels, bitsPerSample;
  std::uint32_t sampleRate = 0;
  std::optional<std::int64_t> startFrame;
  qint64 dataAt = -1;
  forEachChunk(file, riffHeaderBytes, fileBytes, [&](const RiffChunk& chunk) {
    if (chunk.id == "data") {
      dataAt = chunk.contentAt - chunkHeaderBytes;
      return false;
    }
    if (chunk.id == "fmt ") {
      const QByteArray format = file.read(16);
      if (format.size() != 16)
        throw notAChunk(path);
      formatTag = qFromLittleEndian<std::uint16_t>(format.constData());
      channels = qFromLittleEndian<std::uint16_t>(format.constData() + 2);
      sampleRate = qFromLittleEndian<std::uint32_t>(format.constData() + 4);
      bitsPerSample = qFromLittleEndian<std::uint16_t>(format.constData() + 14);
    }
    // The recorder's note comes before the samples; a few hundred bytes at most.
    if (chunk.id == "LIST" && chunk.size <= 4096)
      startFrame = startFrameOf(file, chunk);
    return true;
  });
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
