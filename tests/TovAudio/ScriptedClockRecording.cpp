#include "tests/TovAudio/ScriptedClockRecording.h"

#include "TovAudio/Capture/RecordingTimeline.h"
#include "support/PulseTestSupport.h"
#include "tests/TovAudio/AudioTestSupport.h"

#include <gtest/gtest.h>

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
// `sound`: where the track's audio begins and ends, seconds: before it lies the silence of a
// stream that began after the recording, after it what the stop put there (what the source
// had not handed over yet); the steps into and out of them are no steps within the audio.
ScriptedClockTrack measured(const SoundMeter& meter, const std::vector<double>& expected,
                            std::pair<double, double> sound = {-HUGE_VAL, HUGE_VAL}) {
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
  for (const double at : meter.audibleStepsAt())
    if (at > sound.first && at < sound.second)
      track.stepsAt.push_back(at);
  track.audibleSteps = static_cast<int>(track.stepsAt.size());
  return track;
}

// What a track delivers, as it comes.
struct Metered {
  SoundMeter meter;
  std::int64_t frames = 0;
  // Its first sample that is not silence, and one past its last.
  std::optional<std::int64_t> soundFrom;
  std::int64_t soundTo = 0;

  // Where its audio begins and ends, seconds (see measured()).
  [[nodiscard]] std::pair<double, double> sound(double rateHz) const {
    return {static_cast<double>(soundFrom.value_or(0) + 1) / rateHz, static_cast<double>(soundTo - 1) / rateHz};
  }
};

