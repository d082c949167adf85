#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tov {

class AudioConverter;

// How far a stream's device clock has drifted from the recording's, measured from when
// its audio is handed over. A stream's frames cannot be handed over before they were
// recorded, so how late each buffer comes after what its frames count is the stream's lag
// plus a delay that is never negative: the least lag of each second is the stream's own
// (the server's scheduling, a busy machine, a queue held up only add to it). Those seconds
// run along a line whose slope is the drift, with steps where the server's latency changed
// (a new stream's first fragments, a player joining the output, a source the server
// re-times): a step moves no audio, so it is taken off every later second, and the line
// carries on from there. A step shows as seconds that leave the line together and stay
// where they went, and it is looked for from the stream's first second on: a line fitted
// through a step reads it as a slope, and holds the stream to a clock it does not run on.
// The line is fitted afresh every second through the last 30 seconds, by the median of the
// slopes between its seconds (a second far off, and what a step left over, do not tilt
// it), so a drift that changes is followed. Its level at the stream's start is where the
// stream was placed; the line's rise since then is what the stream's count has fallen
// behind the recording's clock. A stream that goes on after a gap is placed where the
// server says its audio was recorded, which can be some milliseconds off: where the lag
// settles after it says how far, and that much more is what the count has fallen behind.
//
// A value of one stream, on its capture's queue; times in seconds since the stream began.
class DriftEstimate {
public:
  // `lag`: when the frames so far were handed over, less the time they count at the
  // nominal rate.
  void observe(double at, double lag);
  // The stream went on after a gap of `gapSeconds`, placed by the server's account, and its
  // count with it.
  void restartAfterGap(double gapSeconds = 0);
  // Whether enough seconds are in for behindAt() to say anything.
  [[nodiscard]] bool isSettled() const { return m_level.has_value(); }
  // How far the stream's count has fallen behind the recording's clock at `at` since the
  // stream began: positive for a clock that runs slow. 0 until settled.
  [[nodiscard]] double behindAt(double at) const;
  // How fast it falls behind: seconds per second (1e-6 is one ppm).
  [[nodiscard]] double slope() const { return m_slope; }

private:
  struct Point {
    double at = 0;
    double lag = 0;
    // Which stretch between changes of the latency it lies in.
    int segment = 0;
  };
  void consider(Point point);
  void accept(Point point);
  void fit();
  // How far each of the seconds lies off the line.
  [[nodiscard]] std::vector<double> offLine(std::vector<Point>::const_iterator first,
                                            std::vector<Point>::const_iterator last) const;
  // How far off the line a second may lie and still be on it.
  [[nodiscard]] double offLineLimit() const;
  [[nodiscard]] double predicted(double at) const { return m_intercept + m_slope * (at - m_centre); }

  std::optional<std::int64_t> m_window;
  Point m_least;
  std::deque<Point> m_points;
  // Seconds in a row that fell far off the line, waiting to show whether the lag stays there.
  std::vector<Point> m_offLine;
  // The first seconds after a gap, which say where the stream lies after it.
  std::optional<std::vector<Point>> m_afterGap;
  double m_gapSeconds = 0;
  // The changes of the server's latency so far, and where gaps put the stream, taken off
  // every lag since; and of them, how far gaps put it off the clock.
  double m_shift = 0;
  double m_moved = 0;
  int m_segment = 0;
  double m_centre = 0;
  double m_intercept = 0;
  double m_slope = 0;
  // The scatter of the seconds about the line.
  double m_scatter = 0;
  std::optional<double> m_level;
  // The line still runs through the stream's first seconds.
  bool m_firstSecondsFitted = true;
  // The slope is that of a long stretch (see fit()).
  bool m_slopeOfALongStretch = false;
};

// Holds one running stream to the recording's clock for as long as it runs, whichever way
// its device's clock drifts: it measures the drift (DriftEstimate) and, once the stream's
// frames lie more than a few milliseconds off the clock, resamples them by the drift and a
// little more until they are back (libswresample's compensation), so the stream stretches
// or shrinks smoothly and is never cut, padded or repeated. Within those few milliseconds,
// and before the drift is measured, the frames pass through untouched.
//
// A value of one stream, used on its capture's queue; one per stream, as the stream's clock
// is its device's.
class StreamClock {
public:
  // The most a device's clock drifts that is followed, seconds per second: more than any
  // device is off.
  static constexpr double maxDrift = 0.003;

