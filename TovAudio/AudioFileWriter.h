#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace tov {

struct AudioFormat;
class PcmBuffer;

// How a track's full-length file is written: one CAF file in the input format, or AAC in
// 30-second segments merged when the track ends.
enum class FullTrackEncoding { uncompressed, aac };

// An audio file open for writing. Used by one owner at a time.
class AudioFileWriter {
public:
  virtual ~AudioFileWriter() = default;
  // Appends the buffer's frames; the buffer is in the format the file was made for. Throws
  // AudioFileError (diskFull when the disk or quota is full). The file stays readable up to
  // a recent completed write (its header is kept up to date as writing goes on).
  virtual void write(const PcmBuffer& buffer) = 0;
  // Completes the file. Throws AudioFileError; a second call does nothing.
  virtual void close() = 0;
  [[nodiscard]] virtual std::int64_t framesWritten() const = 0;
};

// Makes a writer for a path, a format and an encoding; throws AudioFileError.
using AudioFileFactory = std::function<std::unique_ptr<AudioFileWriter>(
    const QString& path, const AudioFormat& format, FullTrackEncoding encoding)>;

} // namespace tov
