#include "TovAudio/LeftoverChunk.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/SoundFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>

namespace tov {
namespace {

QByteArray le32(std::uint32_t value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  return QByteArray(bytes, 4);
}

QByteArray le16(std::uint16_t value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  return QByteArray(bytes, 2);
}

// A chunk of a RIFF file: id, size and content, with the pad byte an odd size takes.
QByteArray riffChunk(const char* id, const QByteArray& content) {
  return id + le32(content.size()) + content + QByteArray(content.size() % 2, '\0');
}

// A 16 kHz mono 16-bit WAV file as a recorder killed mid-chunk leaves it: `headerFrames` in
// its sizes, `frames` of samples after them and `extraBytes` of a torn frame; `beforeData`
// holds the chunks between "fmt " and "data".
QByteArray leftoverWavBytes(std::uint32_t headerFrames, int frames, int extraBytes,
                            const QByteArray& beforeData = {}) {
  QByteArray wav = "RIFF" + le32(36 + beforeData.size() + headerFrames * 2) + "WAVE";
  wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
  wav += beforeData;
  wav += "data" + le32(headerFrames * 2);
  for (int i = 0; i < frames; ++i)
    wav += le16(static_cast<std::uint16_t>(i));
  wav += QByteArray(extraBytes, '\x7f');
  return wav;
}

TEST(LeftoverChunk, SealsTheHeaderAtTheWholeFramesOnDisk) {
  struct Case {
    const char* name;
    std::uint32_t headerFrames;
    int frames;
    int extraBytes;
  };
  for (const Case& c : {Case{"killed before the first header update", 0, 4000, 0},
                        Case{"killed after writing more than the header says", 1000, 4000, 1},
                        Case{"closed properly", 4000, 4000, 0}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mic-0002.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(leftoverWavBytes(c.headerFrames, c.frames, c.extraBytes));
    file.close();

    const SealedChunk sealed = sealLeftoverChunk(path);
    EXPECT_EQ(sealed.frames, c.frames);
    EXPECT_EQ(sealed.sampleRateHz, 16000.0);
    EXPECT_EQ(soundFileFrameCount(path), c.frames);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 2 * c.frames);
  }
}

// Chunks of odd size are followed by their pad byte, in the file and in its INFO list; a
// header cut short or a size reaching past the end is refused or passed over, never read
// beyond what is there.
TEST(LeftoverChunk, WalksTheHeaderChunksWhateverTheirSizes) {
  const QByteArray note = riffChunk("ICMT", chunkStartNote(4800).toLatin1() + '\0');
  const QByteArray oddEntry = riffChunk("ISFT", "abcde");
  const QByteArray whole = leftoverWavBytes(100, 100, 0);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool sealed;
    std::optional<std::int64_t> startFrame;
  };
  const Case cases[] = {
      {"an odd-sized chunk before the samples",
       leftoverWavBytes(100, 100, 0, riffChunk("junk", "xyz")), true, std::nullopt},
      {"an odd-sized INFO entry before the note",
       leftoverWavBytes(100, 100, 0, riffChunk("LIST", "INFO" + oddEntry + note)), true, 4800},
      {"an INFO entry whose size reaches past its list",
       leftoverWavBytes(100, 100, 0,
                        riffChunk("LIST", "INFO" + QByteArray("ISFT") + le32(4000) + note)),
       true, std::nullopt},
      {"cut short in the format", whole.left(30), false, std::nullopt},
      {"cut short in the INFO list",
       leftoverWavBytes(100, 100, 0, riffChunk("LIST", "INFO" + oddEntry + note)).left(60), false,
       std::nullopt},
      {"a list whose size reaches past the end",
       whole.left(36) + "LIST" + le32(4000) + "INFO" + whole.mid(36), false, std::nullopt},
      {"a chunk of the largest size", whole.left(36) + "junk" + le32(0xFFFFFFFF) + whole.mid(36),
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mic-0001.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    if (!c.sealed) {
      EXPECT_THROW((void)sealLeftoverChunk(path), AudioFileError);
      continue;
    }
    SealedChunk sealed;
    ASSERT_NO_THROW(sealed = sealLeftoverChunk(path));
    EXPECT_EQ(sealed.frames, 100);
    EXPECT_EQ(sealed.startFrame, c.startFrame);
    EXPECT_EQ(soundFileFrameCount(path), 100);
  }
}

TEST(LeftoverChunk, RefusesWhatIsNoPcmWav) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("mic-0000.wav"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a wave file at all, only some text");
  file.close();
  EXPECT_THROW((void)sealLeftoverChunk(path), AudioFileError);
}

// Only the names the recorder writes are read back: four digits, more only from 10000 on,
// so that no second spelling of a stored chunk counts as another file of the same chunk.
TEST(LeftoverChunk, NamesAChunkFileAndReadsItsNameBack) {
  EXPECT_EQ(chunkFileName(Track::system, 7), QStringLiteral("system-0007.wav"));
  EXPECT_EQ(chunkFileName(Track::mic, 12345), QStringLiteral("mic-12345.wav"));
  struct Case {
    const char* name;
    Track track;
    int index;
  };
  for (const Case& c : {Case{"mic-0012.wav", Track::mic, 12}, Case{"system-0000.wav", Track::system, 0},
                        Case{"mic-9999.wav", Track::mic, 9999}, Case{"mic-12345.wav", Track::mic, 12345}}) {
    SCOPED_TRACE(c.name);
    const auto parts = parseChunkFileName(QString::fromLatin1(c.name));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->track, c.track);
    EXPECT_EQ(parts->index, c.index);
    EXPECT_EQ(chunkFileName(parts->track, parts->index), QString::fromLatin1(c.name));
  }
  for (const char* other : {"mic.caf", "speaker-0001.wav", "mic-1.wav", "mic-0001.wav.tmp",
                            "mic-00000.wav", "mic-00012.wav", "mic-012345.wav"})
    EXPECT_FALSE(parseChunkFileName(QString::fromLatin1(other)).has_value()) << other;
}

// A chunk that cannot be opened says why, as the system gave it; one that is gone is not
// made.
TEST(LeftoverChunk, AChunkThatCannotBeOpenedSaysWhy) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("mic-0000.wav"));
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mic-0001.wav")));
  struct Case {
    const char* name;
    QString path;
    int error;
  };
  const Case cases[] = {
      {"gone", dir.filePath(QStringLiteral("mic-0002.wav")), ENOENT},
      {"a folder", dir.filePath(QStringLiteral("mic-0001.wav")), EISDIR},
      {"below a file", file + QStringLiteral("/mic-0003.wav"), ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)sealLeftoverChunk(c.path);
      ADD_FAILURE() << "sealed";
    } catch (const AudioFileError& error) {
      EXPECT_EQ(error.kind(), AudioFileError::Kind::systemError);
      EXPECT_EQ(error.systemErrorCode(), c.error);
      EXPECT_EQ(error.path(), c.path);
    }
    EXPECT_EQ(QFileInfo(c.path).isFile(), false);
  }
}

} // namespace
} // namespace tov
