/*
 * Passes a track's buffers through unchanged while they match the first format, and otherwise
 * through a converter that lives as long as one foreign format lasts. Each change of format drains
 * the old converter first and joins its tail in front of the new audio, so order is kept. When
 * conversion fails, silence of matching length takes the buffer's place.
 */
#include "TovAudio/FormatStabilizer.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/PCMConversion.h"

#include <cmath>
#include <exception>
#include <new>

namespace tov {

FormatStabilizer::FormatStabilizer() = default;
FormatStabilizer::~FormatStabilizer() = default;

std::optional<AudioFormat> FormatStabilizer::format() const {
  std::lock_guard lock(m_mutex);
  return m_firstFormat;
}

FormatStabilizer::Stabilized FormatStabilizer::stabilize(PcmBuffer buffer) {
  std::lock_guard lock(m_mutex);
  if (!m_firstFormat) {
    m_firstFormat = buffer.format();
    return {std::move(buffer), false};
  }
  try {
    if (buffer.format() == *m_firstFormat) {
      if (!m_converter)
        return {std::move(buffer), false};
      // Back in the first format: the converter's remaining frames are older than this buffer, so
      // they go in front.
      const PcmBuffer tail = drainConverter();
      m_converter.reset();
      return {PCMConversion::joined(tail, buffer), false};
    }
    PcmBuffer carried(*m_firstFormat, 0);
    // Reusing the converter for the same input format keeps its stream state across buffers.
    if (!m_converter || m_converter->inputFormat() != buffer.format()) {
      if (m_converter)
        carried = drainConverter();
      m_converter = AudioConverter::make(buffer.format(), *m_firstFormat);
      if (!m_converter) {
        auto result = substitute(buffer);
        if (carried.frameLength() > 0)
          result.buffer = PCMConversion::joined(carried, result.buffer);
        return result;
      }
    }
    PcmBuffer converted = m_converter->convert(buffer);
    if (carried.frameLength() > 0)
      converted = PCMConversion::joined(carried, converted);
    return {std::move(converted), false};
  } catch (const std::exception& error) {
    qCWarning(audioLog) << "a buffer could not be brought to the track's format:" << error.what();
    // A converter that threw is not used again; the next foreign buffer gets a new one.
    m_converter.reset();
    return substitute(buffer);
  }
}

std::optional<PcmBuffer> FormatStabilizer::drain() {
  std::lock_guard lock(m_mutex);
  if (!m_converter)
    return std::nullopt;
  try {
    PcmBuffer tail = drainConverter();
    m_converter.reset();
    return tail;
  } catch (const std::exception& error) {
    qCWarning(audioLog) << "the format converter could not be drained:" << error.what();
    m_converter.reset();
    return std::nullopt;
  }
}

// Needs m_mutex held and a non-null m_converter. stabilize() calls this rather than drain(), which
// would lock the same non-recursive mutex again.
PcmBuffer FormatStabilizer::drainConverter() {
  return m_converter->drain();
}

// Losing 1024 frames at 44100 Hz on a 48000 Hz track is worth 1114.56 frames: 1114 are returned
// and 0.56 is carried, so the next such loss returns 1115.
FormatStabilizer::Stabilized FormatStabilizer::substitute(const PcmBuffer& lost) {
  const double exact = static_cast<double>(lost.frameLength()) * m_firstFormat->sampleRateHz /
                           lost.format().sampleRateHz +
                       m_silenceCarry;
  // A rate of zero in the lost buffer makes the quotient infinite or NaN; that yields no frames
  // and clears the carry.
  const double whole = std::isfinite(exact) && exact > 0 ? std::floor(exact) : 0;
  m_silenceCarry = whole > 0 ? exact - whole : 0;
  try {
    PcmBuffer silence(*m_firstFormat, static_cast<std::int64_t>(whole));
    silence.setFrameLength(static_cast<std::int64_t>(whole));
    return {std::move(silence), true};
  } catch (const std::bad_alloc&) {
    return {PcmBuffer(*m_firstFormat, 0), true};
  }
}

} // namespace tov
