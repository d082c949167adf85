#pragma once

// Inside TovAudio only; other code counts AAC files through readableFrameCount().

#include "TovAudio/AudioFormat.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace tov {

class PcmBuffer;

// Reads an AAC file in a CAF container (as AacCafWriter writes them) front to back through
// FFmpeg's AAC decoder, trimming the encoder's priming frames at the start and the
// remainder at the end, so exactly the frames that were written come back. Never follows a
// link. Any thread, one at a time.
class AacCafReader {
public:
  // Throws AudioFileError: corrupt when the container cannot be parsed or holds no AAC.
  explicit AacCafReader(const QString& path);
  ~AacCafReader();
  AacCafReader(const AacCafReader&) = delete;
  AacCafReader& operator=(const AacCafReader&) = delete;

  // 32-bit float, deinterleaved, at the file's rate and channel count.
  [[nodiscard]] const AudioFormat& processingFormat() const { return m_format; }
  // The frames the file holds by its packet table.
  [[nodiscard]] std::int64_t length() const { return m_length; }
  // Fills `buffer` (in the processing format) up to its capacity and sets its frame length;
  // 0 frames at the end. Throws AudioFileError::corrupt when a packet cannot be read or
  // decoded.
  std::int64_t read(PcmBuffer& buffer);

private:
  struct Decoder;
  void decodeNextPacket();

  QString m_path;
  AudioFormat m_format;
  std::int64_t m_length = 0;
  std::unique_ptr<Decoder> m_decoder;
};

} // namespace tov
