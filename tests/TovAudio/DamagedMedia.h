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

// The contents of every `nth` frame, not the header, overwritten: a copy that went wrong
// here and there, the audio between intact.
inline QByteArray withEveryNthFrameBad(const QByteArray& adts, qsizetype nth) {
  QByteArray spoiled = adts;
  const std::vector<qsizetype> frames = adtsFrames(adts);
  for (std::size_t frame = nth - 1; frame < frames.size(); frame += nth) {
    const qsizetype at = frames[frame];
    const qsizetype size = adtsFrameSize(adts, at);
    for (qsizetype i = 7; i < size; ++i)
      spoiled[at + i] = static_cast<char>(0xA5 ^ (i * 37));
  }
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

// Nothing but `count` ADTS frames that hold their header and nothing else, the header that
// of the first frame of `adts`.
inline QByteArray onlyEmptyFrames(const QByteArray& adts, qsizetype count) {
  return withEmptyFrames(adts, count).mid(adts.size());
}

// The size of the MPEG audio layer II or III frame whose header begins at `at`; 0 where none
// begins there.
inline qsizetype mp3FrameSize(const QByteArray& stream, qsizetype at) {
  if (at + 4 > stream.size())
    return 0;
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(stream[at + i]); };
  if (byte(0) != 0xFF || (byte(1) & 0xE0) != 0xE0)
    return 0;
  const int version = (byte(1) >> 3) & 0x03;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (byte(1) >> 1) & 0x03;    // 1: III, 2: II
  const int bitrateIndex = byte(2) >> 4;
  const int rateIndex = (byte(2) >> 2) & 0x03;
  if (version == 1 || (layer != 1 && layer != 2) || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3)
    return 0;
  static constexpr int mpeg1Layer3[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
  static constexpr int mpeg1Layer2[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                        128, 160, 192, 224, 256, 320, 384};
  static constexpr int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int rates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int kbps =
      mpeg1 ? (layer == 1 ? mpeg1Layer3 : mpeg1Layer2)[bitrateIndex] : mpeg2[bitrateIndex];
  const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int perBit = (layer == 1 && !mpeg1) ? 72 : 144;
  return perBit * kbps * 1000 / rate + ((byte(2) >> 1) & 0x01);
}

// Where each MPEG audio frame of `mp3` begins, from the first (after any ID3v2 tag) up to the
// first place where none does.
inline std::vector<qsizetype> mp3Frames(const QByteArray& mp3) {
  qsizetype at = 0;
  if (mp3.startsWith("ID3") && mp3.size() >= 10) {
    const auto byte = [&](qsizetype i) { return static_cast<qsizetype>(mp3[i] & 0x7F); };
    at = 10 + ((byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9));
  }
  std::vector<qsizetype> starts;
  while (at < mp3.size()) {
    const qsizetype size = mp3FrameSize(mp3, at);
    if (size < 4)
      break;
    starts.push_back(at);
    at += size;
  }
  return starts;
}

// Bytes of no meaning, the same for the same `seed`.
inline QByteArray noise(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) {
    seed = seed * 1664525 + 1013904223;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Followed by `count` frames that look like its own (the header of its last frame) but hold
// noise: what a disk may hold after a crash that looks like sound to a demuxer.
inline QByteArray withMp3LikeJunk(const QByteArray& mp3, qsizetype count) {
  const std::vector<qsizetype> frames = mp3Frames(mp3);
  if (frames.empty())
    return mp3;
  const QByteArray header = mp3.mid(frames.back(), 4);
  const qsizetype size = mp3FrameSize(mp3, frames.back());
  QByteArray spoiled = mp3;
  spoiled.reserve(mp3.size() + count * size);
  for (qsizetype i = 0; i < count; ++i)
    spoiled += header + noise(size - 4, static_cast<quint32>(i) + 1);
  return spoiled;
}

// The frames of an ADTS stream and of an MP3 in turn, one of each, as long as both last.
inline QByteArray adtsAndMp3InTurn(const QByteArray& adts, const QByteArray& mp3) {
  const std::vector<qsizetype> aac = adtsFrames(adts);
  const std::vector<qsizetype> mpeg = mp3Frames(mp3);
  QByteArray mixed;
  for (std::size_t i = 0; i < aac.size() && i < mpeg.size(); ++i) {
    mixed += adts.mid(aac[i], adtsFrameSize(adts, aac[i]));
    mixed += mp3.mid(mpeg[i], mp3FrameSize(mp3, mpeg[i]));
  }
  return mixed;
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
  write("damaged-empty-frames-only.aac", onlyEmptyFrames(adts, 2000));
  write("damaged-then-mp3-like-junk.mp3", withMp3LikeJunk(mp3, 100));
  write("damaged-adts-and-mp3.aac", adtsAndMp3InTurn(adts, mp3));
}

} // namespace tov::test::DamagedMedia
