// Opens arbitrary bytes as one of the recorder's AAC files (a full track or a segment) and
// reads it to its end, as the read-back, the merge and the mix do. The reader must neither
// crash nor hang; it refuses only with AudioFileError, never states more frames than the
// file's packets can hold, and never hands out more than it stated.
//
// Seeds: before the run, the AAC writer writes two small files into the first corpus folder
// given (one whose packet table was kept current while writing, one whose table was written
// at the close), so the fuzzer starts from files of the writer as it is now.
#include "FuzzSupport.h"
#include "TovAudio/AACFile.h"
#include "TovAudio/AacCafReader.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/PcmBuffer.h"

#include <QDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>


namespace {

void writeWriterSeed(const QString& path, std::optional<std::int64_t> expectedFrames) {
  const tov::AudioFormat format{.sampleRateHz = 16000,
                                .channelCount = 1,
                                .sampleType = tov::SampleType::float32,
                                .interleaving = tov::Interleaving::interleaved};
  constexpr std::int64_t frames = 2500;
  tov::PcmBuffer tone(format, frames);
  tone.setFrameLength(frames);
  auto samples = tone.samples<float>(0);
  for (std::int64_t i = 0; i < frames; ++i)
    samples[static_cast<std::size_t>(i)] =
        0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
  auto file = tov::makeAACFile(path, format, expectedFrames);
  file->write(tone);
  file->close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tov::fuzz::startApplication(argc, argv);
  tov::fuzz::silenceFfmpeg();
  const QStringList corpus = tov::fuzz::corpusFolders(*argc, *argv);
  if (!corpus.isEmpty()) {
    writeWriterSeed(QDir(corpus.first()).filePath(QStringLiteral("writer-kept.caf")), 2500);
    writeWriterSeed(QDir(corpus.first()).filePath(QStringLiteral("writer-closed.caf")),
                    std::nullopt);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = tov::fuzz::writeInput(data, size, QStringLiteral("input.caf"));
  try {
    tov::AacCafReader reader(path);
    // Every packet takes at least a byte of the table and of the data.
    if (reader.length() < 0 ||
        reader.length() > static_cast<std::int64_t>(size) * 1024)
      std::abort();
    tov::PcmBuffer buffer(reader.processingFormat(), 8192);
    std::int64_t total = 0;
    for (;;) {
      const std::int64_t frames = reader.read(buffer);
      if (frames < 0 || frames > buffer.frameCapacity())
        std::abort();
      if (frames == 0)
        break;
      total += frames;
      if (total > reader.length())
        std::abort();
    }
  } catch (const tov::AudioFileError&) {
    // a refusal is a fine answer
  }
  return 0;
}
