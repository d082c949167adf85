#pragma once

// Inside TovAudio only: WAV and CAF files of PCM through libsndfile.

#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioFormat.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace tov {

// A PCM file written through libsndfile with its header brought up to date as writing goes
// on, every headerInterval of audio (and at the close), so that a crash at any moment leaves
// the file readable up to at most that much before its last write. Not after every write:
// a stream of small fragments would rewrite the header thousands of times a second. The
// file is created with mode 0600 and never through a link.
class SoundFileWriter final : public AudioFileWriter {
public:
  enum class Container { wav, caf };

  // How much audio may lie beyond the header's account of the file.
  static constexpr double headerIntervalSeconds = 0.25;

  // `format` gives the rate, the channels and the sample type the file stores; buffers come
  // in that format, interleaved or not. Throws AudioFileError.
  SoundFileWriter(const QString& path, Container container, const AudioFormat& format);
  ~SoundFileWriter() override;

  // Before the first write: a note stored in the file's header, ahead of the samples (a
  // WAV file's comment). Throws AudioFileError.
  void setComment(const QString& text);
  void write(const PcmBuffer& buffer) override;
  void close() override;
  [[nodiscard]] std::int64_t framesWritten() const override { return m_framesWritten; }
  [[nodiscard]] const QString& path() const { return m_path; }

private:
  struct File;
  void updateHeader();

  QString m_path;
  AudioFormat m_format;
  std::unique_ptr<File> m_file;
  std::int64_t m_framesWritten = 0;
  // Frames the header accounts for, and how many more it waits for before it is rewritten.
  std::int64_t m_framesInHeader = 0;
  std::int64_t m_headerIntervalFrames = 1;
  // Interleaving space for deinterleaved buffers, kept between writes.
  std::vector<std::byte> m_scratch;
};

// Frames a WAV or CAF file of PCM holds by its header. Throws AudioFileError (corrupt when
// libsndfile cannot open it).
[[nodiscard]] std::int64_t soundFileFrameCount(const QString& path);

} // namespace tov
