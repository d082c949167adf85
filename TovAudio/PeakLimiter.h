#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tov {

// Keeps summed tracks below full scale. Audio whose peaks stay at or below ceiling() passes
// sample for sample; ahead of a louder stretch the gain glides down over lookAhead() frames,
// so that the loudest sample leaves at the ceiling, and after it the gain comes back up at
// releaseDecibelsPerSecond, so no sample is cut off and the waveform keeps its shape. Both
// channels of a frame get the same gain. Frames come out lookAhead() - 1 frames after they
// went in; finish() gives the rest. Not thread-safe.
class PeakLimiter {
public:
  struct Options {
    double sampleRateHz = 48000;
    int channelCount = 2;
  };

  // -1 dBFS: the headroom a lossy encoder needs, whose decoded peaks rise above its input's.
  [[nodiscard]] static constexpr float ceiling() { return 0.8912509f; }
  static constexpr double lookAheadSeconds = 0.005;
  static constexpr double releaseDecibelsPerSecond = 20;

  explicit PeakLimiter(Options options);

  [[nodiscard]] std::int64_t lookAhead() const { return m_lookAhead; }

  // Takes interleaved frames and appends to `out` those whose look-ahead is now complete.
  void process(std::span<const float> interleaved, std::vector<float>& out);
  // The end of the stream: appends every frame still held, and starts a new stream.
  void finish(std::vector<float>& out);
  // Drops what is held, for a new stream.
  void reset();

private:
  struct Required {
    std::int64_t frame;
    double gain;
  };

  // Writes `frame`, the oldest held, into `into` once every frame of its look-ahead is in.
  void release(std::int64_t frame, float* into);

  int m_channels;
  std::int64_t m_lookAhead;
  double m_releaseStep;
  // The frames not yet released, by frame modulo the look-ahead.
  std::vector<float> m_held;
  // The gains frames ahead require, rising from the front: the front is the least gain any
  // frame in the look-ahead requires. Frames that require none are left out.
  std::deque<Required> m_required;
  // The gain each of the last lookAhead() released frames was held to, by frame modulo the
  // look-ahead; their average is the gain applied, which glides where they step.
  std::vector<double> m_heldGains;
  double m_gainSum = 0;
  std::int64_t m_gainsBelowOne = 0;
  double m_lastGain = 1;
  std::int64_t m_framesIn = 0;
  std::int64_t m_framesOut = 0;
};

} // namespace tov
