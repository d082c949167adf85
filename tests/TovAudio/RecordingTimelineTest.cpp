#include "TovAudio/Capture/RecordingTimeline.h"

#include "TovAudio/PCMConversion.h"
#include "tests/TovAudio/ScriptedClockRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tov::test {

namespace {

using TimePoint = RecordingTimeline::TimePoint;

// The test clock: milliseconds after an arbitrary origin.
TimePoint onClock(std::int64_t ms) {
  return TimePoint(std::chrono::seconds(1000) + std::chrono::milliseconds(ms));
}

AudioFormat monoAt(double rateHz) {
  return {.sampleRateHz = rateHz,
          .channelCount = 1,
          .sampleType = SampleType::float32,
          .interleaving = Interleaving::interleaved};
}

// Frame n of a scripted source's stream s reads s * 100'000 + n + 1: never zero, so audio
// stands apart from silence, and each frame says where it came from.
float rampValue(std::uint64_t stream, std::int64_t frame) {
  return static_cast<float>(static_cast<std::int64_t>(stream) * 100'000 + frame + 1);
}

PcmBuffer ramp(const AudioFormat& format, std::uint64_t stream, std::int64_t firstFrame,
               std::int64_t frames) {
  PcmBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  auto samples = buffer.samples<float>(0);
  for (std::int64_t i = 0; i < frames; ++i)
    samples[static_cast<std::size_t>(i)] = rampValue(stream, firstFrame + i);
  return buffer;
}

// One thing that happens to the timeline, at `atMs` on the test clock.
struct Step {
  enum class Kind { open, audio, loss, fill, mark, count, begin, pause, resume };
  Kind kind = Kind::audio;
  std::int64_t atMs = 0;
  Track track = Track::mic;
  // open: when the track's time begins, if not with its audio.
  std::optional<std::int64_t> startedMs;
  // audio, loss: frames of stream `stream` from its frame `firstFrame` on, the first of
  // them recorded at `recordedMs` as the source says. count: `frames` is the source's count
  // of the stream's frames at the stop. mark, begin, pause, resume: the moment taken,
  // `recordedMs`. fill: how long after its first frame the source may hand a buffer over,
  // `heldBackMs`.
  std::uint64_t stream = 0;
  std::int64_t firstFrame = 0;
  std::int64_t frames = 0;
  std::int64_t recordedMs = 0;
  std::int64_t heldBackMs = 0;
  // audio: when the source was handed it, when it holds it until it has played (at `atMs`).
  std::optional<std::int64_t> handedMs;
};

using Script = std::vector<Step>;

// The scenarios run at 1 kHz: a frame is a millisecond.
constexpr double scenarioRate = 1000;

Script open(Track track, std::int64_t atMs, std::optional<std::int64_t> startedMs = std::nullopt) {
  return {{.kind = Step::Kind::open, .atMs = atMs, .track = track, .startedMs = startedMs}};
}

// Stream `stream` of `track` records from `fromMs` to `toMs` (its frame `firstFrame` first),
// in fragments of 100 ms, each handed over 20 ms after its last frame and not before
// `heldUntilMs` (a queue held up).
Script recording(Track track, std::uint64_t stream, std::int64_t fromMs, std::int64_t toMs,
                 std::int64_t firstFrame = 0, std::int64_t heldUntilMs = 0) {
  Script steps;
  for (std::int64_t t = fromMs; t < toMs; t += 100) {
    const std::int64_t frames = std::min<std::int64_t>(100, toMs - t);
    steps.push_back({.kind = Step::Kind::audio,
                     .atMs = std::max(t + frames + 20, heldUntilMs),
                     .track = track,
                     .stream = stream,
                     .firstFrame = firstFrame + (t - fromMs),
                     .frames = frames,
                     .recordedMs = t});
  }
  return steps;
}

// `frames` of the stream (its frame `firstFrame` first) handed over all at once at `atMs`
// in 100-frame buffers, the first said to be recorded at `claimedMs`: a source that catches
// up on a backlog.
Script burst(Track track, std::uint64_t stream, std::int64_t frames, std::int64_t atMs,
             std::int64_t claimedMs, std::int64_t firstFrame = 0) {
  Script steps;
  for (std::int64_t first = 0; first < frames; first += 100)
    steps.push_back({.kind = Step::Kind::audio,
                     .atMs = atMs,
                     .track = track,
                     .stream = stream,
                     .firstFrame = firstFrame + first,
                     .frames = 100,
                     .recordedMs = claimedMs + first});
  return steps;
}

// The same steps, their audio said to be recorded `byMs` later than it was: a server that
// misjudged its latency.
Script misjudged(Script steps, std::int64_t byMs) {
  for (Step& step : steps)
    step.recordedMs += byMs;
  return steps;
}

// The computer's audio from `fromMs` to `toMs` in fragments of 100 ms, each handed over 1 ms
// after its sound has played by the server's account (as its capture holds it until then),
// an account that from `stepAtMs` on says the audio lies `stepMs` later and then `creepMs`
// more with every fragment: a player joining the output steps and ramps its latency, which
// moves no audio.
Script playedBySteppingAccount(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepAtMs, std::int64_t stepMs,
                               std::int64_t creepMs) {
  Script steps = recording(Track::system, 1, fromMs, toMs);
  std::int64_t later = 0;
  for (Step& step : steps) {
    if (step.recordedMs >= stepAtMs)
      later = later == 0 ? stepMs : later + creepMs;
    step.recordedMs += later;
    step.atMs = step.recordedMs + step.frames + 1;
  }
  return steps;
}

// The computer's audio from `fromMs` to `toMs` as the tap takes it: each 100 ms fragment handed
// over 50 ms before it plays and held until it has by the server's account, which from
// `stepAtMs` on says it plays `stepMs` later (a player joining the output): no audio moved.
Script heldUntilPlayedByASteppingAccount(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepAtMs,
                                         std::int64_t stepMs) {
  Script steps = recording(Track::system, 1, fromMs, toMs);
  for (Step& step : steps) {
    step.handedMs = step.recordedMs + step.frames - 50;
    if (step.recordedMs >= stepAtMs)
      step.recordedMs += stepMs;
    step.atMs = step.recordedMs + step.frames + 1;
  }
  return steps;
}

// The same steps, the fragment recorded at `recordedMs` handed over `byMs` late and said to be
// recorded that much later: a source fed in blocks (the test microphone's pipe) that got one
// late, which the server stamps by when it came, and the next on time.
Script lateBlock(Script steps, std::int64_t recordedMs, std::int64_t byMs) {
  for (Step& step : steps)
    if (step.kind == Step::Kind::audio && step.recordedMs == recordedMs) {
      step.recordedMs += byMs;
      step.atMs += byMs;
    }
  return steps;
}

// The microphone from `fromMs` to `toMs` as a remap of an output's monitor hands it over: in
// bursts of 80 ms, four pieces of 20 ms at once, as the burst's last frame is recorded, by an
// account that puts each burst's end 30 ms after it came (not to be trusted to measure a gap).
// From `cutAtMs` on the account says the audio lies 18 ms later (the monitor's lead stepped),
// and the burst there comes cut: its first piece on time, the rest of it 20 ms late.
Script cutBurst(std::int64_t fromMs, std::int64_t toMs, std::int64_t cutAtMs) {
  Script steps;
  for (std::int64_t burst = fromMs; burst < toMs; burst += 80)
    for (std::int64_t piece = burst; piece < burst + 80; piece += 20) {
      const bool cut = burst == cutAtMs && piece > burst;
      if (cut && piece > burst + 20)
        continue;
      const std::int64_t frames = cut ? 60 : 20;
      steps.push_back({.kind = Step::Kind::audio,
                       .atMs = burst + 50 + (cut ? 20 : 0),
                       .track = Track::mic,
                       .stream = 1,
                       .firstFrame = piece - fromMs,
                       .frames = frames,
                       .recordedMs = piece + (burst >= cutAtMs ? 18 : 0)});
    }
  return steps;
}

Script loss(Track track, std::uint64_t stream, std::int64_t fromMs, std::int64_t toMs) {
  return {{.kind = Step::Kind::loss,
           .atMs = toMs + 20,
           .track = track,
           .stream = stream,
           .firstFrame = fromMs,
           .frames = toMs - fromMs,
           .recordedMs = fromMs}};
}

// The computer's audio is filled by a timer every 100 ms, short of the time its source may
// still hand over a buffer that began `heldBackMs` earlier.
Script fills(std::int64_t fromMs, std::int64_t toMs, std::int64_t heldBackMs = 0) {
  Script steps;
  for (std::int64_t t = fromMs; t <= toMs; t += 100)
    steps.push_back({.kind = Step::Kind::fill, .atMs = t, .track = Track::system, .heldBackMs = heldBackMs});
  return steps;
}

// The stop taken at `takenMs` (by default `ms`) reaches the timeline at `ms`: the capture's
// queue may still be placing audio in between.
Script stopAt(std::int64_t ms, std::optional<std::int64_t> takenMs = std::nullopt) {
  return {{.kind = Step::Kind::mark, .atMs = ms, .recordedMs = takenMs.value_or(ms)}};
}

// The microphone's server says stream `stream` had recorded `frames` by the stop at `ms`.
Script countedAtStop(std::int64_t ms, std::uint64_t stream, std::int64_t frames) {
  return {{.kind = Step::Kind::count, .atMs = ms, .track = Track::mic, .stream = stream, .frames = frames}};
}

// The recording begins, pauses or resumes at `ms`, taken at `takenMs` (by default `ms`).
Script recordingMark(Step::Kind kind, std::int64_t ms, std::optional<std::int64_t> takenMs = std::nullopt) {
  return {{.kind = kind, .atMs = ms, .recordedMs = takenMs.value_or(ms)}};
}
Script beginAt(std::int64_t ms) {
  return recordingMark(Step::Kind::begin, ms);
}
Script pauseAt(std::int64_t ms, std::optional<std::int64_t> takenMs = std::nullopt) {
  return recordingMark(Step::Kind::pause, ms, takenMs);
}
Script resumeAt(std::int64_t ms) {
  return recordingMark(Step::Kind::resume, ms);
}

Script script(std::initializer_list<Script> parts) {
  Script steps;
  for (const Script& part : parts)
    steps.insert(steps.end(), part.begin(), part.end());
  // In the order things happen; at the same moment, in the order written.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.atMs < b.atMs; });
  return steps;
}

// Runs `steps` on a timeline of `tracks` as the captures drive it (the computer's audio
// stops at the stop mark; the microphone hands over what it recorded before it), then ends
// every track; what each track delivered, as samples. Without a begin among the steps the
// recording holds everything from the start.
std::map<Track, std::vector<float>> play(const std::vector<Track>& tracks, const Script& steps,
                                         double rate) {
  RecordingTimeline timeline(tracks);
  std::map<Track, std::vector<float>> delivered;
  const AudioFormat format = monoAt(rate);
  bool stopped = false;
  if (std::none_of(steps.begin(), steps.end(),
                   [](const Step& step) { return step.kind == Step::Kind::begin; }))
    timeline.beginRecording(TimePoint::min());
  for (const Step& step : steps) {
    switch (step.kind) {
    case Step::Kind::open:
      timeline.openTrack(step.track, format,
                         step.startedMs ? std::optional(onClock(*step.startedMs)) : std::nullopt,
                         [&delivered, track = step.track](PcmBuffer buffer) {
                           const auto samples = buffer.samples<float>(0);
                           delivered[track].insert(delivered[track].end(), samples.begin(),
                                                   samples.end());
                         });
      break;
    case Step::Kind::audio:
      if (stopped && step.track == Track::system)
        break;
      timeline.place(step.track, step.stream, ramp(format, step.stream, step.firstFrame, step.frames),
                     onClock(step.recordedMs), onClock(step.atMs),
                     step.handedMs ? std::optional(onClock(*step.handedMs)) : std::nullopt);
      break;
    case Step::Kind::loss:
      timeline.placeLoss(step.track, step.stream, step.frames, onClock(step.recordedMs), onClock(step.atMs));
      break;
    case Step::Kind::fill:
      if (!stopped)
        timeline.fillSilence(step.track, onClock(step.atMs), std::chrono::milliseconds(step.heldBackMs));
      break;
    case Step::Kind::mark:
      stopped = true;
      timeline.markStop(onClock(step.recordedMs));
      break;
    case Step::Kind::count:
      timeline.countAtStop(step.track, step.stream, step.frames);
      break;
    case Step::Kind::begin:
      timeline.beginRecording(onClock(step.recordedMs));
      break;
    case Step::Kind::pause:
      timeline.pauseRecording(onClock(step.recordedMs));
      break;
    case Step::Kind::resume:
      timeline.resumeRecording(onClock(step.recordedMs));
      break;
    }
  }
  for (const Track track : tracks)
    timeline.finishTrack(track);
  return delivered;
}

// Frames `firstFrame` .. `firstFrame + frames - 1` of a stream, found from frame `at` of
// the track on.
struct Placed {
  Track track;
  std::uint64_t stream = 0;
  std::int64_t at = 0;
  std::int64_t firstFrame = 0;
  std::int64_t frames = 0;
};

// Each track is exactly `lengths` long, holds the placed audio frame for frame, and
// silence everywhere else.
void expectTracks(const std::map<Track, std::vector<float>>& delivered,
                  const std::map<Track, std::int64_t>& lengths, const std::vector<Placed>& audio) {
  for (const auto& [track, length] : lengths) {
    SCOPED_TRACE(track == Track::mic ? "microphone" : "computer audio");
    const auto found = delivered.find(track);
    const std::vector<float> samples = found == delivered.end() ? std::vector<float>{} : found->second;
    EXPECT_EQ(static_cast<std::int64_t>(samples.size()), length);
    std::vector<float> expected(static_cast<std::size_t>(length), 0.0f);
    for (const Placed& placed : audio) {
      if (placed.track != track)
        continue;
      for (std::int64_t i = 0; i < placed.frames; ++i) {
        const std::int64_t index = placed.at + i;
        ASSERT_LT(index, length) << "the expectation places audio past the track's end";
        expected[static_cast<std::size_t>(index)] = rampValue(placed.stream, placed.firstFrame + i);
      }
    }
    const std::size_t common = std::min(samples.size(), expected.size());
    const auto differ = std::mismatch(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(common),
                                      expected.begin());
    if (differ.first != samples.begin() + static_cast<std::ptrdiff_t>(common)) {
      const auto index = differ.first - samples.begin();
      ADD_FAILURE() << "frame " << index << " reads " << *differ.first << ", expected "
                    << *differ.second << " (0 is silence; s * 100000 + n + 1 is frame n of stream s)";
    }
  }
}


} // namespace

// A table of recordings through what happens to real ones: the two tracks are held up
// between their starts, the microphone begins late or with a backlog, its input goes away
// at the start, in the middle or for good, comes back just before the stop, the sound
// server restarts, the microphone changes, the computer's audio is held up. Every track is
// as long as the time from the recording's start (the earlier of the microphone's first
// frame and the start of the computer's audio) to the stop mark, and every frame that was
// delivered and not cut lies exactly where it was recorded.
TEST(RecordingTimeline, EveryTrackCoversTheTimeFromTheStartToTheStopMark) {
  using enum Track;
  const std::vector<Track> both{mic, system};
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    Script steps;
    std::map<Track, std::int64_t> lengths;
    std::vector<Placed> audio;
  };
  const Case cases[] = {
      {"a start held up for a second between the microphone and the computer's audio",
       both,
       script({open(mic, 0), recording(mic, 1, 0, 3100), open(system, 1000, 1000),
               recording(system, 1, 1000, 3100), fills(1100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The microphone's audio recorded just before the stop comes after it, up to the mark.
       {{mic, 1, 0, 0, 3000}, {system, 1, 1000, 0, 1900}}},
      {"the computer's audio reaches the timeline before the microphone's earlier first frame",
       both,
       script({open(mic, 0), open(system, 1000, 1000), recording(system, 1, 1000, 3100),
               recording(mic, 1, 900, 3100, 0, 1150), fills(1100, 2900), stopAt(3000)}),
       // The start is that first frame, 0.1 s before the computer's audio began.
       {{mic, 2100}, {system, 2100}},
       {{mic, 1, 0, 0, 2100}, {system, 1, 100, 0, 1900}}},
      {"a microphone whose first frame comes half a second after the computer's audio",
       both,
       script({open(system, 0, 0), open(mic, 0), recording(system, 1, 0, 2100),
               recording(mic, 1, 500, 2100), fills(100, 1900), stopAt(2000)}),
       {{mic, 2000}, {system, 2000}},
       {{mic, 1, 500, 0, 1500}, {system, 1, 0, 0, 1900}}},
      {"a microphone silent for more than the second the computer's audio waits for it",
       both,
       script({open(system, 0, 0), open(mic, 0), recording(system, 1, 0, 2600),
               recording(mic, 1, 1500, 2600), fills(100, 2400), stopAt(2500)}),
       {{mic, 2500}, {system, 2500}},
       {{mic, 1, 1500, 0, 1000}, {system, 1, 0, 0, 2400}}},
      {"a microphone that hands over a second's backlog at once: the start moves back",
       both,
       script({open(mic, 0), open(system, 50, 50), burst(mic, 1, 1000, 100, 0),
               recording(mic, 1, 100, 2100, 1000), recording(system, 1, 50, 2050), fills(150, 1950),
               stopAt(2000)}),
       {{mic, 2900}, {system, 2900}},
       {{mic, 1, 0, 0, 2900}, {system, 1, 950, 0, 1900}}},
      {"a microphone that starts late and then hands over a backlog: the start holds",
       both,
       script({open(system, 0, 0), open(mic, 0), recording(system, 1, 0, 3100),
               recording(mic, 1, 500, 600), burst(mic, 1, 1000, 700, 600, 100),
               recording(mic, 1, 700, 3100, 1100), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Both tracks are out from 0 when the backlog shows that the stream began at -0.4 s:
       // the computer's audio stays whole, and of the backlog only its first buffer, placed
       // before the rest came, is kept; the stream goes on from its frame 1100 at 0.7 s.
       {{mic, 1, 500, 0, 100}, {mic, 1, 600, 100, 100}, {mic, 1, 700, 1100, 2300},
        {system, 1, 0, 0, 2900}}},
      {"silence out before a backlog as long as what the backlog overlaps: the start holds",
       both,
       script({open(system, 0, 0), open(mic, 0), burst(mic, 1, 1700, 1200, 1100),
               recording(mic, 1, 1200, 3100, 1700), recording(system, 1, 0, 3100, 0, 1300),
               fills(1300, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The microphone's first buffer follows 1.1 s of silence; the rest of the backlog
       // shows that the stream began 0.5 s before the start, when silence is already out:
       // it lies inside what the track holds and is dropped.
       {{mic, 1, 1100, 0, 100}, {mic, 1, 1200, 1700, 1800}, {system, 1, 0, 0, 2900}}},
      {"a microphone of its own begins with its first frame",
       {mic},
       script({open(mic, 0), recording(mic, 1, 300, 2100), stopAt(2000)}),
       {{mic, 1700}},
       {{mic, 1, 0, 0, 1700}}},
      {"a begin, then a backlog shows the microphone began earlier: the begin moves with the start",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 200), beginAt(150),
               burst(mic, 1, 1000, 400, 200, 200), recording(mic, 1, 400, 1100, 1200),
               recording(system, 1, 0, 1100, 0, 500), fills(600, 1000), stopAt(1000)}),
       // The stream began at -0.8 s; the begin keeps its frame, 0.15 s into the stream, on
       // both tracks: the computer's audio, held up until then, begins 0.65 s in.
       {{mic, 1650}, {system, 1650}},
       {{mic, 1, 0, 150, 1650}, {system, 1, 650, 0, 900}}},
      {"the microphone's input goes right after the start and comes back two seconds later",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 200),
               recording(mic, 2, 2200, 4100), recording(system, 1, 0, 4100), fills(100, 3900),
               stopAt(4000)}),
       {{mic, 4000}, {system, 4000}},
       {{mic, 1, 0, 0, 200}, {mic, 2, 2200, 0, 1800}, {system, 1, 0, 0, 3900}}},
      {"an outage in the middle, the new stream's first frame well after the input is back",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1500),
               recording(mic, 2, 3500, 5100), recording(system, 1, 0, 5100), fills(100, 4900),
               stopAt(5000)}),
       {{mic, 5000}, {system, 5000}},
       {{mic, 1, 0, 0, 1500}, {mic, 2, 3500, 0, 1500}, {system, 1, 0, 0, 4900}}},
      {"an outage still open at the stop",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2700),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 2700}, {system, 1, 0, 0, 2900}}},
      {"a stop within one fragment of the microphone's return",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(mic, 2, 2950, 3150), recording(system, 1, 0, 3100), fills(100, 2900),
               stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 1000}, {mic, 2, 2950, 0, 50}, {system, 1, 0, 0, 2900}}},
      {"a restart of the sound server: both streams end, the computer's audio is filled",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(system, 1, 0, 1000), recording(system, 2, 2500, 5100),
               recording(mic, 2, 3000, 5100), fills(100, 4900), stopAt(5000)}),
       {{mic, 5000}, {system, 5000}},
       {{mic, 1, 0, 0, 1000}, {mic, 2, 3000, 0, 2000}, {system, 1, 0, 0, 1000},
        {system, 2, 2500, 0, 2400}}},
      {"frames the microphone's hand-off lost are silence in their place",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 800), loss(mic, 1, 800, 1100),
               recording(mic, 1, 1100, 2100, 1100), recording(system, 1, 0, 2100), fills(100, 1900),
               stopAt(2000)}),
       {{mic, 2000}, {system, 2000}},
       {{mic, 1, 0, 0, 800}, {mic, 1, 1100, 1100, 900}, {system, 1, 0, 0, 1900}}},
      {"another microphone whose audio reaches 0.3 s back into the old one's",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2000),
               recording(mic, 2, 1700, 3100, 0, 2050), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 2000}, {mic, 2, 2000, 300, 1000}, {system, 1, 0, 0, 2900}}},
      {"another microphone whose fragments straddle the old one's end: cut inside a fragment",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2000),
               recording(mic, 2, 1750, 3100, 0, 2050), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Its third fragment (1.95-2.05 s) loses only its first 50 ms.
       {{mic, 1, 0, 0, 2000}, {mic, 2, 2000, 250, 1000}, {system, 1, 0, 0, 2900}}},
      {"another microphone whose audio begins just after the old one's ended",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2000),
               recording(mic, 2, 2030, 3100), recording(system, 1, 0, 3100), fills(100, 2900),
               stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 2000}, {mic, 2, 2030, 0, 970}, {system, 1, 0, 0, 2900}}},
      {"another microphone whose audio begins 0.1 s inside the old one's: it lies on its time",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2000),
               recording(mic, 2, 1900, 3100, 0, 2050), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Its first 0.1 s overlaps what the track holds and is dropped; going right after the
       // old one's end instead would put all of it 0.1 s late.
       {{mic, 1, 0, 0, 2000}, {mic, 2, 2000, 100, 1000}, {system, 1, 0, 0, 2900}}},
      {"the microphone's server counts 30 ms more by the stop than the clock: the mark follows",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000),
               countedAtStop(3000, 1, 3030)}),
       {{mic, 3030}, {system, 3030}},
       {{mic, 1, 0, 0, 3030}, {system, 1, 0, 0, 2900}}},
      {"a count 0.2 s past the clock's stop (taken late): the clock's mark holds",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000),
               countedAtStop(3000, 1, 3200)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"a count that puts the stop 35 ms before the end of the computer's audio already out",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 2900),
               recording(mic, 1, 2900, 3000, 2900, 3040), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3025), countedAtStop(3025, 1, 2990)}),
       // The computer's audio is out up to 3 s when the count comes: the mark moves no
       // further back than that, and the microphone's last fragment is kept up to it.
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 3000}}},
      {"a stop taken at 3 s that reaches the timeline after audio up to 3.05 s is out",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3000),
               recording(system, 1, 50, 3150), fills(100, 2900), stopAt(3080, 3000)}),
       {{mic, 3050}, {system, 3050}},
       {{mic, 1, 0, 0, 3000}, {system, 1, 50, 0, 3000}}},
      {"the microphone hands nothing over for half a second and goes on: the gap is silence",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(mic, 1, 1500, 3100, 1000), recording(system, 1, 0, 3100), fills(100, 2900),
               stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The same stream, nothing lost that the source reported: what follows goes where it
       // was recorded, not right after the frames before the gap.
       {{mic, 1, 0, 0, 1000}, {mic, 1, 1500, 1000, 1500}, {system, 1, 0, 0, 2900}}},
      {"the microphone hands nothing over for 30 ms and goes on: the gap is silence",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(mic, 1, 1030, 3100, 1000), recording(system, 1, 0, 3100), fills(100, 2900),
               stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 1000}, {mic, 1, 1030, 1000, 1970}, {system, 1, 0, 0, 2900}}},
      {"an account that wanders tens of milliseconds says the audio after a 100 ms stall lies 160 ms later",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1700),
               misjudged(recording(mic, 1, 1700, 1900, 1700), -60), misjudged(recording(mic, 1, 1900, 2000, 1900), 40),
               recording(mic, 1, 2100, 3100, 2000), recording(system, 1, 0, 3100), fills(100, 2900),
               stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The account put a buffer's end 20 ms after it was handed over: the gap is how much
       // later the audio came.
       {{mic, 1, 0, 0, 2000}, {mic, 1, 2100, 2000, 900}, {system, 1, 0, 0, 2900}}},
      {"the microphone's source gets a block 12 ms late and the next on time",
       both,
       script({open(mic, 0), open(system, 0, 0), lateBlock(recording(mic, 1, 0, 3100), 1000, 12),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Nothing was missing: the stream counts on, no silence goes in.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the microphone's source gets a block 40 ms late and the next on time",
       both,
       script({open(mic, 0), open(system, 0, 0), lateBlock(recording(mic, 1, 0, 3100), 1000, 40),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the microphone's source gets two blocks 40 ms late and the next on time",
       both,
       script({open(mic, 0), open(system, 0, 0),
               lateBlock(lateBlock(recording(mic, 1, 0, 3100), 1000, 40), 1100, 40),
               recording(system, 1, 0, 3100), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the microphone's bursts come 20 ms late once as its account steps 18 ms later, the next one on time",
       both,
       script({open(mic, 0), open(system, 0, 0), cutBurst(0, 3120, 1600), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       // Its first burst came 30 ms before its end was recorded: the start is 30 ms before
       // the computer's audio began.
       {{mic, 3030}, {system, 3030}},
       // Nothing was missing: the stream counts on, no silence goes in.
       {{mic, 1, 0, 0, 3030}, {system, 1, 30, 0, 2900}}},
      {"the computer's audio goes quiet for 1.5 s and goes on: nothing after the gap is dropped",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 1000), recording(system, 1, 2500, 3100, 1000),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Filled up to 2.1 s by the timer, then silence up to where the stream went on.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 1000}, {system, 1, 2500, 1000, 400}}},
      {"the computer's audio goes on 1.05 s after it went quiet, its first fragment handed over after a fill",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 1000), recording(system, 1, 2050, 3100, 1000),
               fills(100, 2900, 120), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The fill at 2.1 s comes between the first frame after the quiet (2.05 s) and its
       // hand-over (2.17 s): it stops 120 ms short, the most a fragment is held, and the
       // fragment lies whole on its time.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 1000}, {system, 1, 2050, 1000, 900}}},
      {"the server says the microphone's audio is 0.3 s later than it was, which came on time",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               misjudged(recording(mic, 1, 1000, 3100, 1000), 300), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Nothing was missing in between: no gap, the stream counts on.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the server says a stream that comes on time is 0.16 s later than it is, a fragment apart",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               misjudged(recording(mic, 1, 1000, 3100, 1000), 160), recording(system, 1, 0, 3100),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // The quiet between two fragments is not the gap the server's account would leave.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the server's account of the computer's audio steps 9 ms later and creeps on, each fragment handed over as it has played",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100), playedBySteppingAccount(0, 3100, 1000, 9, 1),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Each fragment lies where the one before it said: no gap, the stream counts on.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the server's account of the computer's audio steps 18 ms later, each fragment held until it has played by it",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               heldUntilPlayedByASteppingAccount(0, 3100, 1000, 18), fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Handed over on time all along: no gap, the stream counts on.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 2900}}},
      {"the computer's audio held up past the fill: what overlaps the silence is dropped",
       both,
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 1000), recording(system, 1, 1000, 3100, 1000, 2250),
               fills(100, 2900), stopAt(3000)}),
       {{mic, 3000}, {system, 3000}},
       // Filled up to 2.1 s at 2.1 s; the held stream is back on its place from there.
       {{mic, 1, 0, 0, 3000}, {system, 1, 0, 0, 1000}, {system, 1, 2100, 2100, 800}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTracks(play(c.tracks, c.steps, scenarioRate), c.lengths, c.audio);
  }
}

// The recording's begin, pauses and resumes are moments of recorded time: every track
// begins, pauses and resumes at the frame the moment falls on, whatever of it comes late
// (audio the server hands over late, the computer's audio held up, an outage's silence,
// which comes only with the returning stream, the fill of a quiet track), and the track
// holds the recorded time only.
TEST(RecordingTimeline, EveryTrackBeginsPausesAndResumesAtTheSameMoment) {
  using enum Track;
  const std::vector<Track> both{mic, system};
  struct Case {
    const char* name;
    Script steps;
    std::map<Track, std::int64_t> lengths;
    std::vector<Placed> audio;
  };
  const Case cases[] = {
      {"a begin 1.5 s into the level meter's run, the computer's audio 0.3 s behind",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 1000), recording(system, 1, 1000, 3100, 1000, 1500),
               beginAt(1500), stopAt(3000)}),
       {{mic, 1500}, {system, 1500}},
       {{mic, 1, 0, 1500, 1500}, {system, 1, 0, 1500, 1400}}},
      {"a begin 0.6 s into the level meter's run, before any track has audio",
       script({open(system, 0, 0), open(mic, 0), beginAt(600), fills(100, 3900),
               recording(system, 1, 1900, 4100), recording(mic, 1, 1900, 4100), stopAt(4000)}),
       // An output nobody plays to gives its monitor nothing for a while, and a microphone
       // that hears only it as little: the start waits a second for the microphone and is
       // the computer audio's; the begin still cuts both tracks where it was made.
       {{mic, 3400}, {system, 3400}},
       {{mic, 1, 1300, 0, 2100}, {system, 1, 1300, 0, 2000}}},
      {"a begin while the microphone is gone; it comes back a second later",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(mic, 2, 2500, 4100), recording(system, 1, 0, 4100), fills(100, 3900),
               beginAt(1500), stopAt(4000)}),
       {{mic, 2500}, {system, 2500}},
       // The outage's silence comes at 2.6 s, and only what follows the begin is kept.
       {{mic, 2, 1000, 0, 1500}, {system, 1, 0, 1500, 2400}}},
      {"a begin while the computer's audio is quiet and only filled",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 4100), fills(100, 3900),
               beginAt(1550), stopAt(4000)}),
       {{mic, 2450}, {system, 2450}},
       {{mic, 1, 0, 1550, 2450}}},
      {"a pause from 1 s to 2 s",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 3100), fills(100, 2900), pauseAt(1000), resumeAt(2000),
               stopAt(3000)}),
       {{mic, 2000}, {system, 2000}},
       {{mic, 1, 0, 0, 1000}, {mic, 1, 1000, 2000, 1000}, {system, 1, 0, 0, 1000},
        {system, 1, 1000, 2000, 900}}},
      {"a pause taken inside a fragment, and a pause and resume within one fragment",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 3100), fills(100, 2900), pauseAt(1050, 1030),
               resumeAt(1500), pauseAt(2220), resumeAt(2260), stopAt(3000)}),
       {{mic, 2490}, {system, 2490}},
       {{mic, 1, 0, 0, 1030}, {mic, 1, 1030, 1500, 720}, {mic, 1, 1750, 2260, 740},
        {system, 1, 0, 0, 1030}, {system, 1, 1030, 1500, 720}, {system, 1, 1750, 2260, 640}}},
      {"a pause across the microphone's outage: its silence is cut at the same frames",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 1000),
               recording(mic, 2, 2500, 4100), recording(system, 1, 0, 4100), fills(100, 3900),
               pauseAt(1500), resumeAt(2000), stopAt(4000)}),
       {{mic, 3500}, {system, 3500}},
       {{mic, 1, 0, 0, 1000}, {mic, 2, 2000, 0, 1500}, {system, 1, 0, 0, 1500},
        {system, 1, 1500, 2000, 1900}}},
      {"a pause that reaches the timeline after audio past it went out: it moves there",
       script({open(mic, 0), open(system, 0, 0), recording(mic, 1, 0, 3100),
               recording(system, 1, 0, 3100), fills(100, 2900), pauseAt(1250, 1000),
               resumeAt(2000), stopAt(3000)}),
       // The pause taken at 1 s comes at 1.25 s, after both tracks put out audio up to 1.2 s.
       {{mic, 2200}, {system, 2200}},
       {{mic, 1, 0, 0, 1200}, {mic, 1, 1200, 2000, 1000}, {system, 1, 0, 0, 1200},
        {system, 1, 1200, 2000, 900}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectTracks(play(both, c.steps, scenarioRate), c.lengths, c.audio);
  }
}

