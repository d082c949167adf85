#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace tov {

// Encodes planar 32-bit float audio to AAC in an M4A file, for the audio export and the
// sound taken out of an imported video. Frames may come in any counts; they are encoded
// in the encoder's own frame size, the last frame short. Not thread-safe; blocks on the file.
//
// Throws AudioFileError (diskFull for ENOSPC and EDQUOT, systemError with errno otherwise)
// when the file cannot be created or written, and TrackRecorderError::conversionFailed
// when the encoder cannot be set up or refuses the audio. The file is left as it is then.
class M4AWriter {
public:
  // Creates (or truncates) the file at `path`; `sampleRateHz` must be one AAC takes.
  M4AWriter(const QString& path, int sampleRateHz, int channelCount, int bitRatePerChannel);
  ~M4AWriter();
  M4AWriter(const M4AWriter&) = delete;
  M4AWriter& operator=(const M4AWriter&) = delete;

  // `planes` holds one pointer per channel, each to `frames` samples.
  void write(const float* const* planes, std::int64_t frames);
  // Encodes what is left, writes the file's index and closes it. Call once.
  void finish();

  // Whether the AAC encoder takes this rate.
  [[nodiscard]] static bool takesSampleRate(double sampleRateHz);

private:
  struct Encoding;
  void encodePending(bool flushShortFrame);
  std::unique_ptr<Encoding> m_encoding;
};

} // namespace tov
