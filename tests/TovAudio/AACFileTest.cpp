#include "TovAudio/AACFile.h"

#include "AudioTestSupport.h"
#include "TovAudio/AacCafReader.h"
#include "TovAudio/AacCafWriter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioLevelMeter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    const std::int64_t frames = 100'003;
    {
      auto file = makeAACFile(path, format,
                              kept ? std::optional<std::int64_t>(frames) : std::nullopt);
      for (std::int64_t at = 0; at < frames; at += 4096)
        file->write(sineBuffer(format, std::min<std::int64_t>(4096, frames - at), at));
      file->close();
    }
    EXPECT_EQ(readableFrameCount(path), frames);
    AacCafReader reader(path);
    PcmBuffer buffer(reader.processingFormat(), 48000);
    ASSERT_EQ(reader.read(buffer), 48000);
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
  makeAACFile(empty, floatFormat(48000, 1))->close();
  for (const QString& path : {garbage, empty, dir.path() + "/missing.caf"}) {
    SCOPED_TRACE(path.toStdString());
    try {
      (void)readableFrameCount(path);
      ADD_FAILURE() << "counted";
    } catch (const AudioFileError& error) {
      EXPECT_EQ(error.kind(), path.endsWith("missing.caf") ? AudioFileError::Kind::systemError
                                                           : AudioFileError::Kind::corrupt);
    }
  }
}

} // namespace
} // namespace tov
