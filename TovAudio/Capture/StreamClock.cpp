#include "TovAudio/Capture/StreamClock.h"

#include "TovAudio/AudioConverter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/Capture/RobustSpread.h"
#include "TovAudio/PCMConversion.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace tov {

namespace {

// The lag is judged a second at a time, and the line through the last 30 seconds: long
// enough to see through how a server feeds a stream, short enough that a drift which changes
// (a source the server resamples to keep up with another, a clock that warms up) is
// followed within a few milliseconds.
constexpr double windowSeconds = 1.0;
constexpr std::size_t fitPoints = 30;
// The line's level is that of its last five seconds.
constexpr std::size_t recentPoints = 5;
// A stretch between latency changes this long tells the drift from a latency that wanders.
constexpr double longStretchSeconds = 10.0;
// The least time between two seconds whose lags give a slope: the scatter of seconds
// closer together tilts it by far more than any drift.
constexpr double leastSlopeSpan = 2.0;
// Seconds before the line says anything (a clock off by 1000 ppm has moved 8 ms by then).
constexpr std::size_t settlePoints = 8;
// A second this far off the line (or four times the scatter of the seconds about it, when
// that is more) is not the drift; three in a row that agree are a change of the server's
// latency. A smaller step is taken for drift until the line has seen past it, which puts
// the stream off by about as much for a while.
constexpr double offLineSeconds = 0.005;
constexpr double offLineScatters = 4.0;
constexpr std::size_t confirmPoints = 3;
// A stream after a gap that lies this much further off its line than the server's account
// of the gap put it: more than a change of latency moves it, so the account missed part of
// the gap.
constexpr double missedGapSeconds = 0.15;
// Seconds off the line this many in a row, agreeing or not, are where the stream lies now:
// the line never stays where the stream has left it.
constexpr std::size_t rebasePoints = 8;

using robustSpread::median;

// The stream may lie this far off the clock before it is resampled: less than a sound's
// onset can be told by ear, more than the lag measures to.
constexpr double deadBandSeconds = 0.005;
// How far it lies off is taken back over about this long, never faster than 1000 ppm.
constexpr double catchUpSeconds = 10.0;
constexpr double maxCatchUp = 0.001;
// A stream is resampled by at most its drift, no device's beyond StreamClock::maxDrift,
// and the catch-up (4000 ppm moves pitch by seven cents, which no one hears).
constexpr double maxRatio = StreamClock::maxDrift + maxCatchUp;
// A stream handed over ahead is judged by the lower edge of its lags over this long: longer
// than its output takes to creep back by a block (up to about 12 s seen), in the least lag of
// each tenth of a second; an edge steeper than twice the most any device drifts is a creep.
constexpr double aheadWindowSeconds = 16.0;
constexpr double aheadBinSeconds = 0.1;
constexpr double aheadMostDrift = 0.002;
constexpr double aheadSlopeAgreement = 200e-6;
// The buffers of about a second that say how late a stream's next one comes.
constexpr std::size_t recentLagsKept = 12;
// The resampler starts with the stream's last frames before it, so its filter starts full.
constexpr std::int64_t tailFrames = 64;

} // namespace

