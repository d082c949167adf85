#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tov {

// Decodes the first audio track of a file into buffers of one chosen format, resampling
// each decoded frame (also when the file's format changes part-way). The file is opened as
// a MediaInput: a regular file only, through FFmpeg with the "file" protocol only and a
// closed list of audio and video containers. Not thread-safe; blocks on the file. Throws
// AudioFileImportError only: unreadable, noReadPermission, notAFile, noAudioTrack,
// decodeFailed.
class AudioFileDecoder {
public:
  // `output` may be left empty by a caller that only asks about the file.
  AudioFileDecoder(const QString& path, const AudioFormat& output = {});
  ~AudioFileDecoder();
  AudioFileDecoder(const AudioFileDecoder&) = delete;
  AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

  // The audio track's rate and channel count, as the file states them.
  [[nodiscard]] double sampleRateHz() const;
  [[nodiscard]] int channelCount() const;
  // The audio track's duration, or the file's when the track gives none; NaN when neither
  // is known. A raw stream that states none (ADTS AAC, MP3 without a frame count) is read
  // through once, without decoding, for the length its packets decode to.
  [[nodiscard]] double durationSeconds() const;
  // Whether the file has a video track; cover art does not count.
  [[nodiscard]] bool hasVideo() const;
  // The file's creation-date metadata, when it reads as a date.
  [[nodiscard]] std::optional<QDateTime> creationDate() const;

  // The next decoded audio in the output format; frame length 0 once the track has ended
  // (the resampler's tail included). A packet that does not decode, or a read error, throws
  // decodeFailed.
  [[nodiscard]] PcmBuffer next();

  // Goes to `position` from the start of the track exactly: audio before it is decoded
  // and dropped, so next() begins with the sample at that time.
  void seek(std::chrono::milliseconds position);

private:
  struct Input;
  std::unique_ptr<Input> m_input;
};

} // namespace tov