  explicit StreamClock(AudioFormat format);
  ~StreamClock();
  StreamClock(StreamClock&&) noexcept;
  StreamClock& operator=(StreamClock&&) noexcept;

  // The stream's next buffer, handed over at `at` (seconds since the stream began): its
  // frames as the track takes them, all of them or, while it resamples, the track's frames
  // for them so far (a few wait inside, drain() gives them).
  //
  // `handedAhead`, for a stream handed over before the moments its frames stand for and held
  // until `at` (an output's monitor): when the server handed the buffer over. An output
  // renders its sound in blocks, some way ahead of playing it, and how far ahead its monitor
  // is handed each block creeps back by a block's length over several seconds and then
  // jumps (faster than any clock drifts), again and again; the time the buffer was held
  // until follows the server's account of that, smoothed. The drift is measured from the
  // lower edge of when the stream was handed over in the last while instead: each jump
  // comes back to it, and it runs as the output's clock does.
  [[nodiscard]] PcmBuffer take(PcmBuffer buffer, double at, std::optional<double> handedAhead = std::nullopt);
  // `frames` of the stream that were lost, handed over at `at` (and `handedAhead`, as for
  // take()): their place on the track. While it resamples, the frames that come out in their
  // place (the stream's last frames before them, then silence); otherwise none, and the
  // track puts `frames` of silence there. Throws std::bad_alloc when the silence cannot be
  // had while it resamples.
  [[nodiscard]] std::optional<PcmBuffer> takeLoss(std::int64_t frames, double at,
                                                  std::optional<double> handedAhead = std::nullopt);
  // The stream has just gone on after `frames` it never delivered (a gap the timeline filled
  // by its time): its count goes on past them. Call drain() first: resampling starts afresh.
  void skip(std::int64_t frames);
  // The frames still inside the resampler, at the stream's end (none when it is not
  // resampling). Throws std::bad_alloc when the memory cannot be had.
  [[nodiscard]] PcmBuffer drain();

  // How much later than the stream's buffers of the last second or so at their least
  // `frames` more of it, handed over at `at` (for a stream handed over ahead, when it was
  // handed over, as take()'s `handedAhead`), come (a stream that stalls comes that much
  // later after it; one whose latency wanders, hardly later than the buffers just before);
  // none before its first buffer.
  [[nodiscard]] std::optional<double> lateness(std::int64_t frames, double at) const;
  // Frames taken and not yet handed on.
  [[nodiscard]] std::int64_t heldFrames() const;
  // Track frames per frame of the stream from here on.
  [[nodiscard]] double trackFramesPerFrame() const { return 1.0 + m_ratio; }
  [[nodiscard]] bool isResampling() const { return m_resampler != nullptr; }

private:
  void observe(std::int64_t frames, double at, std::optional<double> handedAhead);
  // Where a stream handed over ahead lies at `now`, by its lags of the last while.
  [[nodiscard]] double aheadFloor(double now);
  // Chooses the ratio for the next `frames`; starts resampling when the stream is off.
  void steer(std::int64_t frames, double at);
  void startResampling();
  [[nodiscard]] PcmBuffer resample(PcmBuffer buffer);
  void keepTail(const PcmBuffer& buffer);

  AudioFormat m_format;
  DriftEstimate m_estimate;
  // The lags of its last buffers, by when they were handed over.
  std::deque<double> m_recentLags;
  // For a stream handed over ahead: the least lag of each tenth of a second of the last
  // while, by when it was handed over.
  std::deque<std::pair<double, double>> m_aheadLags;
  // aheadFloor()'s room for the hull, kept so that a buffer costs no allocation.
  std::vector<std::pair<double, double>> m_aheadHull;
  // Frames of the stream so far, those it never delivered included.
  std::int64_t m_frames = 0;
  std::unique_ptr<AudioConverter> m_resampler;
  // Counted since resampling began, the stream's last frames before it included.
  std::int64_t m_resampledIn = 0;
  std::int64_t m_resampledOut = 0;
  // Output frames still to drop: those of the frames the resampler was started with.
  std::int64_t m_discard = 0;
  // Track frames the resamplers before the one that runs now added (taken off when negative).
  std::int64_t m_compensated = 0;
  double m_ratio = 0;
  // The stream's last frames, to start the resampler with, so that it starts mid-signal.
  std::optional<PcmBuffer> m_tail;
};

} // namespace tov
