#pragma once

// Files an import must cope with: raw audio streams spoiled the way a crash, a full card or
// a bad copy spoils them, and files it may not read, for the import tests, the import
// benchmark and the seeds of the import fuzzers. Header only; no test framework.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace tov::test::DamagedMedia {

// The size of the ADTS frame whose header begins at `at`; 0 where no header begins there.
inline qsizetype adtsFrameSize(const QByteArray& stream, qsizetype at) {
  if (at + 7 > stream.size())
    return 0;
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(stream[at + i]); };
  if (byte(0) != 0xFF || (byte(1) & 0xF6) != 0xF0)
    return 0;
  return ((byte(3) & 0x03) << 11) | (byte(4) << 3) | (byte(5) >> 5);
}

// Where each ADTS frame of `stream` begins, up to the first place where none does.
inline std::vector<qsizetype> adtsFrames(const QByteArray& stream) {
  std::vector<qsizetype> starts;
  for (qsizetype at = 0; at < stream.size();) {
    const qsizetype size = adtsFrameSize(stream, at);
    if (size < 7)
      break;
    starts.push_back(at);
    at += size;
  }
  return starts;
}

// Cut off in the middle of its middle frame: a recording that stopped part-way.
inline QByteArray cutInAFrame(const QByteArray& adts) {
  const std::vector<qsizetype> frames = adtsFrames(adts);
  if (frames.empty())
    return adts;
  const qsizetype at = frames[frames.size() / 2];
  return adts.left(at + adtsFrameSize(adts, at) / 2);
}

// The contents of its middle frame, not the header, overwritten: one frame that does not
// decode, the audio before and after it intact.
inline QByteArray withABadFrame(const QByteArray& adts) {
  QByteArray spoiled = adts;
  const std::vector<qsizetype> frames = adtsFrames(adts);
  if (frames.empty())
    return spoiled;
  const qsizetype at = frames[frames.size() / 2];
  const qsizetype size = adtsFrameSize(adts, at);
  for (qsizetype i = 7; i < size; ++i)
    spoiled[at + i] = static_cast<char>(0xA5 ^ (i * 37));
  return spoiled;
}

// Followed by `count` frames that hold their header and nothing else.
inline QByteArray withEmptyFrames(const QByteArray& adts, qsizetype count) {
  const std::vector<qsizetype> frames = adtsFrames(adts);
  if (frames.empty())
    return adts;
  // The first frame's header without its checksum, saying 7 bytes long.
  QByteArray header = adts.mid(frames.front(), 7);
  header[1] = static_cast<char>(header[1] | 0x01);
  header[3] = static_cast<char>((header[3] & 0xFC) | ((7 >> 11) & 0x03));
  header[4] = static_cast<char>((7 >> 3) & 0xFF);
  header[5] = static_cast<char>(((7 & 0x07) << 5) | (header[5] & 0x1F));
  QByteArray spoiled = adts;
  spoiled.reserve(adts.size() + count * header.size());
  for (qsizetype i = 0; i < count; ++i)
    spoiled += header;
  return spoiled;
}

// A file of the kernel's that nobody may read, root included (mode 0200, and the kernel
// checks its mode also for root): a link to it stands for a file without read permission
// where the tests run as root, whom a file's own mode does not stop.
inline QString unreadableKernelFile() {
  return QStringLiteral("/proc/sys/vm/drop_caches");
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` at `path`, then, when `size` is larger, extends the file to it with
// nothing (a hole, which reads as zeros and takes no room): a file that goes on after its
// audio with what the disk held. False when it cannot.
inline bool writeFile(const QString& path, const QByteArray& bytes, qint64 size = 0) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(bytes) != bytes.size())
    return false;
  return size <= bytes.size() || file.resize(size);
}

// Small spoiled copies of an ADTS stream and an MP3 in `folder`, one of each way to spoil
// them, for the seeds of the import fuzzers (the holes are written out, small).
inline void writeSmallDamagedCopies(const QString& folder, const QByteArray& adts,
                                    const QByteArray& mp3) {
  const QByteArray nothing(64 << 10, '\0');
  const auto write = [&](const char* name, const QByteArray& bytes) {
    writeFile(folder + QLatin1Char('/') + QLatin1String(name), bytes);
  };
  write("damaged-then-nothing.aac", adts + nothing);
  write("damaged-then-empty-frames.aac", withEmptyFrames(adts, 200));
  write("damaged-cut.aac", cutInAFrame(adts));
  write("damaged-bad-frame.aac", withABadFrame(adts));
  write("damaged-then-nothing.mp3", mp3 + nothing);
  write("damaged-cut.mp3", mp3.left(mp3.size() / 2 + 100));
}

} // namespace tov::test::DamagedMedia
