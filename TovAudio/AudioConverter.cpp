/*
 * Converts PCM between sample types, channel counts and rates through one libswresample context
 * per converter. The factories all end in makeFrom(), which returns null when no conversion is
 * possible. convert() and convertPlanes() size an output buffer and hand over to run(), and
 * drain() calls run() without input to bring out the tail. The context keeps frames between calls,
 * so buffers must come in stream order and drain() last. compensate() changes the ratio in
 * mid-stream, and run() puts the first such change into effect once the frames already held have
 * come out.
 */
#include "TovAudio/AudioConverter.h"

#include "TovAudio/AudioLog.h"
#include "TovAudio/FfmpegLog.h"
#include "TovAudio/PCMConversion.h"
#include "TovAudio/TrackRecorderError.h"
#include "TovCore/Support/Localized.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace tov {

namespace {

AVSampleFormat sampleFormatOf(const AudioFormat& format) {
  const bool planar = !format.isInterleaved();
  switch (format.sampleType) {
  case SampleType::float32:
    return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
  case SampleType::int16:
    return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  case SampleType::int32:
    return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
  }
  // Reached only by a value outside the enum; makeFrom() refuses an input format that ends up
  // here.
  return AV_SAMPLE_FMT_NONE;
}

} // namespace

// Owns the context, so each early return in makeFrom() frees it; swr_free() accepts a null one.
struct AudioConverter::Resampler {
  SwrContext* context = nullptr;
  ~Resampler() { swr_free(&context); }
};

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input,
                                                     const AudioFormat& output) {
  return makeFrom(sampleFormatOf(input), input.channelCount, input.sampleRateHz, input, output);
}

// The sample type in the stored input format is not the real one, so such a converter is fed raw
// planes through convertPlanes(), not PcmBuffers through convert().
std::unique_ptr<AudioConverter> AudioConverter::makeForDecodedFrames(int sampleFormat,
                                                                     int channelCount,
                                                                     double sampleRateHz,
                                                                     const AudioFormat& output) {
  // The input format only names rate and channels here; the sample format is FFmpeg's.
  const AudioFormat input{.sampleRateHz = sampleRateHz, .channelCount = channelCount};
  return makeFrom(sampleFormat, channelCount, sampleRateHz, input, output);
}

// Input and output are the same format, so without the forced resampling there would be no filter
// running for compensate() to steer.
std::unique_ptr<AudioConverter> AudioConverter::makeForCompensation(const AudioFormat& format) {
  return makeFrom(sampleFormatOf(format), format.channelCount, format.sampleRateHz, format, format,
                  true);
}

std::unique_ptr<AudioConverter> AudioConverter::makeFrom(int sampleFormat, int channels,
                                                         double rateHz, const AudioFormat& input,
                                                         const AudioFormat& output,
                                                         bool resampleAlways) {
  // Written as a negated comparison so that a NaN rate is refused too. The upper bounds keep the
  // rounded rates within an int.
  if (!(rateHz >= 1 && output.sampleRateHz >= 1) || channels <= 0 ||
      output.channelCount <= 0 || rateHz > INT_MAX || output.sampleRateHz > INT_MAX ||
      sampleFormat == AV_SAMPLE_FMT_NONE)
    return nullptr;
  AVChannelLayout inLayout{};
  AVChannelLayout outLayout{};
  av_channel_layout_default(&inLayout, channels);
  av_channel_layout_default(&outLayout, output.channelCount);
  auto resampler = std::make_unique<Resampler>();
  int status = swr_alloc_set_opts2(
      &resampler->context, &outLayout, sampleFormatOf(output),
      static_cast<int>(std::lround(output.sampleRateHz)), &inLayout,
      static_cast<AVSampleFormat>(sampleFormat), static_cast<int>(std::lround(rateHz)), 0,
      nullptr);
  // Channels without positions (more than any layout names, as a multitrack recorder
  // writes them) have no standard mix: each channel out is the mean of every channel in.
  if (status >= 0 && channels != output.channelCount &&
      (inLayout.order == AV_CHANNEL_ORDER_UNSPEC || outLayout.order == AV_CHANNEL_ORDER_UNSPEC)) {
    // One coefficient for each pair of output and input channel. 16 channels to 2 make 32 values
    // of 1/16, so full scale on every input still gives full scale out.
    const auto coefficients = static_cast<std::size_t>(channels) *
                              static_cast<std::size_t>(output.channelCount);
    const std::vector<double> mean(coefficients, 1.0 / channels);
    status = swr_set_matrix(resampler->context, mean.data(), channels);
  }
  // Resampling from the first frame on, even at one rate: the ratio may change later
  // without the resampler starting up in the middle of the stream.
  if (status >= 0 && resampleAlways)
    status = av_opt_set_int(resampler->context, "flags", SWR_FLAG_RESAMPLE, 0);
  // The matrix and the flag only count if they are set before this call.
  if (status >= 0)
    status = swr_init(resampler->context);
  // The context has its own copies of the layouts, so these go on success and failure alike.
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (status < 0) {
    qCWarning(audioLog) << "no conversion from" << rateHz << "Hz" << channels
                        << "channels to" << output.sampleRateHz << "Hz"
                        << output.channelCount << "channels:" << ffmpegErrorText(status);
    return nullptr;
  }
  return std::unique_ptr<AudioConverter>(
      new AudioConverter(input, output, std::move(resampler)));
}

