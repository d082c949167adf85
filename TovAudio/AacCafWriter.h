#pragma once

// Inside TovAudio only; other code makes AAC files through makeAACFile().

#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioFormat.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tov {

// AAC in a CAF container: FFmpeg's AAC encoder, our own container (FFmpeg's CAF muxer takes
// no AAC). Layout: the file header, 'desc', 'kuki' (the MPEG-4 elementary stream
// descriptor), 'pakt', 'data'. With `expectedFrames`, the packet table is reserved up front
// and brought up to date with every write, so a file cut off by a crash reads back up to its
// last whole packet; without it the table is written when the file is closed. close()
// flushes the file to the disk. Created with mode 0600, never through a link.
class AacCafWriter final : public AudioFileWriter {
public:
  // Throws AudioFileError when the file cannot be made and TrackRecorderError when the
  // encoder refuses the format (a rate AAC does not have, no channels).
  AacCafWriter(const QString& path, const AudioFormat& format,
               std::optional<std::int64_t> expectedFrames);
  ~AacCafWriter() override;

  void write(const PcmBuffer& buffer) override;
  void close() override;
  [[nodiscard]] std::int64_t framesWritten() const override { return m_framesWritten; }

  // The encoder's bit rate for a format: 24, 32 or 64 kbit/s per channel for rates up to
  // 16 kHz, up to 24 kHz and above.
  [[nodiscard]] static std::int64_t bitRateFor(const AudioFormat& format);

private:
  struct Encoder;
  void encodeAvailable(bool flushing);
  void storePackets();

  QString m_path;
  AudioFormat m_format;
  std::unique_ptr<Encoder> m_encoder;
  std::int64_t m_framesWritten = 0;
};

} // namespace tov
