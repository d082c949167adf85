#include "tests/TovAudio/ScriptedClockRecording.h"

#include "TovAudio/Capture/RecordingTimeline.h"
#include "support/PulseTestSupport.h"
#include "tests/TovAudio/AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

namespace tov::test {

// Named, not anonymous: the test files are compiled together.
namespace scriptedClock {

using TimePoint = RecordingTimeline::TimePoint;

constexpr double fragmentSeconds = 0.085;
// How long after its last frame a fragment is handed over, at the least: a microphone's
// source hands its audio on within milliseconds, the computer audio's waits until it has
// played.
constexpr double micLatencySeconds = 0.004;
constexpr double systemLatencySeconds = 0.020;
constexpr double fillPeriodSeconds = 0.1;
constexpr double beginSeconds = 0.5;
// What both devices hear: a quiet hum and now and then a sound with a soft onset.
constexpr double humHz = 100;
constexpr double humLevel = 0.05;
constexpr double soundHz = 400;
constexpr double soundLevel = 0.5;
constexpr double soundSeconds = 0.12;
constexpr double soundEdgeSeconds = 0.01;
constexpr float onsetThreshold = 0.2f;
constexpr double quietBeforeOnset = 0.3;

TimePoint onClock(double seconds) {
  return TimePoint(std::chrono::seconds(1000)) +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// What a device hears at `t` seconds of the recording's clock; `sound`: when the last sound
// before `t` began, if any.
double heard(double t, const double* sound) {
  double value = humLevel * std::sin(2 * M_PI * humHz * t);
  if (sound != nullptr) {
    const double since = t - *sound;
    if (since >= 0 && since < soundSeconds) {
      double edge = 1;
      if (since < soundEdgeSeconds)
        edge = 0.5 * (1 - std::cos(M_PI * since / soundEdgeSeconds));
      else if (since > soundSeconds - soundEdgeSeconds)
        edge = 0.5 * (1 - std::cos(M_PI * (soundSeconds - since) / soundEdgeSeconds));
      value += soundLevel * edge * std::sin(2 * M_PI * soundHz * since);
    }
  }
  return value;
}

// The last sound that began by `t`, if any.
const double* lastSoundBy(double t, const std::vector<double>& sounds) {
  const auto next = std::upper_bound(sounds.begin(), sounds.end(), t);
  return next == sounds.begin() ? nullptr : &*std::prev(next);
}

// A track as the meter found it.
ScriptedClockTrack measured(const SoundMeter& meter, const std::vector<double>& expected) {
  ScriptedClockTrack track;
  track.seconds = meter.seconds();
  track.expected = expected;
  for (const double at : expected) {
    std::optional<double> nearest;
    for (const double onset : meter.onsets())
      if (std::abs(onset - at) < 1.0 && (!nearest || std::abs(onset - at) < std::abs(*nearest - at)))
        nearest = onset;
    track.onsets.push_back(nearest);
  }
  track.worstStep = meter.worstStep();
  track.audibleSteps = static_cast<int>(meter.audibleStepsAt().size());
  return track;
}

void take(SoundMeter& meter, const PcmBuffer& buffer) {
  const auto samples = buffer.samples<float>(0);
  meter.take(samples.data(), samples.size());
}

// One device and its stream, fragment by fragment.
class Device {
public:
  struct Fragment {
    double handedAt = 0;
    double recordedAt = 0;
    double stampedAt = 0;
    std::int64_t firstFrame = 0;
    std::int64_t frames = 0;
  };

  Device(Track track, double rateHz, double ppm, std::vector<ScriptedClockRecordingOptions::Gap> gaps,
         std::vector<ScriptedClockRecordingOptions::LatencyChange> latencyChanges, bool busy,
         std::uint32_t seed)
      : m_track(track),
        m_rate(rateHz),
        m_framesPerSecond(rateHz * (1 + ppm * 1e-6)),
        m_fragment(std::llround(rateHz * fragmentSeconds)),
        m_gaps(std::move(gaps)),
        m_latencyChanges(std::move(latencyChanges)),
        m_busy(busy),
        m_random(seed) {}

  [[nodiscard]] Track track() const { return m_track; }

  // The next fragment the server hands over, or none once it would begin at `until`.
  std::optional<Fragment> next(double until) {
    double at = m_segmentStart + static_cast<double>(m_frame - m_segmentFrame) / m_framesPerSecond;
    for (const auto& gap : m_gaps)
      if (at >= gap.from && at < gap.from + gap.seconds) {
        // Nothing comes until the gap is over; the stream goes on after it.
        m_segmentStart = gap.from + gap.seconds;
        m_segmentFrame = m_frame;
        at = m_segmentStart;
      }
    if (at >= until)
      return std::nullopt;
    std::int64_t frames = m_fragment;
    for (const auto& gap : m_gaps)
      if (gap.from > at)
        frames = std::min<std::int64_t>(
            frames, std::max<std::int64_t>(1, std::llround((gap.from - at) * m_framesPerSecond)));
    Fragment fragment;
    fragment.firstFrame = m_frame;
    fragment.frames = frames;
    fragment.recordedAt = at;
    const double end = at + static_cast<double>(frames) / m_framesPerSecond;
    // The server's account of when the first frame was recorded wanders a little.
    fragment.stampedAt = at + 0.010 * std::sin(2 * M_PI * at / 37.0) + 0.001 * m_jitter(m_random);
    double delay = m_track == Track::mic ? micLatencySeconds : systemLatencySeconds;
    for (const auto& change : m_latencyChanges)
      delay += change.from <= at ? change.by : 0.0;
    if (m_busy) {
      delay += m_scheduling(m_random);
      if (m_hiccup(m_random) < 0.01)
        delay += 0.03 + 0.12 * m_hiccup(m_random);
    }
    fragment.handedAt = end + delay;
    m_frame += frames;
    return fragment;
  }

  // The frames of a fragment, as the device heard them.
  [[nodiscard]] PcmBuffer samples(const Fragment& fragment, const std::vector<double>& sounds) const {
    PcmBuffer buffer(floatFormat(m_rate, 1), fragment.frames);
    buffer.setFrameLength(fragment.frames);
    float* out = buffer.samples<float>(0).data();
    const double end = fragment.recordedAt + static_cast<double>(fragment.frames) / m_framesPerSecond;
    const double* sound = lastSoundBy(end, sounds);
    // A sound that began within the fragment is heard from its first frame on.
    const double* before = sound != nullptr && *sound > fragment.recordedAt ? lastSoundBy(fragment.recordedAt, sounds) : sound;
    for (std::int64_t i = 0; i < fragment.frames; ++i) {
      const double t = fragment.recordedAt + static_cast<double>(i) / m_framesPerSecond;
      out[i] = static_cast<float>(heard(t, sound != nullptr && *sound <= t ? sound : before));
    }
    return buffer;
  }

  // Frames recorded before `t`.
  [[nodiscard]] std::int64_t framesBy(double t) const {
    double covered = t;
    for (const auto& gap : m_gaps)
      if (gap.from < t)
        covered -= std::min(gap.seconds, t - gap.from);
    return static_cast<std::int64_t>(covered * m_framesPerSecond);
  }

private:
  Track m_track;
  double m_rate;
  double m_framesPerSecond;
  std::int64_t m_fragment;
  std::vector<ScriptedClockRecordingOptions::Gap> m_gaps;
  std::vector<ScriptedClockRecordingOptions::LatencyChange> m_latencyChanges;
  bool m_busy;
  std::mt19937 m_random;
  std::normal_distribution<double> m_jitter{0.0, 1.0};
  std::exponential_distribution<double> m_scheduling{1 / 0.002};
  std::uniform_real_distribution<double> m_hiccup{0.0, 1.0};
  std::int64_t m_frame = 0;
  double m_segmentStart = 0;
  std::int64_t m_segmentFrame = 0;
};

// Where the meter finds a sound in a track that holds it exactly where it was heard.
double idealOnset(double soundAt, double rateHz, const std::vector<double>& sounds) {
  SoundMeter meter(rateHz, onsetThreshold, quietBeforeOnset);
  const auto first = static_cast<std::int64_t>(std::floor((soundAt - 0.5) * rateHz));
  for (std::int64_t i = first; i < first + static_cast<std::int64_t>(rateHz); ++i) {
    const double t = static_cast<double>(i) / rateHz;
    const auto sample = static_cast<float>(heard(t, lastSoundBy(t, sounds)));
    meter.take(&sample, 1);
  }
  const ScriptedClockTrack found = measured(meter, {soundAt - static_cast<double>(first) / rateHz});
  return found.onsets.front().value_or(0) + static_cast<double>(first) / rateHz;
}

} // namespace scriptedClock

ScriptedClockRecording recordOnScriptedClock(const ScriptedClockRecordingOptions& options) {
  using namespace scriptedClock;
  std::vector<double> sounds;
  for (double at = std::min(5.0, options.soundEvery); at < options.seconds - 5; at += options.soundEvery)
    sounds.push_back(at);
  sounds.push_back(options.seconds - 5);

  std::vector<ScriptedClockRecordingOptions::Gap> micGaps;
  std::vector<ScriptedClockRecordingOptions::Gap> systemGaps;
  for (const auto& gap : options.gaps)
    (gap.microphone ? micGaps : systemGaps).push_back(gap);
  std::vector<ScriptedClockRecordingOptions::LatencyChange> micChanges;
  std::vector<ScriptedClockRecordingOptions::LatencyChange> systemChanges;
  for (const auto& change : options.latencyChanges)
    (change.microphone ? micChanges : systemChanges).push_back(change);
  Device mic(Track::mic, options.micRateHz, options.micPpm, micGaps, micChanges, options.busy, options.seed);
  Device system(Track::system, options.systemRateHz, options.systemPpm, systemGaps, systemChanges,
                options.busy, options.seed + 1);
  SoundMeter micMeter(options.micRateHz, onsetThreshold, quietBeforeOnset);
  SoundMeter systemMeter(options.systemRateHz, onsetThreshold, quietBeforeOnset);

  RecordingTimeline timeline({Track::mic, Track::system});
  timeline.openTrack(Track::mic, floatFormat(options.micRateHz, 1), std::nullopt,
                     [&](PcmBuffer buffer) { take(micMeter, buffer); });
  timeline.openTrack(Track::system, floatFormat(options.systemRateHz, 1), onClock(0.0),
                     [&](PcmBuffer buffer) { take(systemMeter, buffer); });

  // The capture's queue is held up for a few seconds every few minutes: what is handed over
  // meanwhile is taken at once when it goes on.
  std::mt19937 stalls(options.seed + 2);
  std::uniform_real_distribution<double> stallGap(200, 500);
  std::uniform_real_distribution<double> stallLength(1.5, 4.0);
  double stallFrom = options.busy ? stallGap(stalls) : options.seconds * 2;
  double stallTo = stallFrom + stallLength(stalls);
  const auto taken = [&](double handedAt) {
    while (handedAt >= stallTo) {
      stallFrom = stallTo + stallGap(stalls);
      stallTo = stallFrom + stallLength(stalls);
    }
    return handedAt >= stallFrom ? stallTo : handedAt;
  };

  const double stop = options.seconds;
  bool begun = false;
  bool stopped = false;
  std::optional<Device::Fragment> nextMic = mic.next(stop);
  std::optional<Device::Fragment> nextSystem = system.next(stop);
  double nextFill = fillPeriodSeconds;
  const auto place = [&](Device& device, const Device::Fragment& fragment, double now) {
    timeline.place(device.track(), 1, device.samples(fragment, sounds), onClock(fragment.stampedAt),
                   onClock(now));
  };
  for (;;) {
    const double micAt = nextMic ? taken(nextMic->handedAt) : HUGE_VAL;
    const double systemAt = nextSystem && !stopped ? taken(nextSystem->handedAt) : HUGE_VAL;
    const double fillAt = stopped ? HUGE_VAL : taken(nextFill);
    const double now = std::min({micAt, systemAt, fillAt, stopped ? HUGE_VAL : stop});
    if (now == HUGE_VAL)
      break;
    if (!begun && now >= beginSeconds) {
      timeline.beginRecording(onClock(beginSeconds));
      begun = true;
    }
    if (!stopped && now == stop) {
      // The stop: the microphone's server counts what it recorded by then, and the capture
      // takes in what it had recorded before the stop; the computer's audio ends.
      timeline.markStop(onClock(stop));
      timeline.countAtStop(Track::mic, 1, mic.framesBy(stop));
      stopped = true;
    } else if (now == micAt) {
      place(mic, *nextMic, now);
      nextMic = mic.next(stop);
    } else if (now == systemAt) {
      place(system, *nextSystem, now);
      nextSystem = system.next(stop);
    } else {
      // Short of what a fragment handed over next may hold, as the capture's fill is.
      timeline.fillSilence(Track::system, onClock(now),
                           std::chrono::duration_cast<TimePoint::duration>(
                               std::chrono::duration<double>(fragmentSeconds + systemLatencySeconds)));
      nextFill += fillPeriodSeconds;
    }
  }
  timeline.finishTrack(Track::mic);
  timeline.finishTrack(Track::system);

  ScriptedClockRecording recording;
  recording.recordingSeconds = stop - beginSeconds;
  std::vector<double> micExpected;
  std::vector<double> systemExpected;
  for (const double at : sounds) {
    recording.soundsAt.push_back(at - beginSeconds);
    micExpected.push_back(idealOnset(at, options.micRateHz, sounds) - beginSeconds);
    systemExpected.push_back(idealOnset(at, options.systemRateHz, sounds) - beginSeconds);
  }
  recording.mic = measured(micMeter, micExpected);
  recording.system = measured(systemMeter, systemExpected);
  return recording;
}

} // namespace tov::test