AudioConverter::AudioConverter(const AudioFormat& input, const AudioFormat& output,
                               std::unique_ptr<Resampler> resampler)
    : m_input(input), m_output(output), m_resampler(std::move(resampler)) {
}

AudioConverter::~AudioConverter() = default;

// The plain ratio, neither rounded nor counting held frames or compensation: 480 frames from 48000
// to 16000 Hz give 160.
double AudioConverter::outputFramesFor(std::int64_t inputFrames) const {
  return static_cast<double>(inputFrames) * m_output.sampleRateHz / m_input.sampleRateHz;
}

// Spreads `sampleDelta` extra (or, if negative, fewer) output frames over the next `distance`
// output frames. Returns false when the values are out of range or libswresample refuses them. The
// first ratio may only be noted here and take effect in a later run(); once one has been applied,
// later ones go straight to the context.
bool AudioConverter::compensate(std::int64_t sampleDelta, std::int64_t distance) {
  if (distance <= 0 || distance > INT_MAX || sampleDelta < INT_MIN || sampleDelta > INT_MAX)
    return false;
  const auto delta = static_cast<int>(sampleDelta);
  const auto length = static_cast<int>(distance);
  if (!m_compensating) {
    // libswresample applies a ratio to the position it has reached, which lags what it has
    // taken by its filter's reach: the frames in between would be stretched as well, and
    // the stream would step by that much at once. They come out first, at the old ratio.
    const std::int64_t held = m_pending ? m_pending->framesBefore : heldFrames();
    if (held > 0) {
      // Only to see that libswresample takes the ratio; it holds from the first frame after.
      if (swr_set_compensation(m_resampler->context, delta, length) < 0)
        return false;
      (void)swr_set_compensation(m_resampler->context, 0, 0);
      m_pending = PendingCompensation{delta, length, held};
      return true;
    }
    m_pending.reset();
    m_compensating = true;
  }
  return swr_set_compensation(m_resampler->context, delta, length) >= 0;
}

// Asked for in units of the output rate, because run() counts these frames down by what it
// delivers.
std::int64_t AudioConverter::heldFrames() const {
  return swr_get_delay(m_resampler->context, static_cast<std::int64_t>(std::lround(m_output.sampleRateHz)));
}

// The planes are passed as bare pointers, so libswresample cannot notice a wrong format; the
// assertion is the only check.
PcmBuffer AudioConverter::convert(const PcmBuffer& buffer) {
  Q_ASSERT_X(buffer.format() == m_input, "AudioConverter::convert",
             "the buffer must be in the converter's input format");
  std::vector<const std::uint8_t*> planes;
  for (int p = 0; p < buffer.planeCount(); ++p)
    planes.push_back(reinterpret_cast<const std::uint8_t*>(buffer.plane(p).data()));
  return convertPlanes(planes.data(), buffer.frameLength());
}

