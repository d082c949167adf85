#pragma once

#include "TovAudio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tov {

// Audio frames in memory the buffer owns: one plane for interleaved formats, one per channel
// otherwise. A value type; moving it hands the memory over without a copy. Not shared
// between threads while one of them writes to it.
class PcmBuffer {
public:
  PcmBuffer() = default;
  // Capacity frames, frame length 0, zero-filled. Throws std::bad_alloc when the memory
  // cannot be had.
  PcmBuffer(const AudioFormat& format, std::int64_t frameCapacity);

  [[nodiscard]] const AudioFormat& format() const { return m_format; }
  [[nodiscard]] std::int64_t frameCapacity() const { return m_frameCapacity; }
  [[nodiscard]] std::int64_t frameLength() const { return m_frameLength; }
  // 0 <= frames <= frameCapacity().
  void setFrameLength(std::int64_t frames);

  [[nodiscard]] int planeCount() const { return static_cast<int>(m_planes.size()); }
  // The valid bytes of a plane: frameLength() frames.
  [[nodiscard]] std::span<std::byte> plane(int index);
  [[nodiscard]] std::span<const std::byte> plane(int index) const;
  // The whole capacity of a plane, for code that fills the buffer before setting its length.
  [[nodiscard]] std::span<std::byte> planeCapacity(int index);

  // The valid samples of a plane as `Sample` (float, std::int16_t or std::int32_t, matching
  // the format's sample type).
  template <class Sample>
  [[nodiscard]] std::span<Sample> samples(int index) {
    const auto bytes = plane(index);
    return {reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(Sample)};
  }
  template <class Sample>
  [[nodiscard]] std::span<const Sample> samples(int index) const {
    const auto bytes = plane(index);
    return {reinterpret_cast<const Sample*>(bytes.data()), bytes.size() / sizeof(Sample)};
  }

  // frameLength() at the format's rate.
  [[nodiscard]] double durationSeconds() const;

private:
  AudioFormat m_format;
  std::int64_t m_frameCapacity = 0;
  std::int64_t m_frameLength = 0;
  std::vector<std::vector<std::byte>> m_planes;
};

} // namespace tov
