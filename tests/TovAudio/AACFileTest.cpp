/*
 * Writes short sine tones as AAC in CAF files and reads them back, or spoils a file and expects an
 * AudioFileError of a given kind. makeAACFile gives the writer, which must be closed before
 * readableFrameCount or AacCafReader opens the path. aacFileWithPacketCounts starts from a real
 * sound file and overwrites nothing but its counts, so that a refusal can only come from them. The
 * files live in a QTemporaryDir that goes when its test ends.
 */
#include "TovAudio/AACFile.h"

#include "AudioTestSupport.h"
#include "TovAudio/AacCafReader.h"
#include "TovAudio/AacCafWriter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/Capture/AudioLevelMeter.h"
#include "TovAudio/CafChunks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace tov {
namespace {

using test::floatFormat;
using test::sineBuffer;

TEST(AACFile, BitRateFollowsTheRateAndChannels) {
  struct Case {
    double rateHz;
    int channels;
    std::int64_t bitRate;
  };
  // One channel at 44.1 kHz gets 64,000 bit/s, and two at 48 kHz get 2 x 64,000 = 128,000; the
  // lower rates get less per channel.
  for (const auto& c : {Case{48000, 2, 128'000}, Case{44100, 1, 64'000}, Case{24000, 1, 32'000},
                        Case{16000, 1, 24'000}}) {
    SCOPED_TRACE(c.rateHz);
    EXPECT_EQ(AacCafWriter::bitRateFor(floatFormat(c.rateHz, c.channels)), c.bitRate);
  }
}

// Encoder delay and the last packet's padding are trimmed: the frames written come back,
// with the sound in them, and FFmpeg reads the file too.
TEST(AACFile, ReadsBackExactlyTheFramesWrittenWhetherTheTableWasKeptCurrentOrNot) {
  QTemporaryDir dir;
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "table kept current" : "table written at close");
    const QString path = dir.path() + (kept ? "/kept.caf" : "/closed.caf");
    const auto format = floatFormat(48000, 2);
    // Not a multiple of the 1,024 frames in an AAC packet: 97 packets make 99,328 frames and 675
    // are left over. A count by whole packets would therefore miss the expected number.
    const std::int64_t frames = 100'003;
    {
      auto file = makeAACFile(path, format,
                              kept ? std::optional<std::int64_t>(frames) : std::nullopt);
      // Gives 24 buffers of 4,096 frames and a last one of 1,699. Passing the position on lets the
      // tone continue from buffer to buffer.
      for (std::int64_t at = 0; at < frames; at += 4096)
        file->write(sineBuffer(format, std::min<std::int64_t>(4096, frames - at), at));
      file->close();
    }
    EXPECT_EQ(readableFrameCount(path), frames);
    AacCafReader reader(path);
    PcmBuffer buffer(reader.processingFormat(), 48000);
    ASSERT_EQ(reader.read(buffer), 48000);
    // A sine with a peak of 0.5 has an RMS of about 0.354, so silence or wrongly scaled samples
    // fail here even when the frame count is right.
    EXPECT_NEAR(AudioLevelMeter::level(buffer).rms, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(test::permissionBits(path), 0600);
    EXPECT_EQ(test::toolOutput("ffprobe", {"-v", "error", "-show_entries",
                                           "stream=codec_name,sample_rate,channels", "-of",
                                           "csv=p=0", path}),
              QStringLiteral("aac,48000,2"));
  }
}

TEST(AACFile, CountingFailsForFilesThatAreNotWholeAac) {
  QTemporaryDir dir;
  const QString garbage = dir.path() + "/garbage.caf";
  QFile file(garbage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("caff\\0\\1\\0\\0not really a file");
  file.close();
  const QString empty = dir.path() + "/empty.caf";
  // Closed without any write: a file with no frames must count as corrupt, not as a length of
  // zero.
  makeAACFile(empty, floatFormat(48000, 1))->close();
  for (const QString& path : {garbage, empty, dir.path() + "/missing.caf"}) {
    SCOPED_TRACE(path.toStdString());
    try {
      (void)readableFrameCount(path);
      ADD_FAILURE() << "counted";
    } catch (const AudioFileError& error) {
      // Only the missing file fails in the system call that opens it; the other two open, and it
      // is their content that is refused.
      EXPECT_EQ(error.kind(), path.endsWith("missing.caf") ? AudioFileError::Kind::systemError
                                                           : AudioFileError::Kind::corrupt);
    }
  }
}

// Writes an AAC file and then puts the given counts into its packet table: the frames
// that are valid, the encoder's priming and the last packet's remainder.
void aacFileWithPacketCounts(const QString& path, std::int64_t valid, std::int64_t priming,
                             std::int64_t remainder) {
  // A failed ASSERT below returns from this helper only, not from the calling test.
  test::writeAacFile(path, floatFormat(16000, 1), 2048);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  qsizetype at = caf::fileHeaderBytes;
  for (;;) {
    ASSERT_LE(at + caf::chunkHeaderBytes, bytes.size()) << "no packet table";
    // Reads a big-endian number, as CAF stores them: bytes 0, 0, 1, 0 give 256. The cast to
    // unsigned char keeps bytes from 0x80 up from being sign-extended over the higher ones.
    const auto field = [&](qsizetype offset, int width) {
      std::uint64_t value = 0;
      for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
      return value;
    };
    const auto type = static_cast<std::uint32_t>(field(at, 4));
    const auto size = static_cast<qsizetype>(field(at + 4, 8));
    if (type == caf::packetTableChunk)
      break;
    // The stored size leaves out the chunk's own header, so both are added to reach the next
    // chunk.
    at += caf::chunkHeaderBytes + size;
  }
  QByteArray counts;
  caf::putU64(counts, static_cast<std::uint64_t>(valid));
  caf::putU32(counts, static_cast<std::uint32_t>(priming));
  caf::putU32(counts, static_cast<std::uint32_t>(remainder));
  // Skips the 8-byte packet count, which stays true. The 8 + 4 + 4 bytes put in replace as many,
  // so no chunk size or later offset changes.
  bytes.replace(at + caf::chunkHeaderBytes + 8, counts.size(), counts);
  // readAll left the position at the end, where the write would append a second copy.
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Counts that add up past the largest frame count once wrapped to a small sum; the reader
// refuses them when it opens the file, not by a later read.
TEST(AACFile, APacketTableWhoseCountsOverrunItsPacketsIsRefusedOnOpening) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::int64_t valid;
    std::int64_t priming;
    std::int64_t remainder;
  };
  // The first two rows pass the 64-bit maximum when summed, the first by just 1. The last two do
  // not overflow, but claim 4,294,967,295 frames of a file made from 2,048.
  const Case cases[] = {
      {"valid frames at the maximum plus one frame of priming", most, 1, 0},
      {"valid frames near the maximum plus the largest priming and remainder", most - 1000,
       0xFFFF'FFFF, 0xFFFF'FFFF},
      {"priming past the packets", 0, 0xFFFF'FFFF, 0},
      {"remainder past the packets", 0, 0, 0xFFFF'FFFF},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.path() + QStringLiteral("/crafted.caf");
    QFile::remove(path);
    aacFileWithPacketCounts(path, c.valid, c.priming, c.remainder);
    try {
      // The constructor alone must throw; length() is called only to describe a failure.
      const AacCafReader reader(path);
      ADD_FAILURE() << "opened, with a length of " << reader.length() << " frames";
    } catch (const AudioFileError& error) {
      EXPECT_EQ(error.kind(), AudioFileError::Kind::corrupt);
    }
  }
  // The same file with its own counts opens: only the counts were wrong.
  const QString sound = dir.path() + QStringLiteral("/sound.caf");
  test::writeAacFile(sound, floatFormat(16000, 1), 2048);
  EXPECT_EQ(AacCafReader(sound).length(), 2048);
}

} // namespace
} // namespace tov
