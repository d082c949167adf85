#include "TovAudio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace tov {

// Each frame is held to the least gain that any frame of the look-ahead from it requires,
// and to no more than the gain before it let up by the release; the gain applied is the
// average of what the last lookAhead() frames were held to. That average is never above
// what the frame itself requires, since every frame it averages saw this one ahead, and
// where the frames are quiet it is exactly one.

PeakLimiter::PeakLimiter(Options options)
    : m_channels(std::max(options.channelCount, 1)),
      m_lookAhead(std::max<std::int64_t>(1, std::llround(options.sampleRateHz * lookAheadSeconds))),
      m_releaseStep(std::pow(10.0, releaseDecibelsPerSecond / 20.0 / options.sampleRateHz)),
      m_held(static_cast<std::size_t>(m_lookAhead) * static_cast<std::size_t>(m_channels)),
      m_heldGains(static_cast<std::size_t>(m_lookAhead), 1.0) {
  reset();
}

void PeakLimiter::reset() {
  m_required.clear();
  std::fill(m_heldGains.begin(), m_heldGains.end(), 1.0);
  m_gainSum = static_cast<double>(m_lookAhead);
  m_gainsBelowOne = 0;
  m_lastGain = 1;
  m_framesIn = 0;
  m_framesOut = 0;
}

void PeakLimiter::process(std::span<const float> interleaved, std::vector<float>& out) {
  const auto channels = static_cast<std::size_t>(m_channels);
  const std::size_t frames = interleaved.size() / channels;
  const std::size_t start = out.size();
  out.resize(start + frames * channels);
  float* into = out.data() + start;
  for (std::size_t i = 0; i < frames; ++i) {
    const float* frame = interleaved.data() + i * channels;
    float peak = 0;
    for (std::size_t c = 0; c < channels; ++c)
      peak = std::max(peak, std::abs(frame[c]));
    if (peak > ceiling()) {
      const double gain = static_cast<double>(ceiling()) / static_cast<double>(peak);
      while (!m_required.empty() && m_required.back().gain >= gain)
        m_required.pop_back();
      m_required.push_back({m_framesIn, gain});
    }
    std::copy_n(frame, channels,
                m_held.begin() + static_cast<std::ptrdiff_t>(
                                     static_cast<std::size_t>(m_framesIn % m_lookAhead) * channels));
    ++m_framesIn;
    if (m_framesIn >= m_lookAhead) {
      release(m_framesOut, into);
      into += channels;
    }
  }
  out.resize(static_cast<std::size_t>(into - out.data()));
}

void PeakLimiter::finish(std::vector<float>& out) {
  // Past the end nothing is loud: the frames still held see only each other ahead.
  const auto channels = static_cast<std::size_t>(m_channels);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(m_framesIn - m_framesOut) * channels);
  for (float* into = out.data() + start; m_framesOut < m_framesIn; into += channels)
    release(m_framesOut, into);
  reset();
}

void PeakLimiter::release(std::int64_t frame, float* into) {
  ++m_framesOut;
  while (!m_required.empty() && m_required.front().frame < frame)
    m_required.pop_front();
  const double required = m_required.empty() ? 1.0 : m_required.front().gain;
  const double held = std::min(required, m_lastGain * m_releaseStep);
  m_lastGain = held;
  const auto slot = static_cast<std::size_t>(frame % m_lookAhead);
  if (frame == 0) {
    // Before the stream the gain was what its first frame is held to, so that a stream that
    // begins loud begins turned down.
    std::fill(m_heldGains.begin(), m_heldGains.end(), held);
    m_gainSum = held * static_cast<double>(m_lookAhead);
    m_gainsBelowOne = held < 1 ? m_lookAhead : 0;
  } else {
    double& oldest = m_heldGains[slot];
    m_gainsBelowOne += (held < 1 ? 1 : 0) - (oldest < 1 ? 1 : 0);
    m_gainSum += held - oldest;
    oldest = held;
  }
  const auto channels = static_cast<std::size_t>(m_channels);
  const float* samples = m_held.data() + slot * channels;
  if (m_gainsBelowOne == 0) {
    // Exactly one, not a sum that drifted on the way back to it.
    m_gainSum = static_cast<double>(m_lookAhead);
    std::copy_n(samples, channels, into);
    return;
  }
  const auto gain = static_cast<float>(m_gainSum / static_cast<double>(m_lookAhead));
  for (std::size_t c = 0; c < channels; ++c)
    into[c] = samples[c] * gain;
}

} // namespace tov
