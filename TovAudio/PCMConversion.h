#pragma once

#include "TovAudio/PcmBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tov {

struct AudioFormatSpec;

// Stateless operations on PCM buffers; any thread. They never change a buffer they are
// given, and every buffer they return is new. "Nothing" stands for memory that could not be
// had, or for a request that yields no frames.
namespace PCMConversion {

// The same frames in a buffer whose capacity is the source's frame length.
[[nodiscard]] std::optional<PcmBuffer> copy(const PcmBuffer& buffer);

// `frames` frames of zero bytes; nothing for a count of 0 or less.
[[nodiscard]] std::optional<PcmBuffer> silence(const AudioFormat& format, std::int64_t frames);

// A buffer of `format` holding the whole frames of `interleavedBytes`, as a sound server
// hands them over (a trailing partial frame is dropped). Nothing for a deinterleaved format
// or fewer bytes than one frame.
[[nodiscard]] std::optional<PcmBuffer> makeBuffer(const AudioFormat& format,
                                                  std::span<const std::byte> interleavedBytes);

// Interleaved signed integers: 16-bit for 16 bits per sample, 32-bit for any other value.
[[nodiscard]] AudioFormat format(const AudioFormatSpec& spec);

// True when every byte of the data is zero; a float -0.0 counts as sound.
[[nodiscard]] bool isSilent(const PcmBuffer& buffer);

// Takes the first `count` frames off, in place (all of them when count reaches the frame
// length): nothing is allocated, so it cannot fail.
void dropLeadingFrames(PcmBuffer& buffer, std::int64_t count);

// Frames offset .. offset + count - 1 in a new buffer of the same format. Throws
// std::bad_alloc when the memory cannot be had.
[[nodiscard]] PcmBuffer copyFrames(const PcmBuffer& buffer, std::int64_t offset,
                                   std::int64_t count);

// The frames of `head` followed by those of `tail`, both of one format. Throws
// std::bad_alloc when the memory cannot be had.
[[nodiscard]] PcmBuffer joined(const PcmBuffer& head, const PcmBuffer& tail);

} // namespace PCMConversion

} // namespace tov
