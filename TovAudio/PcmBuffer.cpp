/*
 * Allocates zeroed planes once, at full capacity, and from then on changes only a frame count that
 * says how much of them is valid. plane() cuts its span to that count, while planeCapacity() shows
 * the whole allocation, so a producer fills first and calls setFrameLength() after. The vectors
 * are not resized again here.
 */
#include "TovAudio/PcmBuffer.h"

#include <QtGlobal>

namespace tov {

PcmBuffer::PcmBuffer(const AudioFormat& format, std::int64_t frameCapacity)
    : m_format(format), m_frameCapacity(frameCapacity) {
  Q_ASSERT_X(frameCapacity >= 0, "PcmBuffer", "a negative frame capacity");
  // Bytes of a single plane: at 8 bytes per frame, 480 frames take 3840.
  const auto planeBytes = static_cast<std::size_t>(frameCapacity) *
                          static_cast<std::size_t>(format.bytesPerFrame());
  m_planes.resize(static_cast<std::size_t>(format.planeCount()));
  for (auto& plane : m_planes)
    plane.resize(planeBytes);
}

void PcmBuffer::setFrameLength(std::int64_t frames) {
  Q_ASSERT_X(frames >= 0 && frames <= m_frameCapacity, "PcmBuffer::setFrameLength",
             "the frame length must fit the capacity");
  m_frameLength = frames;
}

std::span<std::byte> PcmBuffer::plane(int index) {
  auto& bytes = m_planes[static_cast<std::size_t>(index)];
  return {bytes.data(), static_cast<std::size_t>(m_frameLength) *
                            static_cast<std::size_t>(m_format.bytesPerFrame())};
}

std::span<const std::byte> PcmBuffer::plane(int index) const {
  const auto& bytes = m_planes[static_cast<std::size_t>(index)];
  return {bytes.data(), static_cast<std::size_t>(m_frameLength) *
                            static_cast<std::size_t>(m_format.bytesPerFrame())};
}

std::span<std::byte> PcmBuffer::planeCapacity(int index) {
  auto& bytes = m_planes[static_cast<std::size_t>(index)];
  return {bytes.data(), bytes.size()};
}

double PcmBuffer::durationSeconds() const {
  // A rate of 0 or less gives 0 instead of a division by zero; 24000 frames at 48000 Hz give 0.5.
  return m_format.sampleRateHz > 0 ? static_cast<double>(m_frameLength) / m_format.sampleRateHz
                                   : 0.0;
}

} // namespace tov