void DriftEstimate::observe(double at, double lag) {
  auto window = static_cast<std::int64_t>(std::floor(at / windowSeconds));
  // A buffer handed over before the one before it was (a first fragment held up, then the
  // next one taken at once) belongs to the second under way.
  if (m_window)
    window = std::max(window, *m_window);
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

void DriftEstimate::restartAfterGap(double gapSeconds) {
  m_gapSeconds = gapSeconds;
  // The second the gap fell in holds lags from either side of it. Seconds already off the
  // line before it show a latency that changed before the gap.
  m_window.reset();
  m_afterGap.emplace();
}

std::vector<double> DriftEstimate::offLine(std::vector<Point>::const_iterator first,
                                           std::vector<Point>::const_iterator last) const {
  std::vector<double> offs;
  for (; first != last; ++first)
    offs.push_back(first->lag - predicted(first->at));
  return offs;
}

double DriftEstimate::offLineLimit() const {
  return std::max(offLineSeconds, offLineScatters * m_scatter);
}

void DriftEstimate::consider(Point point) {
  point.lag -= m_shift;
  point.segment = m_segment;
  if (m_points.empty()) {
    m_afterGap.reset();
    accept(point);
    return;
  }
  if (m_afterGap) {
    m_afterGap->push_back(point);
    if (m_afterGap->size() < confirmPoints)
      return;
    std::vector<double> offs = offLine(m_afterGap->begin(), m_afterGap->end());
    const double off = median(offs);
    double latency = 0;
    if (!m_offLine.empty()) {
      std::vector<double> before = offLine(m_offLine.begin(), m_offLine.end());
      latency = median(before);
      m_offLine.clear();
    }
    // The server's account places a stream after a gap to within its wander: what the lag
    // moved by beyond that is a latency that changed across the gap, which moves no audio.
    // Far more is an account that missed part of the gap, and the count is that far behind.
    m_shift += off;
    // A latency that changed is measured again as the seconds come (see fit()); what the
    // count fell behind is not. A stream that lies about as much earlier as the gap was
    // long lost nothing: its buffers were held up and came on, and the gap's silence is
    // taken back.
    const bool lostNothing =
        m_gapSeconds > 0 && std::abs(off - latency + m_gapSeconds) <= std::max(offLineSeconds, m_gapSeconds / 4);
    if (std::abs(off - latency) > missedGapSeconds || lostNothing)
      m_moved += off - latency;
    else
      ++m_segment;
    qCDebug(audioLog) << "after a gap a stream lies" << off * 1000 << "ms off where it was placed";
    const std::vector<Point> after = std::move(*m_afterGap);
    m_afterGap.reset();
    // A second of them far from where the others lie is judged as any other (the latency
    // may change again right after the gap).
    const double limit = offLineLimit();
    for (Point taken : after) {
      taken.lag -= off;
      taken.segment = m_segment;
      if (std::abs(taken.lag - predicted(taken.at)) <= limit)
        accept(taken);
      else
        m_offLine.push_back(taken);
    }
    return;
  }
  const double limit = offLineLimit();
  if (std::abs(point.lag - predicted(point.at)) <= limit) {
    m_offLine.clear();
    accept(point);
    return;
  }
  m_offLine.push_back(point);
  if (m_offLine.size() < confirmPoints)
    return;
  // The last few agree on where the lag went: the latency changed when the first of them
  // began. Seconds off the line before them were a queue held up.
  auto from = m_offLine.end() - static_cast<std::ptrdiff_t>(confirmPoints);
  std::vector<double> offs = offLine(from, m_offLine.end());
  const auto [least, most] = std::minmax_element(offs.begin(), offs.end());
  const bool agree = (*least > 0) == (*most > 0) && *most - *least <= limit;
  if (!agree) {
    if (m_offLine.size() < rebasePoints)
      return;
    from = m_offLine.begin();
    offs = offLine(from, m_offLine.end());
  }
  const double shift = median(offs);
  m_shift += shift;
  qCDebug(audioLog) << "a stream's latency changed by" << shift * 1000 << "ms";
  const std::vector<Point> taken(from, m_offLine.end());
  m_offLine.clear();
  ++m_segment;
  for (Point off : taken) {
    off.lag -= shift;
    off.segment = m_segment;
    accept(off);
  }
}

void DriftEstimate::accept(Point point) {
  m_points.push_back(point);
  if (m_points.size() > fitPoints) {
    m_points.pop_front();
    m_firstSecondsFitted = false;
  }
  fit();
  // The level at the start is measured again with every second for as long as the line
  // runs through the stream's first seconds: the slope of a few seconds says little.
  if (m_points.size() >= settlePoints && m_firstSecondsFitted)
    m_level = predicted(0.0);
}

void DriftEstimate::fit() {
  // The median of the slopes between seconds of one stretch between latency changes, far
  // enough apart that the lag's scatter hardly tilts them (half the stretch, once it is long
  // enough); no device's clock is followed beyond StreamClock::maxDrift. Then the latest
  // change once more, by the stretches' levels about that slope (the seconds it was first
  // judged by were few), and the line's level: the median of all seconds about the slope.
  const std::size_t n = m_points.size();
  double centre = 0;
  for (const Point& point : m_points)
    centre += point.at;
  centre /= static_cast<double>(n);
  std::vector<double> slopes;
  std::vector<double> longSlopes;
  std::size_t latest = 0;
  std::size_t before = 0;
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin;
    double first = m_points[begin].at;
    double last = first;
    for (; end < n && m_points[end].segment == m_points[begin].segment; ++end) {
      first = std::min(first, m_points[end].at);
      last = std::max(last, m_points[end].at);
    }
    const double apart = std::max(leastSlopeSpan, end - begin > settlePoints ? (last - first) / 2 : 0.0);
    std::vector<double>& into = last - first >= longStretchSeconds ? longSlopes : slopes;
    for (std::size_t i = begin; i < end; ++i)
      for (std::size_t j = i + 1; j < end; ++j) {
        const double span = m_points[j].at - m_points[i].at;
        if (std::abs(span) >= apart && span != 0)
          into.push_back((m_points[j].lag - m_points[i].lag) / span);
      }
    before = latest;
    latest = begin;
    begin = end;
  }
  // Long stretches say what the drift is; short ones only until a long one has, as a lag
  // that ramps up and steps back (a server filling and emptying a buffer) looks like a drift
  // between its steps. Without two seconds of one stretch, the slope so far holds.
  if (!longSlopes.empty()) {
    m_slope = std::clamp(median(longSlopes), -StreamClock::maxDrift, StreamClock::maxDrift);
    m_slopeOfALongStretch = true;
  } else if (!slopes.empty() && !m_slopeOfALongStretch) {
    m_slope = std::clamp(median(slopes), -StreamClock::maxDrift, StreamClock::maxDrift);
  }
  std::vector<double> levels;
  for (const Point& point : m_points)
    levels.push_back(point.lag - m_slope * (point.at - centre));
  // Not once the older stretch is leaving the window: its last seconds say less and less.
  if (latest > 0 && (before > 0 || n < fitPoints)) {
    std::vector<double> newer(levels.begin() + static_cast<std::ptrdiff_t>(latest), levels.end());
    std::vector<double> older(levels.begin() + static_cast<std::ptrdiff_t>(before),
                              levels.begin() + static_cast<std::ptrdiff_t>(latest));
    const double step = median(newer) - median(older);
    m_shift += step;
    for (std::size_t i = latest; i < n; ++i) {
      m_points[i].lag -= step;
      levels[i] -= step;
    }
  }
  // The line's level where it ends: from its last seconds, so that where a drift turned, the
  // line through the seconds before the turn does not hold the level back.
  const std::size_t recent = std::min(n, recentPoints);
  double recentCentre = 0;
  for (std::size_t i = n - recent; i < n; ++i)
    recentCentre += m_points[i].at;
  recentCentre /= static_cast<double>(recent);
  std::vector<double> lately;
  for (std::size_t i = n - recent; i < n; ++i)
    lately.push_back(m_points[i].lag - m_slope * (m_points[i].at - recentCentre));
  m_centre = recentCentre;
  m_intercept = median(lately);
  m_scatter = 0;
  if (n >= 4)
    m_scatter = robustSpread::scatter(std::move(levels));
}

