#include "TovAudio/SoundFile.h"

#include "AudioTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace tov {
namespace {

using test::floatFormat;
using test::int16Format;
using test::sineBuffer;

struct HeaderCase {
  const char* name;
  SoundFileWriter::Container container;
  AudioFormat format;
  std::int64_t fragmentFrames;
};

void PrintTo(const HeaderCase& row, std::ostream* out) {
  *out << row.name;
}

// A chunk file (16 kHz mono, 16-bit WAV) and a full track (48 kHz stereo float CAF) written a
// fragment at a time. Whatever the fragments' size, the header the file holds after each
// write accounts for all but at most a quarter second of it, so a crash leaves it readable up
// to a recent point; and it is rewritten a few times per second of audio, not once a write.
class SoundFileHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(SoundFileHeader, FollowsTheWritingAFewTimesASecondWhateverTheFragments) {
  const HeaderCase& row = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("track"));
  const auto rate = static_cast<std::int64_t>(row.format.sampleRateHz);
  const std::int64_t total = rate / 2;
  const AudioFormat floats = floatFormat(row.format.sampleRateHz, row.format.channelCount);
  const PcmBuffer fragment = [&] {
    const PcmBuffer sine = sineBuffer(floats, row.fragmentFrames);
    if (row.format.sampleType == SampleType::float32)
      return sine;
    PcmBuffer converted(row.format, row.fragmentFrames);
    converted.setFrameLength(row.fragmentFrames);
    const auto from = sine.samples<float>(0);
    auto* to = reinterpret_cast<std::int16_t*>(converted.plane(0).data());
    for (std::size_t i = 0; i < from.size(); ++i)
      to[i] = static_cast<std::int16_t>(from[i] * 32767.0f);
    return converted;
  }();

  // The header is what lies before the first frame (libsndfile keeps its size).
  const auto headerOf = [&path](qint64 length) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
  };
  SoundFileWriter writer(path, row.container, row.format);
  writer.write(fragment);
  const qint64 headerLength =
      QFileInfo(path).size() - row.fragmentFrames * row.format.bytesPerFrame();
  ASSERT_GT(headerLength, 0);
  QByteArray header = headerOf(headerLength);
  std::int64_t rewrites = 0;
  std::int64_t furthestBehind = 0;
  for (std::int64_t written = row.fragmentFrames; written < total;) {
    writer.write(fragment);
    written += row.fragmentFrames;
    const QByteArray now = headerOf(headerLength);
    if (now != header)
      ++rewrites;
    header = now;
    // What a player reads of the file as it is.
    const std::int64_t readable = soundFileFrameCount(path);
    ASSERT_LE(readable, written);
    furthestBehind = std::max(furthestBehind, written - readable);
  }
  writer.close();

  EXPECT_LE(furthestBehind, rate / 4 + row.fragmentFrames)
      << "the header lags its file by up to " << furthestBehind << " frames";
  // Half a second of audio: a rewrite a quarter second at most, and one or two at the ends.
  EXPECT_LE(rewrites, 4) << "for fragments of " << row.fragmentFrames << " frames";
  EXPECT_EQ(soundFileFrameCount(path), writer.framesWritten());
  EXPECT_EQ(writer.framesWritten(), (total + row.fragmentFrames - 1) / row.fragmentFrames * row.fragmentFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, SoundFileHeader,
    testing::Values(HeaderCase{"chunkOf2", SoundFileWriter::Container::wav, int16Format(16000, 1), 2},
                    HeaderCase{"chunkOf32", SoundFileWriter::Container::wav, int16Format(16000, 1), 32},
                    HeaderCase{"chunkOf1024", SoundFileWriter::Container::wav, int16Format(16000, 1), 1024},
                    HeaderCase{"fullTrackOf2", SoundFileWriter::Container::caf, floatFormat(48000, 2), 2},
                    HeaderCase{"fullTrackOf1024", SoundFileWriter::Container::caf, floatFormat(48000, 2), 1024}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tov
