#include "TovAudio/Capture/StreamClock.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/PCMConversion.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace tov {

namespace {

// The lag is judged a second at a time, over the last two minutes: long enough to see
// through how a server feeds a stream (its latency can wander by tens of milliseconds for
// half a minute), short enough to follow a clock that warms up.
constexpr double windowSeconds = 1.0;
constexpr std::size_t fitPoints = 120;
// Seconds before the line says anything (a clock off by 1000 ppm has moved 8 ms by then).
constexpr std::size_t settlePoints = 8;
// A second this far off the line is not the drift; three in a row that agree are a change
// of the server's latency.
constexpr double offLineSeconds = 0.010;
constexpr std::size_t confirmPoints = 3;
// A second that lies off the line by three times the scatter of the rest, and by 2 ms at
// least, does not count in the fit (a queue held up through all of it).
constexpr double outlierFloorSeconds = 0.002;

// The stream may lie this far off the clock before it is resampled: less than a sound's
// onset can be told by ear, more than the lag measures to.
constexpr double deadBandSeconds = 0.005;
// How far it lies off is taken back over about this long, never faster than 1000 ppm.
constexpr double catchUpSeconds = 10.0;
constexpr double maxCatchUp = 0.001;
// A stream is resampled by at most its drift, no device's beyond StreamClock::maxDrift,
// and the catch-up (4000 ppm moves pitch by seven cents, which no one hears).
constexpr double maxRatio = StreamClock::maxDrift + maxCatchUp;
// The resampler starts with the stream's last frames before it, so its filter starts full.
constexpr std::int64_t tailFrames = 64;

} // namespace

void DriftEstimate::observe(double at, double lag) {
  const auto window = static_cast<std::int64_t>(std::floor(at / windowSeconds));
  if (m_window && window != *m_window) {
    consider(m_least);
    m_window.reset();
  }
  if (!m_window) {
    m_window = window;
    m_least = {at, lag};
  } else if (lag < m_least.lag) {
    m_least = {at, lag};
  }
}

double DriftEstimate::behindAt(double at) const {
  return m_level ? predicted(at) - *m_level + m_moved : 0.0;
}

void DriftEstimate::restartAfterGap() {
  // The second the gap fell in holds lags from either side of it.
  m_window.reset();
  m_offLine.clear();
  m_afterGap.emplace();
}

void DriftEstimate::consider(Point point) {
  point.lag -= m_shift;
  if (m_afterGap && m_points.size() >= settlePoints) {
    m_afterGap->push_back(point);
    if (m_afterGap->size() < confirmPoints)
      return;
    std::vector<double> offs;
    for (const Point& after : *m_afterGap)
      offs.push_back(after.lag - predicted(after.at));
    std::nth_element(offs.begin(), offs.begin() + static_cast<std::ptrdiff_t>(offs.size() / 2), offs.end());
    const double off = offs[offs.size() / 2];
    m_shift += off;
    m_moved += off;
    qCDebug(audioLog) << "after a gap a stream lies" << off * 1000 << "ms off where it was placed";
    const std::vector<Point> after = std::move(*m_afterGap);
    m_afterGap.reset();
    for (Point taken : after) {
      taken.lag -= off;
      accept(taken);
    }
    return;
  }
  m_afterGap.reset();
  if (m_points.size() < settlePoints) {
    accept(point);
    return;
  }
  if (std::abs(point.lag - predicted(point.at)) <= offLineSeconds) {
    m_offLine.clear();
    accept(point);
    return;
  }
  m_offLine.push_back(point);
  if (m_offLine.size() < confirmPoints)
    return;
  std::vector<double> offs;
  for (const Point& off : m_offLine)
    offs.push_back(off.lag - predicted(off.at));
  const auto [least, most] = std::minmax_element(offs.begin(), offs.end());
  if ((*least > 0) == (*most > 0) && *most - *least <= offLineSeconds) {
    std::nth_element(offs.begin(), offs.begin() + static_cast<std::ptrdiff_t>(offs.size() / 2), offs.end());
    const double shift = offs[offs.size() / 2];
    m_shift += shift;
    qCDebug(audioLog) << "a stream's latency changed by" << shift * 1000 << "ms";
    for (Point off : std::exchange(m_offLine, {})) {
      off.lag -= shift;
      accept(off);
    }
    return;
  }
  m_offLine.erase(m_offLine.begin());
}