void take(Metered& metered, const PcmBuffer& buffer) {
  const auto samples = buffer.samples<float>(0);
  metered.meter.take(samples.data(), samples.size());
  if (!metered.soundFrom)
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (samples[i] != 0) {
        metered.soundFrom = metered.frames + static_cast<std::int64_t>(i);
        break;
      }
  for (std::size_t i = samples.size(); i > 0; --i)
    if (samples[i - 1] != 0) {
      metered.soundTo = metered.frames + static_cast<std::int64_t>(i);
      break;
    }
  metered.frames += static_cast<std::int64_t>(samples.size());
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
    // Frames the source lost and says so, with no samples.
    bool lost = false;
  };

  struct Script {
    double ppm = 0;
    std::vector<ScriptedClockRecordingOptions::Gap> gaps;
    std::vector<ScriptedClockRecordingOptions::LatencyChange> latencyChanges;
    std::vector<ScriptedClockRecordingOptions::DriftChange> driftChanges;
    std::vector<ScriptedClockRecordingOptions::LateFragment> lateFragments;
    double startsAt = 0;
    double firstLate = 0;
    bool inOrder = true;
  };

  Device(Track track, double rateHz, Script script, bool busy, std::uint32_t seed)
      : m_track(track),
        m_rate(rateHz),
        m_framesPerSecond(rateHz * (1 + script.ppm * 1e-6)),
        m_fragment(std::llround(rateHz * fragmentSeconds)),
        m_script(std::move(script)),
        m_busy(busy),
        m_random(seed),
        m_segmentStart(m_script.startsAt) {}

  [[nodiscard]] Track track() const { return m_track; }

  // The next fragment the server hands over, or none once it would begin at `until`.
  std::optional<Fragment> next(double until) {
    double at = m_segmentStart + static_cast<double>(m_frame - m_segmentFrame) / m_framesPerSecond;
    std::optional<Fragment> loss;
    for (const auto& gap : m_script.gaps)
      if (at >= gap.from && at < gap.from + gap.seconds) {
        // Nothing comes until the gap is over; the stream goes on after it, its count past
        // the lost frames when the source says it lost them.
        const double end = gap.from + gap.seconds;
        if (gap.reported) {
          loss.emplace();
          loss->lost = true;
          loss->recordedAt = at;
          loss->firstFrame = m_frame;
          loss->frames = std::llround((end - at) * m_framesPerSecond);
          m_frame += loss->frames;
        }
        m_segmentStart = end;
        m_segmentFrame = m_frame;
        at = m_segmentStart;
      }
    for (; m_nextDriftChange < m_script.driftChanges.size() && m_script.driftChanges[m_nextDriftChange].from <= at;
         ++m_nextDriftChange) {
      m_segmentStart = at;
      m_segmentFrame = m_frame;
      m_framesPerSecond = m_rate * (1 + m_script.driftChanges[m_nextDriftChange].ppm * 1e-6);
    }
    if (at >= until && !loss)
      return std::nullopt;
    std::int64_t frames = m_fragment;
    for (const auto& gap : m_script.gaps)
      if (gap.from > at)
        frames = std::min<std::int64_t>(
            frames, std::max<std::int64_t>(1, std::llround((gap.from - at) * m_framesPerSecond)));
    Fragment fragment;
    if (loss) {
      // Said when the source goes on.
      fragment = *loss;
      at = loss->recordedAt;
      frames = 0;
    } else {
      fragment.firstFrame = m_frame;
      fragment.frames = frames;
      fragment.recordedAt = at;
    }
    const double end = loss ? m_segmentStart : at + static_cast<double>(frames) / m_framesPerSecond;
    // The server's account of when the first frame was recorded wanders a little.
    fragment.stampedAt = at + 0.010 * std::sin(2 * M_PI * at / 37.0) + 0.001 * m_jitter(m_random);
    double delay = m_track == Track::mic ? micLatencySeconds : systemLatencySeconds;
    for (const auto& change : m_script.latencyChanges)
      delay += change.from <= at ? change.by : 0.0;
    if (m_busy) {
      delay += m_scheduling(m_random);
      if (m_hiccup(m_random) < 0.01)
        delay += 0.03 + 0.12 * m_hiccup(m_random);
    }
    if (m_handed == 0)
      delay += m_script.firstLate;
    for (; m_nextLate < m_script.lateFragments.size() && m_script.lateFragments[m_nextLate].from <= at && !loss;
         ++m_nextLate) {
      fragment.stampedAt += m_script.lateFragments[m_nextLate].by;
      delay += m_script.lateFragments[m_nextLate].by;
    }
    fragment.handedAt = end + delay;
    if (m_script.inOrder && m_handed > 0)
      fragment.handedAt = std::max(fragment.handedAt, m_lastHandedAt);
    m_lastHandedAt = fragment.handedAt;
    ++m_handed;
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

  // Frames recorded before `t`, those the source said it lost among them.
  [[nodiscard]] std::int64_t framesBy(double t) const {
    return m_segmentFrame + static_cast<std::int64_t>(std::max(0.0, t - m_segmentStart) * m_framesPerSecond);
  }

private:
  Track m_track;
  double m_rate;
  double m_framesPerSecond;
  std::int64_t m_fragment;
  Script m_script;
  bool m_busy;
  std::mt19937 m_random;
  std::normal_distribution<double> m_jitter{0.0, 1.0};
  std::exponential_distribution<double> m_scheduling{1 / 0.002};
  std::uniform_real_distribution<double> m_hiccup{0.0, 1.0};
  std::int64_t m_frame = 0;
  double m_segmentStart = 0;
  std::int64_t m_segmentFrame = 0;
  std::size_t m_nextDriftChange = 0;
  std::size_t m_nextLate = 0;
  std::int64_t m_handed = 0;
  double m_lastHandedAt = 0;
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
  std::vector<double> sounds = options.soundsAt;
  if (sounds.empty())
    for (double at = std::min(5.0, options.soundEvery); at < options.seconds - 5; at += options.soundEvery)
      sounds.push_back(at);
  sounds.push_back(options.seconds - 5);
  std::sort(sounds.begin(), sounds.end());

  Device::Script micScript{.ppm = options.micPpm, .firstLate = options.micFirstLate, .inOrder = options.inOrder};
  Device::Script systemScript{.ppm = options.systemPpm,
                              .startsAt = options.systemStartsAt,
                              .firstLate = options.systemFirstLate,
                              .inOrder = options.inOrder};
  for (const auto& gap : options.gaps)
    (gap.microphone ? micScript : systemScript).gaps.push_back(gap);
  for (const auto& change : options.latencyChanges)
    (change.microphone ? micScript : systemScript).latencyChanges.push_back(change);
  for (const auto& change : options.driftChanges)
    (change.microphone ? micScript : systemScript).driftChanges.push_back(change);
  for (const auto& late : options.lateFragments)
    (late.microphone ? micScript : systemScript).lateFragments.push_back(late);
  for (Device::Script* script : {&micScript, &systemScript}) {
    std::sort(script->driftChanges.begin(), script->driftChanges.end(),
              [](const auto& a, const auto& b) { return a.from < b.from; });
    std::sort(script->lateFragments.begin(), script->lateFragments.end(),
              [](const auto& a, const auto& b) { return a.from < b.from; });
  }
  Device mic(Track::mic, options.micRateHz, micScript, options.busy, options.seed);
  Device system(Track::system, options.systemRateHz, systemScript, options.busy, options.seed + 1);
  Metered micMeter{SoundMeter(options.micRateHz, onsetThreshold, quietBeforeOnset)};
  Metered systemMeter{SoundMeter(options.systemRateHz, onsetThreshold, quietBeforeOnset)};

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
    if (fragment.lost)
      timeline.placeLoss(device.track(), 1, fragment.frames, onClock(fragment.stampedAt), onClock(now));
    else
      timeline.place(device.track(), 1, device.samples(fragment, sounds), onClock(fragment.stampedAt),
                     onClock(now));
  };
  for (;;) {
    const double micAt = nextMic ? taken(nextMic->handedAt) : HUGE_VAL;
    // After the stop the computer's audio takes in what it recorded before it for as long as
    // the microphone collects its own, as the capture's stop does.
    const double systemAt = nextSystem && (!stopped || nextMic) ? taken(nextSystem->handedAt) : HUGE_VAL;
    const double fillAt = stopped ? HUGE_VAL : taken(nextFill);
    const double now = std::min({micAt, systemAt, fillAt, stopped ? HUGE_VAL : stop});
    if (now == HUGE_VAL)
      break;
    if (!begun && now >= beginSeconds) {
      timeline.beginRecording(onClock(beginSeconds));
      begun = true;
    }
    if (!stopped && now == stop) {
      // The stop: the microphone's server counts what it recorded by then, and each capture
      // takes in what it had recorded before the stop.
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
  recording.mic = measured(micMeter.meter, micExpected, micMeter.sound(options.micRateHz));
  recording.system = measured(systemMeter.meter, systemExpected, systemMeter.sound(options.systemRateHz));
  return recording;
}

void expectEverySoundInStep(const ScriptedClockRecording& recording) {
  constexpr double inStep = 0.020;
  for (std::size_t i = 0; i < recording.soundsAt.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "the sound heard " << recording.soundsAt[i] << " s into the recording");
    const std::optional<double> mic = recording.mic.onsets[i];
    const std::optional<double> system = recording.system.onsets[i];
    ASSERT_TRUE(mic && system) << "a track lacks it";
    EXPECT_NEAR(*mic, recording.mic.expected[i], inStep) << "on the microphone's track";
    EXPECT_NEAR(*system, recording.system.expected[i], inStep) << "on the computer audio's track";
    EXPECT_NEAR(*mic - recording.mic.expected[i], *system - recording.system.expected[i], inStep)
        << "across the tracks";
  }
  EXPECT_NEAR(recording.mic.seconds, recording.recordingSeconds, 0.2);
  EXPECT_NEAR(recording.system.seconds, recording.recordingSeconds, 0.2);
}

} // namespace tov::test