// Silence that memory runs short for is owed, not counted as written: what follows it waits
// as silence itself, so that nothing goes out early, and the debt is paid once memory is
// back; silence that cannot be made while some is owed already is owed behind it. What is
// still owed at the end is the track's shortfall, which finishTrack() says.
TEST(RecordingTimeline, SilenceThatCannotBeMadeIsOwedAndPaidFirst) {
  struct Case {
    const char* name;
    // The microphone comes back a second after it went, and again after a second outage.
    bool secondOutage;
    bool memoryComesBack;
    std::int64_t length;
    std::int64_t lost;
    std::vector<Placed> audio;
  };
  using enum Track;
  const Case cases[] = {
      {"one outage, memory comes back", false, true, 2200,
       // The returning stream's first buffer, dropped to keep the place.
       100, {{mic, 1, 0, 0, 1000}, {mic, 2, 2100, 100, 100}}},
      {"one outage, memory never comes back", false, false, 1000,
       // The silence never made and the audio behind it.
       1200, {{mic, 1, 0, 0, 1000}}},
      {"a second outage while the first is owed, memory comes back", true, true, 3200,
       // The first stream back only had one buffer, and the second lost its first.
       200, {{mic, 1, 0, 0, 1000}, {mic, 3, 3100, 100, 100}}},
      {"a second outage while the first is owed, memory never comes back", true, false, 1000,
       2200, {{mic, 1, 0, 0, 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool memoryShort = false;
    RecordingTimeline timeline({mic}, [&](const AudioFormat& format, std::int64_t frames) {
      return memoryShort ? std::nullopt : PCMConversion::silence(format, frames);
    });
    const AudioFormat format = monoAt(scenarioRate);
    std::vector<float> delivered;
    timeline.openTrack(mic, format, std::nullopt, [&](PcmBuffer buffer) {
      const auto samples = buffer.samples<float>(0);
      delivered.insert(delivered.end(), samples.begin(), samples.end());
    });
    timeline.beginRecording(onClock(0));
    for (std::int64_t t = 0; t < 1000; t += 100)
      timeline.place(mic, 1, ramp(format, 1, t, 100), onClock(t), onClock(t + 120));
    // The microphone is back a second later, while memory is short.
    memoryShort = true;
    timeline.place(mic, 2, ramp(format, 2, 0, 100), onClock(2000), onClock(2120));
    std::uint64_t last = 2;
    std::int64_t lastAt = 2000;
    if (c.secondOutage) {
      // It goes again and is back another 0.9 s later: its silence too cannot be made.
      timeline.place(mic, 3, ramp(format, 3, 0, 100), onClock(3000), onClock(3120));
      last = 3;
      lastAt = 3000;
    }
    memoryShort = !c.memoryComesBack;
    timeline.place(mic, last, ramp(format, last, 100, 100), onClock(lastAt + 100), onClock(lastAt + 220));
    timeline.markStop(onClock(lastAt + 200));
    EXPECT_EQ(timeline.finishTrack(mic).lostToMemory, c.lost);
    expectTracks({{mic, delivered}}, {{mic, c.length}}, c.audio);
  }
}

// A drifting device, and how fast its clock runs against the recording's.
struct DriftRow {
  const char* name;
  double micPpm;
  double systemPpm;
};

void PrintTo(const DriftRow& row, std::ostream* out) {
  *out << row.name;
}

class DriftingDevice : public testing::TestWithParam<DriftRow> {};

// A recording on a scripted clock, three hours of it (ScriptedClockRecording.h): a microphone
// whose device clock runs fast or slow, on a busy machine that hands its audio over late and
// unevenly and now and then holds the capture up for seconds. Every track stays on the
// recording's clock from its first sound to its last, is as long as the recording (the stop
// falls where the microphone's count says its audio ends, and that is where it does, within
// a few milliseconds), and is never cut, padded or repeated to get there: a quiet hum heard
// all the time shows no step larger than its own.
TEST_P(DriftingDevice, StaysOnTheRecordingsClockForHours) {
  const DriftRow row = GetParam();
  const ScriptedClockRecording recording =
      recordOnScriptedClock({.micPpm = row.micPpm, .systemPpm = row.systemPpm, .seconds = 3 * 3600});
  expectEverySoundInStep(recording);
  EXPECT_NEAR(recording.mic.seconds, recording.recordingSeconds, 0.005);
  EXPECT_NEAR(recording.system.seconds, recording.recordingSeconds, 0.005);
  for (const auto* track : {&recording.mic, &recording.system}) {
    SCOPED_TRACE(track == &recording.mic ? "microphone" : "computer audio");
    EXPECT_EQ(track->audibleSteps, 0) << "the largest step is " << track->worstStep << " times its neighbours'";
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordingTimeline, DriftingDevice,
    testing::Values(DriftRow{"microphone100ppmFast", 100, 0}, DriftRow{"microphone100ppmSlow", -100, 0},
                    DriftRow{"microphone500ppmFast", 500, 0}, DriftRow{"microphone500ppmSlow", -500, 0},
                    DriftRow{"microphone1000ppmFast", 1000, 0}, DriftRow{"microphone1000ppmSlow", -1000, 0},
                    // The most a clock is followed by.
                    DriftRow{"microphone3000ppmFast", 3000, 0}, DriftRow{"microphone3000ppmSlow", -3000, 0},
                    DriftRow{"microphoneOnTheRecordingsClock", 0, 0},
                    // Headphones of their own clock beside a microphone of its own.
                    DriftRow{"headphones300ppmFastBesideAMicrophone500ppmSlow", -500, 300}),
    [](const testing::TestParamInfo<DriftRow>& info) { return std::string(info.param.name); });

// A device that hands nothing over for a while, without a loss the source reported, and goes
// on under the same stream, on a busy machine: what follows goes where it was recorded, the
// gap is silence, and nothing after it is dropped.
TEST(RecordingTimeline, PlacesWhatFollowsAGapByItsTime) {
  const ScriptedClockRecording recording = recordOnScriptedClock(
      {.seconds = 600,
       .soundEvery = 50,
       .gaps = {{.microphone = true, .from = 100.2, .seconds = 0.5},
                {.microphone = false, .from = 200.2, .seconds = 1.5},
                {.microphone = true, .from = 300.2, .seconds = 1.5},
                {.microphone = false, .from = 400.2, .seconds = 0.5}}});
  expectEverySoundInStep(recording);
}

// The server hands a device's audio over later or sooner from some moment on (its latency
// changed): no audio moved, so nothing is corrected, while the clock's drift still is.
TEST(RecordingTimeline, ALatencyChangeMovesNoAudio) {
  const ScriptedClockRecording recording = recordOnScriptedClock(
      {.micPpm = -500,
       .seconds = 1800,
       .soundEvery = 60,
       .latencyChanges = {{.microphone = true, .from = 600, .by = 0.08},
                          {.microphone = false, .from = 900, .by = 0.05},
                          {.microphone = true, .from = 1200, .by = -0.08}}});
  expectEverySoundInStep(recording);
  for (const auto* track : {&recording.mic, &recording.system})
    EXPECT_EQ(track->audibleSteps, 0) << "the largest step is " << track->worstStep << " times its neighbours'";
}

// The begin and the stop fall on each track at the frame nearest to them, whatever its rate:
// each track is as long as the recording to half a frame of its own rate at each end. So
// tracks of different rates may differ by more than a frame of the coarser one, never by
// more than a frame of each: at 16 and 44.1 kHz a begin at 0.100032 s and a stop at
// 1.500148 s leave 22,401 and 61,746 frames, 1.18 frames of the microphone apart.
TEST(RecordingTimeline, EachMarkFallsOnTheNearestFrameOfEveryTrack) {
  using namespace std::chrono_literals;
  using enum Track;
  RecordingTimeline timeline({mic, system});
  std::map<Track, std::int64_t> frames;
  const auto count = [&frames](Track track) {
    return [&frames, track](PcmBuffer buffer) { frames[track] += buffer.frameLength(); };
  };
  timeline.openTrack(mic, monoAt(16'000), std::nullopt, count(mic));
  timeline.openTrack(system, monoAt(44'100), onClock(0), count(system));
  timeline.beginRecording(onClock(100) + 32us);
  // The stop comes after what was handed over by then; what follows was recorded across it.
  for (std::int64_t t = 0; t < 1600; t += 100) {
    if (t == 1300)
      timeline.markStop(onClock(1500) + 148us);
    timeline.place(mic, 1, ramp(monoAt(16'000), 1, t * 16, 1600), onClock(t), onClock(t + 120));
    timeline.place(system, 1, ramp(monoAt(44'100), 1, t * 441 / 10, 4410), onClock(t), onClock(t + 120));
  }
  timeline.finishTrack(mic);
  timeline.finishTrack(system);
  EXPECT_EQ(frames[mic], 24'002 - 1'601);
  EXPECT_EQ(frames[system], 66'157 - 4'411);
}

// A new stream on a track that already holds 2 s (at 48 kHz, 96,000 frames): placed where it
// began, with silence exactly up to its first frame; one that begins inside what the track
// holds loses the overlap (counted from its first frame, even one before the start).
TEST(RecordingTimeline, PlacesANewStreamAgainstWhatItsTrackHolds) {
  struct Case {
    const char* name;
    double rate;
    std::int64_t heldFrames;
    std::int64_t bufferFrames;
    std::int64_t recordedMs;
    std::int64_t silence;
    std::int64_t cut;
  };
  const Case cases[] = {
      {"0.1 s after the end: 0.1 s of silence first", 48'000, 96'000, 24'000, 2100, 4'800, 0},
      {"0.2 s after the end: 0.2 s of silence first", 48'000, 96'000, 24'000, 2200, 9'600, 0},
      {"0.1 s before the end: its first 0.1 s cut", 48'000, 96'000, 24'000, 1900, 0, 4'800},
      {"0.16 s before the end: its first 0.16 s cut", 48'000, 96'000, 24'000, 1840, 0, 7'680},
      {"0.5 s before the end: all of it inside, dropped", 48'000, 96'000, 24'000, 1500, 0, 24'000},
      {"before the start: dropped", 48'000, 96'000, 24'000, -3000, 0, 24'000},
      {"0.5 s before the start, 3 s long: only its last 0.5 s kept", 48'000, 96'000, 144'000, -500,
       0, 120'000},
      {"half of it inside: only the overlap cut", 44'100, 44'100, 44'100, 500, 0, 22'050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double heldMs = static_cast<double>(c.heldFrames) / c.rate * 1000;
    const auto handedMs = static_cast<std::int64_t>(heldMs) + 5000;
    const Script steps{
        {.kind = Step::Kind::open, .atMs = 0, .track = Track::system, .startedMs = 0},
        {.kind = Step::Kind::audio, .atMs = handedMs, .track = Track::system, .stream = 1,
         .frames = c.heldFrames, .recordedMs = 0},
        {.kind = Step::Kind::audio, .atMs = handedMs, .track = Track::system, .stream = 2,
         .frames = c.bufferFrames, .recordedMs = c.recordedMs},
    };
    // Without a stop mark the tracks end where their audio does.
    const auto delivered = play({Track::system}, steps, c.rate);
    expectTracks(delivered, {{Track::system, c.heldFrames + c.silence + c.bufferFrames - c.cut}},
                 {{Track::system, 1, 0, 0, c.heldFrames},
                  {Track::system, 2, c.heldFrames + c.silence, c.cut, c.bufferFrames - c.cut}});
  }
}

} // namespace tov::test