void DriftEstimate::accept(Point point) {
  m_points.push_back(point);
  if (m_points.size() > fitPoints)
    m_points.pop_front();
  fit();
  if (!m_level && m_points.size() >= settlePoints)
    m_level = predicted(0.0);
}

void DriftEstimate::fit() {
  // Least squares, twice: the second time without the seconds the first left far above.
  std::vector<bool> counts(m_points.size(), true);
  for (int pass = 0; pass < 2; ++pass) {
    double n = 0;
    double sumAt = 0;
    double sumLag = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
      if (!counts[i])
        continue;
      n += 1;
      sumAt += m_points[i].at;
      sumLag += m_points[i].lag;
    }
    if (n == 0)
      return;
    const double centre = sumAt / n;
    const double meanLag = sumLag / n;
    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
      if (!counts[i])
        continue;
      sxx += (m_points[i].at - centre) * (m_points[i].at - centre);
      sxy += (m_points[i].at - centre) * (m_points[i].lag - meanLag);
    }
    m_centre = centre;
    m_intercept = meanLag;
    m_slope = sxx > 0 ? sxy / sxx : 0.0;
    if (pass == 1 || m_points.size() < settlePoints)
      return;
    std::vector<double> residuals;
    for (const Point& point : m_points)
      residuals.push_back(std::abs(point.lag - predicted(point.at)));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double limit = std::max(outlierFloorSeconds, 3 * 1.4826 * sorted[sorted.size() / 2]);
    bool trimmed = false;
    for (std::size_t i = 0; i < m_points.size(); ++i)
      if (residuals[i] > limit) {
        counts[i] = false;
        trimmed = true;
      }
    if (!trimmed)
      return;
  }
}

StreamClock::StreamClock(AudioFormat format) : m_format(format) {}

StreamClock::~StreamClock() = default;
StreamClock::StreamClock(StreamClock&&) noexcept = default;
StreamClock& StreamClock::operator=(StreamClock&&) noexcept = default;

PcmBuffer StreamClock::take(PcmBuffer buffer, double at) {
  const std::int64_t frames = buffer.frameLength();
  observe(frames, at);
  steer(frames, at);
  if (!m_resampler) {
    keepTail(buffer);
    return buffer;
  }
  return resample(std::move(buffer));
}

std::optional<PcmBuffer> StreamClock::takeLoss(std::int64_t frames, double at) {
  observe(frames, at);
  steer(frames, at);
  if (!m_resampler)
    return std::nullopt;
  std::optional<PcmBuffer> silence = PCMConversion::silence(m_format, frames);
  if (!silence)
    throw std::bad_alloc();
  return resample(std::move(*silence));
}

void StreamClock::skip(std::int64_t frames) {
  m_frames += frames;
  m_tail.reset();
  m_estimate.restartAfterGap();
}

PcmBuffer StreamClock::drain() {
  if (!m_resampler)
    return PcmBuffer(m_format, 0);
  // Whatever comes of it, this resampler is done: what it holds is the stream's end.
  const std::unique_ptr<AudioConverter> resampler = std::move(m_resampler);
  const auto done = [this] {
    m_compensated += m_resampledOut - m_resampledIn;
    m_resampledIn = 0;
    m_resampledOut = 0;
    m_discard = 0;
    m_ratio = 0;
  };
  PcmBuffer out;
  try {
    out = resampler->drain();
  } catch (...) {
    done();
    throw;
  }
  m_resampledOut += out.frameLength();
  PCMConversion::dropLeadingFrames(out, std::min(m_discard, out.frameLength()));
  done();
  return out;
}

