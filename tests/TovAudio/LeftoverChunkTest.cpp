#include "TovAudio/AudioFileError.h"
#include "TovAudio/LeftoverChunk.h"
#include "TovAudio/SoundFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace tov {
namespace {

// A 16 kHz mono 16-bit WAV file as a recorder killed mid-chunk leaves it: `headerFrames` in
// its sizes, `frames` of samples after them and `extraBytes` of a torn frame.
QByteArray leftoverWavBytes(std::uint32_t headerFrames, int frames, int extraBytes) {
  const auto le32 = [](std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
  };
  const auto le16 = [](std::uint16_t value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 2);
  };
  QByteArray wav = "RIFF" + le32(36 + headerFrames * 2) + "WAVE";
  wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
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

TEST(LeftoverChunk, RefusesWhatIsNoPcmWav) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("mic-0000.wav"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a wave file at all, only some text");
  file.close();
  EXPECT_THROW((void)sealLeftoverChunk(path), AudioFileError);
}

TEST(LeftoverChunk, NamesAChunkFileAndReadsItsNameBack) {
  EXPECT_EQ(chunkFileName(Track::system, 7), QStringLiteral("system-0007.wav"));
  const auto parts = parseChunkFileName(QStringLiteral("mic-0012.wav"));
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->track, Track::mic);
  EXPECT_EQ(parts->index, 12);
  for (const char* other : {"mic.caf", "speaker-0001.wav", "mic-1.wav", "mic-0001.wav.tmp"})
    EXPECT_FALSE(parseChunkFileName(QString::fromLatin1(other)).has_value()) << other;
}

} // namespace
} // namespace tov