StreamClock::StreamClock(AudioFormat format) : m_format(format) {}

StreamClock::~StreamClock() = default;
StreamClock::StreamClock(StreamClock&&) noexcept = default;
StreamClock& StreamClock::operator=(StreamClock&&) noexcept = default;

PcmBuffer StreamClock::take(PcmBuffer buffer, double at, std::optional<double> handedAhead) {
  const std::int64_t frames = buffer.frameLength();
  observe(frames, at, handedAhead);
  steer(frames, at);
  if (!m_resampler) {
    keepTail(buffer);
    return buffer;
  }
  return resample(std::move(buffer));
}

std::optional<PcmBuffer> StreamClock::takeLoss(std::int64_t frames, double at, std::optional<double> handedAhead) {
  observe(frames, at, handedAhead);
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
  m_recentLags.clear();
  m_aheadLags.clear();
  m_tail.reset();
  m_estimate.restartAfterGap(static_cast<double>(frames) / m_format.sampleRateHz);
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

std::optional<double> StreamClock::lateness(std::int64_t frames, double at) const {
  if (m_recentLags.empty())
    return std::nullopt;
  return at - static_cast<double>(m_frames + frames) / m_format.sampleRateHz -
         *std::min_element(m_recentLags.begin(), m_recentLags.end());
}

std::int64_t StreamClock::heldFrames() const {
  return m_resampler ? std::max<std::int64_t>(0, m_resampler->heldFrames() - m_discard) : 0;
}

void StreamClock::observe(std::int64_t frames, double at, std::optional<double> handedAhead) {
  m_frames += frames;
  const double counted = static_cast<double>(m_frames) / m_format.sampleRateHz;
  const double lag = at - counted;
  // How late a buffer comes is told by when it was handed over: a stream held until it has
  // played comes as late as the server's account of that says.
  m_recentLags.push_back(handedAhead ? *handedAhead - counted : lag);
  if (m_recentLags.size() > recentLagsKept)
    m_recentLags.pop_front();
  if (!handedAhead) {
    m_estimate.observe(at, lag);
    return;
  }
  const double now = *handedAhead;
  const double aheadLag = now - counted;
  if (!m_aheadLags.empty() &&
      std::floor(m_aheadLags.back().first / aheadBinSeconds) >= std::floor(now / aheadBinSeconds)) {
    if (aheadLag < m_aheadLags.back().second)
      m_aheadLags.back() = {now, aheadLag};
  } else {
    m_aheadLags.emplace_back(now, aheadLag);
  }
  while (now - m_aheadLags.front().first > aheadWindowSeconds)
    m_aheadLags.pop_front();
  m_estimate.observe(now, std::min(aheadLag, aheadFloor(now)));
}

double StreamClock::aheadFloor(double now) {
  // The lower hull of the lags: every lag lies on or above it. Where the stream lies is on
  // it: a creep rises off it, and its fall comes back to it.
  std::vector<std::pair<double, double>>& hull = m_aheadHull;
  hull.clear();
  for (const auto& point : m_aheadLags) {
    while (hull.size() >= 2) {
      const auto& [x0, y0] = hull[hull.size() - 2];
      const auto& [x1, y1] = hull.back();
      if ((x1 - x0) * (point.second - y0) - (y1 - y0) * (point.first - x0) > 0)
        break;
      hull.pop_back();
    }
    hull.push_back(point);
  }
  // Its latest edge that runs as a clock can, carried on to now; a short one says more of the
  // lags' scatter than of the clock. An edge across a step of the lead (a player joining the
  // output) slopes too, so its slope is taken only where the edge before bears it out; where
  // none does, the floor runs on flat from its end.
  std::optional<std::pair<std::size_t, double>> latest;
  for (std::size_t i = hull.size(); i-- > 1;) {
    const double span = hull[i].first - hull[i - 1].first;
    if (span < leastSlopeSpan)
      continue;
    const double slope = (hull[i].second - hull[i - 1].second) / span;
    if (std::abs(slope) > aheadMostDrift)
      continue;
    if (!latest) {
      latest = {i, slope};
      continue;
    }
    const auto [end, latestSlope] = *latest;
    const bool borneOut = std::abs(slope - latestSlope) <= aheadSlopeAgreement;
    return hull[end].second + (borneOut ? latestSlope : 0.0) * (now - hull[end].first);
  }
  if (latest)
    return hull[latest->first].second;
  double least = HUGE_VAL;
  for (const auto& point : hull)
    least = std::min(least, point.second);
  return least;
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