std::int64_t StreamClock::heldFrames() const {
  return m_resampler ? std::max<std::int64_t>(0, m_resampler->heldFrames() - m_discard) : 0;
}

void StreamClock::observe(std::int64_t frames, double at) {
  m_frames += frames;
  m_estimate.observe(at, at - static_cast<double>(m_frames) / m_format.sampleRateHz);
}

void StreamClock::steer(std::int64_t frames, double at) {
  if (!m_estimate.isSettled() || frames <= 0)
    return;
  const double rate = m_format.sampleRateHz;
  const std::int64_t inside =
      m_resampler ? m_resampledOut + m_resampler->heldFrames() - m_resampledIn : 0;
  // Frames the track holds beyond what the clock says (negative: short of it).
  const double off = static_cast<double>(m_compensated + inside) - m_estimate.behindAt(at) * rate;
  const double band = deadBandSeconds * rate;
  if (!m_resampler) {
    if (std::abs(off) <= band)
      return;
    startResampling();
    if (!m_resampler)
      return;
  }
  // Once resampled, the stream is steered onto the clock, not just back into the band.
  const double catchUp = std::clamp(-off / rate / catchUpSeconds, -maxCatchUp, maxCatchUp);
  m_ratio = std::clamp(m_estimate.slope() + catchUp, -maxRatio, maxRatio);
  const std::int64_t distance = std::max<std::int64_t>(frames, 1) * 1000;
  if (!m_resampler->compensate(std::llround(m_ratio * static_cast<double>(distance)), distance))
    qCWarning(audioLog) << "the resampler refused a ratio of" << m_ratio;
}

void StreamClock::startResampling() {
  m_resampler = AudioConverter::makeForCompensation(m_format);
  if (!m_resampler)
    return;
  // A clock that falls behind runs slow.
  qCInfo(audioLog) << "a stream's clock runs" << -m_estimate.slope() * 1e6
                   << "ppm off the recording's; resampling it";
  m_resampledIn = 0;
  m_resampledOut = 0;
  m_discard = 0;
  if (!m_tail)
    return;
  const PcmBuffer tail = std::move(*m_tail);
  m_tail.reset();
  try {
    const PcmBuffer primed = m_resampler->convert(tail);
    m_resampledIn += tail.frameLength();
    m_resampledOut += primed.frameLength();
    // Every frame comes out where it went in: the tail's frames are already on the track.
    m_discard = tail.frameLength() - primed.frameLength();
  } catch (const std::exception&) {
    m_resampler.reset();
  }
}

PcmBuffer StreamClock::resample(PcmBuffer buffer) {
  PcmBuffer out;
  try {
    out = m_resampler->convert(buffer);
  } catch (const std::exception&) {
    // Without memory the stream goes on untouched; what the resampler held is lost.
    m_compensated += m_resampledOut - m_resampledIn;
    m_resampler.reset();
    m_ratio = 0;
    return buffer;
  }
  m_resampledIn += buffer.frameLength();
  m_resampledOut += out.frameLength();
  const std::int64_t dropped = std::min(m_discard, out.frameLength());
  PCMConversion::dropLeadingFrames(out, dropped);
  m_discard -= dropped;
  return out;
}

void StreamClock::keepTail(const PcmBuffer& buffer) {
  try {
    const std::int64_t frames = buffer.frameLength();
    if (frames >= tailFrames || !m_tail) {
      const std::int64_t kept = std::min(frames, tailFrames);
      m_tail = PCMConversion::copyFrames(buffer, frames - kept, kept);
      return;
    }
    PcmBuffer joined = PCMConversion::joined(*m_tail, buffer);
    PCMConversion::dropLeadingFrames(joined, std::max<std::int64_t>(0, joined.frameLength() - tailFrames));
    m_tail = std::move(joined);
  } catch (const std::bad_alloc&) {
    m_tail.reset();
  }
}

} // namespace tov
