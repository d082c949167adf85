#pragma once

// Inside TovAudio only: other modules reach conversion through TrackRecorder and
// FormatStabilizer.

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tov {

// Converts a stream of buffers from one format into another through libswresample: sample
// rate, channel count (more input channels are mixed down, not dropped), sample type and
// interleaving. The resampler keeps its state from buffer to buffer, so a run of buffers is
// converted as one stream. Not thread-safe: the owner serialises its calls.
class AudioConverter {
public:
  // Nothing when libswresample cannot convert between the two formats (a rate of 0, no
  // channels, more channels than it handles).
  [[nodiscard]] static std::unique_ptr<AudioConverter> make(const AudioFormat& input,
                                                            const AudioFormat& output);
  // From decoded frames of FFmpeg's sample format `sampleFormat` (an AVSampleFormat, which
  // may be one our own formats lack), `channelCount` and `sampleRateHz`; feed it with
  // convertPlanes(). Nothing when libswresample cannot convert.
  [[nodiscard]] static std::unique_ptr<AudioConverter> makeForDecodedFrames(
      int sampleFormat, int channelCount, double sampleRateHz, const AudioFormat& output);
  // A resampler from `format` into itself whose ratio compensate() sets: for a stream whose
  // clock runs off the one it is recorded on. It hands every frame on where it was (none
  // moved, none early), some held back inside it until drain().
  [[nodiscard]] static std::unique_ptr<AudioConverter> makeForCompensation(const AudioFormat& format);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  [[nodiscard]] const AudioFormat& inputFormat() const { return m_input; }
  [[nodiscard]] const AudioFormat& outputFormat() const { return m_output; }

  // Converts `buffer`, which is in the input format. The result may hold fewer frames than
  // the input ratio promises, or none; the rest follows with later buffers or drain().
  // Throws TrackRecorderError::conversionFailed ("无法分配输出缓冲" without memory).
  [[nodiscard]] PcmBuffer convert(const PcmBuffer& buffer);
  // Converts `frames` frames given as one data pointer per plane, in the input of
  // makeForDecodedFrames(). Throws as convert().
  [[nodiscard]] PcmBuffer convertPlanes(const std::uint8_t* const* planes, std::int64_t frames);
  // Everything the resampler still holds, as if the input ended here. Throws as convert().
  [[nodiscard]] PcmBuffer drain();

  // How many output frames `inputFrames` input frames amount to at the output rate.
  [[nodiscard]] double outputFramesFor(std::int64_t inputFrames) const;

  // From now on, `sampleDelta` more output frames (fewer when negative) for every
  // `distance` output frames, until the next call: the ratio stretches the stream by
  // sampleDelta / distance without a cut or a repeated frame. The frames taken before the
  // first call and still held come out as they went in: the stretch begins with the next
  // frame taken, so a stream that starts to be stretched goes on without a step. False when
  // libswresample refuses it.
  [[nodiscard]] bool compensate(std::int64_t sampleDelta, std::int64_t distance);
  // Input frames taken and not yet given out, in output frames.
  [[nodiscard]] std::int64_t heldFrames() const;

private:
  struct Resampler;
  AudioConverter(const AudioFormat& input, const AudioFormat& output,
                 std::unique_ptr<Resampler> resampler);
  [[nodiscard]] static std::unique_ptr<AudioConverter> makeFrom(int sampleFormat, int channels,
                                                               double rateHz,
                                                               const AudioFormat& input,
                                                               const AudioFormat& output,
                                                               bool resampleAlways = false);
  [[nodiscard]] PcmBuffer run(const std::uint8_t* const* planes, std::int64_t frames,
                              std::int64_t capacity);

  AudioFormat m_input;
  AudioFormat m_output;
  std::unique_ptr<Resampler> m_resampler;
  // The first ratio, waiting until the frames held when it was set have come out.
  struct PendingCompensation {
    int sampleDelta = 0;
    int distance = 0;
    std::int64_t framesBefore = 0;
  };
  std::optional<PendingCompensation> m_pending;
  bool m_compensating = false;
};

} // namespace tov
