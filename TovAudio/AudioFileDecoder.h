#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Support/CancelToken.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tov {

// Decodes the first audio track of a file into buffers of one chosen format, resampling
// each decoded frame (also when the file's format changes part-way). The file is opened as
// a MediaInput: a regular file only, through FFmpeg with the "file" protocol only and a
// closed list of audio and video containers, and with bounds on what FFmpeg may read.
//
// A damaged file yields what it holds. The audio ends, as at the file's end, where the file
// cannot be read further, where what follows holds no further frame, at an empty frame,
// after a frame cut short, or, in a raw stream (ADTS AAC, MP3), where a stretch of frames
// begins of which many do not decode (what follows the audio and only looks like its
// frames); endIsDamaged() then says so. A frame inside that does not decode becomes silence
// of its length, so the audio keeps its length and timing.
//
// Not thread-safe (but for the token, which may be cancelled from any thread); blocks on
// the file. Throws AudioFileImportError only: unreadable, noReadPermission, notAFile,
// noAudioTrack, decodeFailed (also once the token is cancelled).
class AudioFileDecoder {
public:
  // `output` may be left empty by a caller that only asks about the file.
  AudioFileDecoder(const QString& path, const AudioFormat& output = {}, CancelToken token = {});
  ~AudioFileDecoder();
  AudioFileDecoder(const AudioFileDecoder&) = delete;
  AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

  // The audio track's rate and channel count, as the file states them.
  [[nodiscard]] double sampleRateHz() const;
  [[nodiscard]] int channelCount() const;
  // The audio track's duration, or the file's when the track gives none; NaN when neither
  // is known. A raw stream (ADTS AAC, MP3, or one whose length FFmpeg guesses from its bit
  // rate), whose stated length does not hold when it is cut off or goes on with junk, is
  // decoded through once, as next() decodes it, for the length of its audio.
  [[nodiscard]] double durationSeconds() const;
  // The audio ends in damage rather than at the file's end: found by durationSeconds() when
  // it reads a raw stream through, and by next() once it has returned the end.
  [[nodiscard]] bool endIsDamaged() const;
  // Whether the file has a video track; cover art does not count.
  [[nodiscard]] bool hasVideo() const;
  // The file's creation-date metadata, when it reads as a date.
  [[nodiscard]] std::optional<QDateTime> creationDate() const;

  // The next decoded audio in the output format; frame length 0 once the track has ended
  // (the resampler's tail included). decodeFailed when none of the track's frames decodes.
  [[nodiscard]] PcmBuffer next();

  // Goes to `position` from the start of the track exactly: audio before it is decoded
  // and dropped, so next() begins with the sample at that time.
  void seek(std::chrono::milliseconds position);

private:
  struct Input;
  std::unique_ptr<Input> m_input;
};

} // namespace tov
