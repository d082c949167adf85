/*
 * Makes, copies, trims, joins and inspects buffers of PCM audio. Frame counts become byte counts
 * within one plane, so the same arithmetic serves interleaved and planar audio. Functions that
 * return an optional give none when memory runs out, while copyFrames() and joined() let
 * std::bad_alloc through to the caller.
 */
#include "TovAudio/PCMConversion.h"

#include "TovCore/Meeting/MeetingTypes.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <new>

namespace tov::PCMConversion {

namespace {

std::optional<PcmBuffer> allocate(const AudioFormat& format, std::int64_t frames) {
  try {
    PcmBuffer buffer(format, frames);
    // Set before the buffer is handed out: makeBuffer() takes its byte count from the plane's
    // size.
    buffer.setFrameLength(frames);
    return buffer;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Copies `frames` frames from `source`, starting `fromFrame` frames in, into the start of
// `target`, plane by plane; both have the same format.
void copyPlanes(const PcmBuffer& source, std::int64_t fromFrame, PcmBuffer& target,
                std::int64_t frames) {
  const auto bytesPerFrame = static_cast<std::size_t>(source.format().bytesPerFrame());
  const int planes = std::min(source.planeCount(), target.planeCount());
  for (int p = 0; p < planes; ++p) {
    const auto from = source.plane(p);
    const auto to = target.plane(p);
    // memcpy() must not be given a null pointer, even for zero bytes.
    if (frames > 0)
      std::memcpy(to.data(), from.data() + static_cast<std::size_t>(fromFrame) * bytesPerFrame,
                  static_cast<std::size_t>(frames) * bytesPerFrame);
  }
}

} // namespace

std::optional<PcmBuffer> copy(const PcmBuffer& buffer) {
  auto result = allocate(buffer.format(), buffer.frameLength());
  if (result)
    copyPlanes(buffer, 0, *result, buffer.frameLength());
  return result;
}

std::optional<PcmBuffer> silence(const AudioFormat& format, std::int64_t frames) {
  if (frames <= 0)
    return std::nullopt;
  // New buffers are zero-filled.
  return allocate(format, frames);
}

std::optional<PcmBuffer> makeBuffer(const AudioFormat& format,
                                    std::span<const std::byte> interleavedBytes) {
  if (!format.isInterleaved() || format.bytesPerFrame() <= 0)
    return std::nullopt;
  // Whole frames only: 10 bytes at 4 bytes a frame give 2 frames, and the last 2 bytes are left
  // out.
  const auto frames =
      static_cast<std::int64_t>(interleavedBytes.size()) / format.bytesPerFrame();
  if (frames <= 0)
    return std::nullopt;
  auto result = allocate(format, frames);
  if (result) {
    const auto target = result->plane(0);
    std::memcpy(target.data(), interleavedBytes.data(), target.size());
  }
  return result;
}

AudioFormat format(const AudioFormatSpec& spec) {
  Q_ASSERT_X(spec.channelCount > 0 && spec.channelCount <= 0xFFFF'FFFFLL,
             "PCMConversion::format", "a channel count the platform cannot hold");
  // A depth other than 16 becomes int32, so 24 bits are held in 32-bit samples.
  return AudioFormat{.sampleRateHz = spec.sampleRate,
                     .channelCount = static_cast<int>(spec.channelCount),
                     .sampleType = spec.bitsPerSample == 16 ? SampleType::int16 : SampleType::int32,
                     .interleaving = Interleaving::interleaved};
}

// Looks at raw bytes, so one nonzero bit anywhere counts as sound; a buffer without frames is
// silent.
bool isSilent(const PcmBuffer& buffer) {
  for (int p = 0; p < buffer.planeCount(); ++p) {
    const auto bytes = buffer.plane(p);
    if (std::any_of(bytes.begin(), bytes.end(), [](std::byte b) { return b != std::byte{0}; }))
      return false;
  }
  return true;
}

// Works in place: dropping 300 of 1,000 frames moves 700 to the front, and dropping 1,200 leaves
// the buffer empty.
void dropLeadingFrames(PcmBuffer& buffer, std::int64_t count) {
  Q_ASSERT_X(count >= 0, "PCMConversion::dropLeadingFrames", "a negative frame count");
  // Release builds leave the assertion out; a negative count then drops nothing.
  count = std::max<std::int64_t>(0, count);
  const std::int64_t remaining = std::max<std::int64_t>(0, buffer.frameLength() - count);
  const auto bytesPerFrame = static_cast<std::size_t>(buffer.format().bytesPerFrame());
  if (remaining > 0)
    for (int p = 0; p < buffer.planeCount(); ++p) {
      const auto bytes = buffer.plane(p);
      // The two ranges overlap when more frames stay than go, which memcpy() does not allow.
      std::memmove(bytes.data(), bytes.data() + static_cast<std::size_t>(count) * bytesPerFrame,
                   static_cast<std::size_t>(remaining) * bytesPerFrame);
    }
  buffer.setFrameLength(remaining);
}

// The caller answers for the range, since copyPlanes() does not check it. A count of zero gives an
// empty buffer.
PcmBuffer copyFrames(const PcmBuffer& buffer, std::int64_t offset, std::int64_t count) {
  Q_ASSERT_X(offset >= 0 && count >= 0 && offset + count <= buffer.frameLength(),
             "PCMConversion::copyFrames", "the range must lie inside the buffer");
  PcmBuffer result(buffer.format(), count);
  result.setFrameLength(count);
  copyPlanes(buffer, offset, result, count);
  return result;
}

// The formats must match because the tail is copied byte for byte into a buffer of the head's
// format.
PcmBuffer joined(const PcmBuffer& head, const PcmBuffer& tail) {
  Q_ASSERT_X(head.format() == tail.format(), "PCMConversion::joined",
             "both parts must be in one format");
  const auto frames = head.frameLength() + tail.frameLength();
  PcmBuffer result(head.format(), frames);
  result.setFrameLength(frames);
  copyPlanes(head, 0, result, head.frameLength());
  // Where the tail begins in each plane: a head of 480 frames at 4 bytes each puts it at byte
  // 1,920.
  const auto offset = head.plane(0).size();
  for (int p = 0; p < result.planeCount(); ++p) {
    const auto from = tail.plane(p);
    std::memcpy(result.plane(p).data() + offset, from.data(), from.size());
  }
  return result;
}

} // namespace tov::PCMConversion