// Takes the larger of two estimates, since output that does not fit stays inside and comes out
// late. 441 frames from 44100 to 48000 Hz give 480 + 32 = 512 by ratio; the other estimate
// includes held frames, and if it fails, its negative value loses to the first.
PcmBuffer AudioConverter::convertPlanes(const std::uint8_t* const* planes, std::int64_t frames) {
  const auto byRatio = static_cast<std::int64_t>(outputFramesFor(frames)) + 32;
  const auto held = swr_get_out_samples(m_resampler->context, static_cast<int>(frames));
  return run(planes, frames, std::max<std::int64_t>(byRatio, held));
}

// Null planes tell libswresample that the stream has ended, so it releases its filter's tail. A
// ratio still pending is not applied on this path.
PcmBuffer AudioConverter::drain() {
  PcmBuffer all(m_output, 0);
  for (;;) {
    // At least 4096 frames of room, so an estimate of zero or an error code still gives a usable
    // buffer. An empty part ends the loop.
    auto part =
        run(nullptr, 0, std::max(swr_get_out_samples(m_resampler->context, 0), 4096));
    if (part.frameLength() == 0)
      return all;
    if (all.frameLength() == 0) {
      all = std::move(part);
      continue;
    }
    all = PCMConversion::joined(all, part);
  }
}

// `capacity` is in output frames and bounds both conversions together. The result may be empty
// while the filter is still filling. Running out of memory is reported as a conversion failure
// like the others.
PcmBuffer AudioConverter::run(const std::uint8_t* const* planes, std::int64_t frames,
                              std::int64_t capacity) {
  PcmBuffer output;
  try {
    output = PcmBuffer(m_output, capacity);
  } catch (const std::bad_alloc&) {
    throw TrackRecorderError::conversionFailed(localized("无法分配输出缓冲"));
  }
  std::vector<std::uint8_t*> outPlanes;
  for (int p = 0; p < output.planeCount(); ++p)
    outPlanes.push_back(reinterpret_cast<std::uint8_t*>(output.planeCapacity(p).data()));
  const auto fail = [](int status) {
    const QString text = ffmpegErrorText(status);
    return TrackRecorderError::conversionFailed(text.isEmpty() ? localized("未知错误") : text);
  };
  std::int64_t produced = 0;
  // With 16 frames held and room for 512, the first conversion takes in all the input but gives
  // only 16 frames; the second gives up to 496 more at the new ratio.
  if (m_pending && planes != nullptr) {
    // The frames held before the first ratio, at the old one; what the input adds waits
    // inside for the rest of this call.
    const int before = swr_convert(m_resampler->context, outPlanes.data(),
                                   static_cast<int>(std::min(capacity, m_pending->framesBefore)),
                                   const_cast<const std::uint8_t**>(planes), static_cast<int>(frames));
    if (before < 0)
      throw fail(before);
    produced = before;
    m_pending->framesBefore -= before;
    // The old frames are not all out yet, so the ratio keeps waiting and the next call goes on
    // counting down.
    if (m_pending->framesBefore > 0) {
      output.setFrameLength(produced);
      return output;
    }
    const PendingCompensation ratio = *m_pending;
    // Cleared before the ratio is set, so a refusal is logged once and the audio goes on at the
    // old ratio.
    m_pending.reset();
    m_compensating = true;
    if (swr_set_compensation(m_resampler->context, ratio.sampleDelta, ratio.distance) < 0)
      qCWarning(audioLog) << "the resampler refused a ratio it had taken";
    // No more input: a pointer with no frames lets it give what it holds without ending.
    frames = 0;
    // The second conversion must write behind the frames already delivered, not over them.
    const auto bytes = static_cast<std::size_t>(m_output.bytesPerFrame()) * static_cast<std::size_t>(produced);
    for (std::uint8_t*& plane : outPlanes)
      plane += bytes;
  }
  const int rest = swr_convert(m_resampler->context, outPlanes.data(),
                               static_cast<int>(capacity - produced),
                               const_cast<const std::uint8_t**>(planes), static_cast<int>(frames));
  if (rest < 0)
    throw fail(rest);
  // The buffer was made at full capacity; this cuts it to what both conversions really gave.
  output.setFrameLength(produced + rest);
  return output;
}

} // namespace tov
