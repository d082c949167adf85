/*
 * Hands out the AAC writer behind its base interface, and checks a written file by decoding it
 * whole and comparing the frames that come out with the length its packet table promises.
 */
#include "TovAudio/AACFile.h"

#include "TovAudio/AacCafReader.h"
#include "TovAudio/AacCafWriter.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/PcmBuffer.h"

#include <new>

namespace tov {

std::unique_ptr<AudioFileWriter> makeAACFile(const QString& path, const AudioFormat& format,
                                             std::optional<std::int64_t> expectedFrames) {
  return std::make_unique<AacCafWriter>(path, format, expectedFrames);
}

std::int64_t readableFrameCount(const QString& path) {
  AacCafReader reader(path);
  const auto corrupt = [&] { return AudioFileError(AudioFileError::Kind::corrupt, path); };
  if (reader.length() <= 0)
    throw corrupt();
  PcmBuffer buffer;
  try {
    buffer = PcmBuffer(reader.processingFormat(), 8192);
  } catch (const std::bad_alloc&) {
    throw corrupt();
  }
  std::int64_t total = 0;
  while (total < reader.length()) {
    const auto frames = reader.read(buffer);
    // Zero frames before the promised length means the packets ran out early; without the throw
    // the loop would never end.
    if (frames <= 0)
      throw corrupt();
    total += frames;
  }
  if (total != reader.length())
    throw corrupt();
  return total;
}

} // namespace tov
