#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"

#include <memory>
#include <mutex>
#include <optional>

namespace tov {

class AudioConverter;

// Keeps every buffer of one track in the format the track started with: the first format
// seen wins, and later buffers of another format are converted to it. A run of buffers in
// one foreign format goes through one converter, as one stream; when the format changes
// again, what that converter still holds is passed on in front of the next buffer, so a
// change of format loses no time.
//
// Any thread: one lock guards each call, conversion included. Never throws.
class FormatStabilizer {
public:
  struct Stabilized {
    // In the first format; may hold fewer or more frames than the input, or none.
    PcmBuffer buffer;
    // The input could not be converted (no converter for its format, no memory, a
    // conversion error): `buffer` is silence as long as the lost input, so that the track
    // keeps pace with the time that passed. The caller reports the loss.
    bool isSubstitute = false;
  };

  FormatStabilizer();
  ~FormatStabilizer();
  FormatStabilizer(const FormatStabilizer&) = delete;
  FormatStabilizer& operator=(const FormatStabilizer&) = delete;

  // A buffer in the first format (and the very first buffer, even of zero frames) comes
  // back as it is, without a copy.
  [[nodiscard]] Stabilized stabilize(PcmBuffer buffer);
  // The first format seen; nothing before the first buffer.
  [[nodiscard]] std::optional<AudioFormat> format() const;
  // What the converter of a foreign format still holds, in the first format; nothing when
  // no converter is in use. Call once the track's last buffer has gone through.
  [[nodiscard]] std::optional<PcmBuffer> drain();

private:
  [[nodiscard]] PcmBuffer drainConverter();
  [[nodiscard]] Stabilized substitute(const PcmBuffer& lost);

  mutable std::mutex m_mutex;  // guards every member below, for the whole of each call
  std::optional<AudioFormat> m_firstFormat;
  std::unique_ptr<AudioConverter> m_converter;
  // Fraction of a frame of silence owed from earlier substitutes, so that many of them add
  // up to the time that passed.
  double m_silenceCarry = 0;
};

} // namespace tov
