#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tov {

struct AudioFormat;
class AudioFileWriter;

// A new AAC file in a CAF container at `path`, for buffers of `format`: 24, 32 or 64 kbit/s
// per channel for rates up to 16 kHz, up to 24 kHz and above. With `expectedFrames` the file
// stays readable up to its last write if the process dies while writing. Throws
// AudioFileError or TrackRecorderError.
[[nodiscard]] std::unique_ptr<AudioFileWriter> makeAACFile(
    const QString& path, const AudioFormat& format,
    std::optional<std::int64_t> expectedFrames = std::nullopt);

// Reads an AAC file front to back in buffers of 8192 frames and returns the frames read.
// Throws AudioFileError: corrupt when it holds no frames, a read stops before its end, or
// the frames read differ from its length; the error of opening it otherwise.
[[nodiscard]] std::int64_t readableFrameCount(const QString& path);

} // namespace tov
