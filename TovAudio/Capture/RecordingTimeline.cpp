#include "TovAudio/Capture/RecordingTimeline.h"

#include "TovAudio/Capture/RobustSpread.h"
#include "TovAudio/PCMConversion.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace tov {

namespace {

constexpr double placeToleranceSeconds = 0.15;
constexpr double fillToleranceSeconds = 1.0;
constexpr double stopAgreementSeconds = 0.05;
// A stream that claims to lie this much later than its count says, and came about that much
// later than its lag, went on after a gap: less than a sound's place can be heard off by,
// more than the server's account of a running stream wanders from one buffer to the next or
// steps when a player joins its output (some 9 ms).
constexpr double leastGapSeconds = 0.015;
// The server's accounts of the last two seconds or so, for what it usually says and how far
// it scatters.
constexpr std::size_t stampOffsetsKept = 24;
// The accounts of the buffers just before, which a jump is measured from: more than one, so
// that one account off by its scatter does not make or hide a jump.
constexpr std::size_t stampOffsetsJudged = 3;
constexpr double gapLatenessSlackSeconds = 0.005;
constexpr double gapScatters = 6.0;
// How far after its hand-over an account may put a buffer's end before the account is not
// trusted to measure a gap, and for how long after that.
constexpr double untrustedAheadSeconds = 0.012;
constexpr double untrustedForSeconds = 5.0;
// Buffers after one that claims a gap that must lie where it claims before the gap is taken:
// a source fed in blocks hands one over late now and then, and the next on time.
constexpr std::size_t gapConfirmations = 2;
// How long they must go on coming that late: a source that hands its audio over in bursts (a
// remap of a monitor's, some 85 ms apart) may hand one over late, and come on time again by
// the next one's end.
constexpr double gapConfirmationSeconds = 0.2;

RecordingTimeline::TimePoint::duration lengthOf(std::int64_t frames, double rate) {
  return std::chrono::round<RecordingTimeline::TimePoint::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate));
}

std::int64_t framesIn(double seconds, double rate) {
  return std::llround(seconds * rate);
}

} // namespace

RecordingTimeline::RecordingTimeline(std::vector<Track> tracks, MakeSilence makeSilence)
    : m_makeSilence(makeSilence ? std::move(makeSilence) : MakeSilence(PCMConversion::silence)) {
  for (const Track track : tracks)
    m_lines.push_back(TrackLine{.track = track});
}

RecordingTimeline::TrackLine* RecordingTimeline::line(Track track) {
  const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                               [track](const TrackLine& line) { return line.track == track; });
  return it == m_lines.end() ? nullptr : &*it;
}

void RecordingTimeline::openTrack(Track track, const AudioFormat& format,
                                  std::optional<TimePoint> startedAt, Emit emit) {
  TrackLine* opened = line(track);
  Q_ASSERT_X(opened != nullptr && !opened->isOpen && format.sampleRateHz > 0,
             "RecordingTimeline::openTrack", "a track of the recording, opened once, with a rate");
  if (opened == nullptr || opened->isOpen)
    return;
  opened->isOpen = true;
  opened->format = format;
  opened->startedAt = startedAt;
  opened->emit = std::move(emit);
  if (!m_start && startedAt)
    settleIfDue(*startedAt);
}

std::int64_t RecordingTimeline::place(Track track, std::uint64_t stream, PcmBuffer buffer,
                                      TimePoint firstFrameRecordedAt, TimePoint now,
                                      std::optional<TimePoint> handedAt) {
  const std::int64_t frames = buffer.frameLength();
  return take({track, stream, std::move(buffer), frames, firstFrameRecordedAt, now, handedAt});
}

std::int64_t RecordingTimeline::placeLoss(Track track, std::uint64_t stream, std::int64_t frames,
                                          TimePoint firstFrameRecordedAt, TimePoint now,
                                          std::optional<TimePoint> handedAt) {
  return take({track, stream, std::nullopt, frames, firstFrameRecordedAt, now, handedAt});
}

std::optional<RecordingTimeline::TimePoint> RecordingTimeline::endOfTrack(Track track) {
  const TrackLine* held = line(track);
  if (!m_start || held == nullptr)
    return std::nullopt;
  // What the stream holds back lies after it, counting on.
  return *m_start + lengthOf(held->delivered + suspectFrames(*held), held->format.sampleRateHz);
}

std::int64_t RecordingTimeline::take(Waiting waiting) {
  TrackLine* target = line(waiting.track);
  if (target == nullptr || !target->isOpen || target->isFinished || waiting.frames <= 0)
    return 0;
  if (!m_start) {
    const TimePoint now = waiting.now;
    m_waiting.push_back(std::move(waiting));
    settleIfDue(now);
    return 0;
  }
  return placeFrames(*target, waiting.stream, std::move(waiting.buffer), waiting.frames,
                     waiting.firstFrameRecordedAt, waiting.now, waiting.handedAt);
}

void RecordingTimeline::settleIfDue(TimePoint now) {
  if (m_start)
    return;
  bool allOpen = true;
  bool leadersHaveAudio = true;
  std::optional<TimePoint> latestStart;
  for (const TrackLine& candidate : m_lines) {
    allOpen = allOpen && candidate.isOpen;
    if (candidate.startedAt) {
      latestStart = std::max(latestStart.value_or(*candidate.startedAt), *candidate.startedAt);
    } else if (std::none_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
                 return waiting.track == candidate.track;
               })) {
      leadersHaveAudio = false;
    }
  }
  if (!allOpen)
    return;
  const bool waitedLongEnough =
      latestStart &&
      std::chrono::duration<double>(now - *latestStart).count() >= fillToleranceSeconds;
  if (leadersHaveAudio || waitedLongEnough)
    settle(now);
}

void RecordingTimeline::settle(TimePoint fallback) {
  std::optional<TimePoint> start;
  const auto earliest = [&start](TimePoint candidate) {
    start = std::min(start.value_or(candidate), candidate);
  };
  for (const TrackLine& candidate : m_lines) {
    if (!candidate.isOpen)
      continue;
    if (candidate.startedAt) {
      earliest(*candidate.startedAt);
      continue;
    }
    // A track that begins with its audio: where its first stream began, no later than that
    // stream's handing over allows.
    const Waiting* first = nullptr;
    std::int64_t frames = 0;
    std::optional<TimePoint> began;
    for (const Waiting& waiting : m_waiting) {
      if (waiting.track != candidate.track || (first != nullptr && waiting.stream != first->stream))
        continue;
      if (first == nullptr) {
        first = &waiting;
        began = waiting.firstFrameRecordedAt;
      }
      frames += waiting.frames;
      began = std::min(*began, waiting.now - lengthOf(frames, candidate.format.sampleRateHz));
    }
    if (began)
      earliest(*began);
  }
  m_start = start.value_or(fallback);
  for (Waiting& waiting : std::exchange(m_waiting, {}))
    (void)take(std::move(waiting));
}

std::int64_t RecordingTimeline::placeFrames(TrackLine& line, std::uint64_t stream,
                                            std::optional<PcmBuffer> buffer, std::int64_t frames,
                                            TimePoint firstFrameRecordedAt, TimePoint now,
                                            std::optional<TimePoint> handedAt) {
  if (line.stream && line.stream->id == stream)
    return placeRunning(line, std::move(buffer), frames, firstFrameRecordedAt, now, handedAt);
  // What the last stream holds back, and what its clock still holds, is that stream's end;
  // the silence returned is the new stream's.
  if (line.stream && line.stream->suspect)
    (void)releaseSuspect(line, false);
  placeHeld(line, now);
  line.stream = Stream{.id = stream,
                       .firstFrameAt = firstFrameRecordedAt,
                       .isFirst = !line.stream.has_value(),
                       .clock = StreamClock(line.format),
                       .handedFrom = now,
                       .lastHandedAt = now};
  return placeOnClock(line, true, false, std::move(buffer), frames, now, handedAt);
}

std::int64_t RecordingTimeline::placeOnClock(TrackLine& line, bool begins, bool resumes,
                                             std::optional<PcmBuffer> buffer, std::int64_t frames, TimePoint now,
                                             std::optional<TimePoint> handedAt) {
  const double rate = line.format.sampleRateHz;
  Stream& current = *line.stream;
  // The stream's frames as its clock puts them on the recording's: resampled while it drifts.
  const auto since = [&current](TimePoint at) {
    return std::chrono::duration<double>(at - current.handedFrom).count();
  };
  const double handed = since(now);
  const std::optional<double> handedAhead = handedAt ? std::optional(since(*handedAt)) : std::nullopt;
  std::optional<PcmBuffer> audio;
  if (buffer) {
    audio = current.clock.take(std::move(*buffer), handed, handedAhead);
  } else {
    try {
      audio = current.clock.takeLoss(frames, handed, handedAhead);
    } catch (const std::bad_alloc&) {
      // The lost frames go in as silence, which the track owes when it cannot be made.
    }
  }
  const std::int64_t placed = audio ? audio->frameLength() : frames;
  current.frames += frames;
  current.lastHandedAt = now;

  // Audio cannot end after it was handed over: a stream that claims so began earlier. A
  // running stream may be ahead by what its clock drifts before that is corrected: its
  // frames stay where they lie, and its place with them.
  const TimePoint latest =
      now - lengthOf(current.placed + placed + current.clock.heldFrames() - driftAllowance(line, now), rate);
  if (current.firstFrameAt > latest) {
    // The server's accounts lie that much later against the count now.
    const double moved = std::chrono::duration<double>(current.firstFrameAt - latest).count();
    for (double& offset : current.stampOffsets)
      offset += moved;
    current.firstFrameAt = latest;
  }
  // The start follows it back only while nothing is out but this stream's own audio from the
  // start, which moves with it. Once some of it is out as the recording's, the marks move
  // too and keep their frames, so what is out stays the recording's; before that they keep
  // their moments. Once anything else is out, the start holds, and what lies before the
  // track's end is overlap.
  if (current.isFirst && !line.startedAt && current.firstFrameAt < *m_start &&
      onlyStreamIsOut(line)) {
    const auto shift = *m_start - current.firstFrameAt;
    m_start = current.firstFrameAt;
    if (m_recordedOut)
      for (Mark& mark : m_marks)
        if (mark.at != TimePoint::min())
          mark.at -= shift;
  }
  // After a gap the stream goes exactly where it was recorded, as a new one does.
  return lay(line, begins || resumes, std::move(audio), placed, now);
}

std::int64_t RecordingTimeline::lay(TrackLine& line, bool begins, std::optional<PcmBuffer> buffer,
                                    std::int64_t frames, std::optional<TimePoint> now) {
  const double rate = line.format.sampleRateHz;
  Stream& current = *line.stream;
  // A stream that began before the start counts from where it began, not from the start.
  const std::int64_t at =
      framesIn(std::chrono::duration<double>(current.firstFrameAt - *m_start).count(), rate) +
      current.placed;
  current.placed += frames;
  const std::int64_t tolerance = framesIn(placeToleranceSeconds, rate);
  const std::int64_t gap = at - line.delivered;
  // What a new stream recorded before the track's end, and an overlap of a going stream
  // beyond the tolerance, is time the track already holds: the stream's frames are dropped
  // until it reaches the track's end, over as many buffers as that takes. Going right after
  // the end instead would put the whole stream late.
  if (gap < -tolerance || (begins && gap < 0))
    current.isCatchingUp = true;
  else if (gap >= 0)
    current.isCatchingUp = false;
  std::int64_t pad = 0;
  std::int64_t trim = 0;
  // A new stream is placed where it began: the silence fills exactly up to its first frame.
  if (gap > 0 && (begins || gap > tolerance))
    pad = gap;
  else if (gap < 0 && current.isCatchingUp)
    trim = std::min(-gap, frames);
  // A track never holds more than the time handed over so far: what still reaches past it
  // is overlap, taken off the front; a fast clock's lead is resampled away, not cut.
  if (now)
    trim = std::clamp(line.delivered + pad + frames - framesAt(line, *now) - driftAllowance(line, *now),
                      trim, frames);
  // Nothing goes past the stop mark.
  const std::int64_t end = m_mark ? framesAt(line, *m_mark) : std::numeric_limits<std::int64_t>::max();
  pad = std::clamp<std::int64_t>(pad, 0, std::max<std::int64_t>(0, end - line.delivered));
  placeSilence(line, pad);
  const std::int64_t keep =
      std::clamp<std::int64_t>(frames - trim, 0, std::max<std::int64_t>(0, end - line.delivered));
  if (keep != frames || !buffer || !current.isFirst)
    line.holdsOnlyItsFirstStream = false;
  if (keep <= 0)
    return pad;
  if (!buffer) {
    placeSilence(line, keep);
    return pad;
  }
  if (trim > 0)
    PCMConversion::dropLeadingFrames(*buffer, trim);
  if (buffer->frameLength() > keep)
    buffer->setFrameLength(keep);
  output(line, std::move(buffer), keep);
  return pad;
}

double RecordingTimeline::stampOffset(const TrackLine& line, TimePoint firstFrameRecordedAt) const {
  const Stream& current = *line.stream;
  const double rate = line.format.sampleRateHz;
  const std::int64_t counted =
      framesIn(std::chrono::duration<double>(current.firstFrameAt - *m_start).count(), rate) +
      current.placed + current.clock.heldFrames() + suspectFrames(line);
  const std::int64_t recorded =
      framesIn(std::chrono::duration<double>(firstFrameRecordedAt - *m_start).count(), rate);
  return static_cast<double>(recorded - counted) / rate;
}

std::int64_t RecordingTimeline::suspectFrames(const TrackLine& line) {
  if (!line.stream || !line.stream->suspect)
    return 0;
  std::int64_t frames = 0;
  for (const Stream::Held& held : line.stream->suspect->held)
    frames += held.frames;
  return frames;
}

void RecordingTimeline::keepStampOffset(Stream& stream, double offset) {
  stream.stampOffsets.push_back(offset);
  if (stream.stampOffsets.size() > stampOffsetsKept)
    stream.stampOffsets.pop_front();
}

std::int64_t RecordingTimeline::placeRunning(TrackLine& line, std::optional<PcmBuffer> buffer, std::int64_t frames,
                                             TimePoint firstFrameRecordedAt, TimePoint now,
                                             std::optional<TimePoint> handedAt) {
  Stream& current = *line.stream;
  const double offset = stampOffset(line, firstFrameRecordedAt);
  const double handed = std::chrono::duration<double>(handedAt.value_or(now) - current.handedFrom).count();
  std::int64_t pad = 0;
  if (current.suspect) {
    Stream::Suspect& suspect = *current.suspect;
    const double late = current.clock.lateness(suspectFrames(line) + frames, handed).value_or(suspect.jump);
    if (offset - suspect.reference >= suspect.jump / 2 && late >= suspect.leastLate) {
      // It lies where the claim put the stream, and came as late: one more that says so.
      suspect.held.push_back({std::move(buffer), frames, now, handedAt, offset, late});
      if (suspect.held.size() <= gapConfirmations ||
          now - suspect.held.front().now < std::chrono::duration<double>(gapConfirmationSeconds))
        return 0;
      return releaseSuspect(line, true);
    }
    // Back where the buffers before the claim lay, or on time after all: a block handed over
    // late, then the next on time, with nothing missing in between.
    pad = releaseSuspect(line, false);
  }
  // Where the stream's next frame goes by its count, and where the server says it was
  // recorded, against where it said the buffers before were: a stream that went on after a
  // gap nobody reported claims to lie that much later, and comes at least about that much
  // later than its buffers just before (the gap's time passed and its count did not; a
  // latency that wanders moves the lag a little from one buffer to the next). One that claims
  // so and came on time, or whose frames would then end after they were handed over, is one
  // whose latency the server misjudged (a new stream's, for a while); one that comes late and
  // claims nothing is one whose latency changed, which moves no audio.
  const double rate = line.format.sampleRateHz;
  std::vector<double> offsets(current.stampOffsets.begin(), current.stampOffsets.end());
  // The jump is taken from the accounts of the buffers just before: a step of the latency
  // that was no gap has moved them, and a latency that creeps on after it carries the step
  // no further (against older accounts it would, until it passed for a gap).
  std::vector<double> lately(offsets.end() - static_cast<std::ptrdiff_t>(std::min(offsets.size(), stampOffsetsJudged)),
                             offsets.end());
  const double reference = robustSpread::median(lately);
  const double jump = offset - reference;
  // How far the server's accounts scatter about what they usually say: a jump within a few
  // times that is the account's own.
  const double leastGap = std::max(leastGapSeconds, gapScatters * robustSpread::scatter(std::move(offsets)));
  const std::optional<double> late = current.clock.lateness(frames, handed);
  const double quiet = std::chrono::duration<double>(now - current.lastHandedAt).count();
  const double cameLateBy = late ? *late : quiet;
  const std::int64_t recorded =
      framesIn(std::chrono::duration<double>(firstFrameRecordedAt - *m_start).count(), rate);
  // An account that puts a buffer's end well after it was handed over is off by at least that
  // much: a source whose account wanders so (a pipe's, whose latency counts what its writer
  // has queued, on a busy machine) may say of what follows a stall that it lies tens of
  // milliseconds later or sooner than it does. A stall holds the audio after it back by its
  // whole length, so while the account is not to be trusted the stall is how much later than
  // their lag the audio after it came, at the least of it and the buffers that bear it out.
  if (recorded + frames > framesAt(line, now) + framesIn(untrustedAheadSeconds, rate))
    current.untrustedUntil = now + std::chrono::duration_cast<TimePoint::duration>(
                                       std::chrono::duration<double>(untrustedForSeconds));
  const bool untrusted = now < current.untrustedUntil;
  const double leastLate = untrusted ? leastGap : jump - std::max(gapLatenessSlackSeconds, jump / 4);
  const bool cameLate = cameLateBy >= leastLate;
  if (jump <= leastGap || !cameLate || recorded + frames > framesAt(line, now) + framesIn(placeToleranceSeconds, rate)) {
    keepStampOffset(current, offset);
    return pad + placeOnClock(line, false, false, std::move(buffer), frames, now, handedAt);
  }
  current.suspect = Stream::Suspect{.jump = jump, .reference = reference, .byLateness = untrusted,
                                    .leastLate = leastLate};
  current.suspect->held.push_back({std::move(buffer), frames, now, handedAt, offset, cameLateBy});
  return pad;
}

std::int64_t RecordingTimeline::releaseSuspect(TrackLine& line, bool afterGap) {
  Stream& current = *line.stream;
  Stream::Suspect suspect = std::move(*current.suspect);
  current.suspect.reset();
  const double rate = line.format.sampleRateHz;
  std::int64_t pad = 0;
  double gapSeconds = suspect.jump;
  if (suspect.byLateness) {
    gapSeconds = suspect.held.front().late;
    for (const Stream::Held& held : suspect.held)
      gapSeconds = std::min(gapSeconds, held.late);
  }
  const std::int64_t gap = std::llround(std::max(0.0, gapSeconds) * rate);
  if (afterGap) {
    placeHeld(line, suspect.held.front().now);
    current.placed += gap;
    current.clock.skip(gap);
  }
  bool first = true;
  for (Stream::Held& held : suspect.held) {
    // A late block's account says nothing of where the stream lies.
    if (afterGap)
      keepStampOffset(current, held.offset - static_cast<double>(gap) / rate);
    pad += placeOnClock(line, false, afterGap && first, std::move(held.buffer), held.frames, held.now,
                        held.handedAt);
    first = false;
  }
  return pad;
}

void RecordingTimeline::placeHeld(TrackLine& line, std::optional<TimePoint> now) {
  if (!line.stream || !line.stream->clock.isResampling())
    return;
  PcmBuffer rest;
  try {
    rest = line.stream->clock.drain();
  } catch (const std::exception&) {
    // A few milliseconds of the stream's end, without the memory to hand them on.
    return;
  }
  const std::int64_t frames = rest.frameLength();
  if (frames > 0)
    (void)lay(line, false, std::move(rest), frames, now);
}

std::int64_t RecordingTimeline::driftAllowance(const TrackLine& line, TimePoint now) const {
  const double age = std::chrono::duration<double>(now - line.stream->handedFrom).count();
  // Whole frames: a stream that has run for a moment gets none.
  return static_cast<std::int64_t>(std::clamp(age * StreamClock::maxDrift, 0.0, placeToleranceSeconds) *
                                   line.format.sampleRateHz);
}

bool RecordingTimeline::onlyStreamIsOut(const TrackLine& line) const {
  return line.stream && line.stream->isFirst && line.holdsOnlyItsFirstStream &&
         std::all_of(m_lines.begin(), m_lines.end(), [&line](const TrackLine& other) {
           return &other == &line || other.delivered == 0;
         });
}

void RecordingTimeline::fillSilence(Track track, TimePoint now, TimePoint::duration heldBack) {
  settleIfDue(now);
  TrackLine* filled = line(track);
  if (!m_start || filled == nullptr || !filled->isOpen || filled->isFinished)
    return;
  std::int64_t target = framesAt(*filled, now);
  if (m_mark)
    target = std::min(target, framesAt(*filled, *m_mark));
  // A track whose time began after the recording's is not short of audio before then: its
  // first audio brings the silence up to where it began.
  const auto lackingNow = [&] {
    std::int64_t lacking = target - filled->delivered;
    if (filled->startedAt)
      lacking = std::min(lacking, target - framesAt(*filled, *filled->startedAt));
    return lacking;
  };
  std::int64_t lacking = lackingNow();
  const bool dueToFill = lacking > framesIn(fillToleranceSeconds, filled->format.sampleRateHz);
  // A stream that went quiet for that long after a buffer that claims a gap went on after one.
  if (dueToFill && filled->stream && filled->stream->suspect) {
    (void)releaseSuspect(*filled, true);
    lacking = lackingNow();
  }
  if (lacking > framesIn(fillToleranceSeconds, filled->format.sampleRateHz))
    placeSilence(*filled, std::min(target, framesAt(*filled, now - heldBack)) - filled->delivered);
}

void RecordingTimeline::beginRecording(TimePoint at) {
  if (m_marks.empty())
    addMark(at, true);
}

void RecordingTimeline::pauseRecording(TimePoint at) {
  if (isRecording())
    addMark(at, false);
}

void RecordingTimeline::resumeRecording(TimePoint at) {
  if (!isRecording() && !m_marks.empty())
    addMark(at, true);
}

bool RecordingTimeline::isRecording() const {
  return !m_marks.empty() && m_marks.back().records;
}

void RecordingTimeline::addMark(TimePoint at, bool records) {
  // Before the start is settled nothing is out, and a mark before the start falls on its
  // first frame.
  if (m_start)
    at = notBeforeWhatIsOut(at);
  if (!m_marks.empty())
    at = std::max(at, m_marks.back().at);
  m_marks.push_back({at, records});
}

template <typename Take>
void RecordingTimeline::forEachRecorded(const TrackLine& line, std::int64_t from,
                                        std::int64_t frames, Take take) const {
  const std::int64_t to = from + frames;
  // Walks the recorded stretches [begin, end) of the track's frames, in order.
  bool records = false;
  std::int64_t begin = 0;
  const auto stretch = [&](std::int64_t end) {
    const std::int64_t first = std::max(begin, from);
    const std::int64_t last = std::min(end, to);
    if (records && first < last)
      take(first - from, last - first);
  };
  for (const Mark& mark : m_marks) {
    const std::int64_t at = framesAt(line, mark.at);
    if (mark.records == records)
      continue;
    if (records)
      stretch(at);
    else
      begin = at;
    records = mark.records;
    if (!records && at >= to)
      return;
  }
  stretch(std::numeric_limits<std::int64_t>::max());
}

void RecordingTimeline::output(TrackLine& line, std::optional<PcmBuffer> audio,
                               std::int64_t frames) {
  const std::int64_t from = line.delivered;
  line.delivered += frames;
  if (!audio) {
    forEachRecorded(line, from, frames,
                    [&](std::int64_t, std::int64_t count) { emitSilence(line, count); });
    return;
  }
  int stretches = 0;
  forEachRecorded(line, from, frames, [&](std::int64_t, std::int64_t) { ++stretches; });
  forEachRecorded(line, from, frames, [&](std::int64_t offset, std::int64_t count) {
    --stretches;
    // Audio behind owed silence would come too early: it waits as silence itself.
    if (!payOwed(line)) {
      line.owed += count;
      line.owedAudio += count;
      return;
    }
    std::optional<PcmBuffer> piece;
    if (stretches > 0) {
      try {
        piece = PCMConversion::copyFrames(*audio, offset, count);
      } catch (const std::bad_alloc&) {
        line.owed += count;
        line.owedAudio += count;
        return;
      }
    } else {
      // The last stretch is what is left of the buffer itself: cut in place, nothing made.
      PCMConversion::dropLeadingFrames(*audio, offset);
      audio->setFrameLength(std::min(audio->frameLength(), count));
      piece = std::move(audio);
      audio.reset();
    }
    emitRecorded(line, std::move(*piece));
  });
}

void RecordingTimeline::markStop(TimePoint mark) {
  if (!m_mark)
    m_mark = notBeforeWhatIsOut(mark);
}

void RecordingTimeline::countAtStop(Track track, std::uint64_t stream, std::int64_t frames) {
  const TrackLine* counted = line(track);
  if (!m_mark || counted == nullptr || !counted->stream || counted->stream->id != stream ||
      std::any_of(m_lines.begin(), m_lines.end(), [](const TrackLine& other) { return other.isFinished; }))
    return;
  // Where the stream's frame `frames` lies, by what its clock made of the frames so far.
  const Stream& running = *counted->stream;
  const double onTrack = static_cast<double>(running.placed + running.clock.heldFrames() + suspectFrames(*counted)) +
                         static_cast<double>(frames - running.frames) * running.clock.trackFramesPerFrame();
  const TimePoint end =
      running.firstFrameAt + lengthOf(std::llround(onTrack), counted->format.sampleRateHz);
  if (std::chrono::abs(std::chrono::duration<double>(end - *m_mark)).count() <= stopAgreementSeconds)
    m_mark = notBeforeWhatIsOut(end);
}

RecordingTimeline::TimePoint RecordingTimeline::notBeforeWhatIsOut(TimePoint mark) const {
  if (!m_start)
    return mark;
  // Audio once out is never taken back: a mark before the end of any track would leave that
  // track longer than the others.
  for (const TrackLine& other : m_lines)
    if (other.isOpen)
      mark = std::max(mark, *m_start + lengthOf(other.delivered, other.format.sampleRateHz));
  return mark;
}

RecordingTimeline::Ending RecordingTimeline::finishTrack(Track track) {
  TrackLine* finished = line(track);
  if (finished == nullptr || finished->isFinished)
    return {};
  // A start still waiting (for audio recorded before the mark and handed over after it)
  // waits no longer; without any audio the tracks are empty.
  if (m_mark && !m_start)
    settle(*m_mark);
  // The last of a resampled stream is the track's end; what it holds back after a buffer that
  // claimed a gap, which nothing after it bore out, counts on.
  if (m_start && finished->stream && finished->stream->suspect)
    (void)releaseSuspect(*finished, false);
  if (m_start)
    placeHeld(*finished, std::nullopt);
  Ending ending;
  if (m_mark && finished->isOpen) {
    ending.silence = std::max<std::int64_t>(0, framesAt(*finished, *m_mark) - finished->delivered);
    placeSilence(*finished, ending.silence);
  }
  // What is still owed, dropped audio among it, is missing from the track's end.
  if (!payOwed(*finished))
    finished->lostToMemory += finished->owed;
  finished->isFinished = true;
  finished->emit = nullptr;
  ending.lostToMemory = finished->lostToMemory;
  return ending;
}

std::int64_t RecordingTimeline::framesAt(const TrackLine& line, TimePoint time) const {
  if (!m_start || time <= *m_start)
    return 0;
  return framesIn(std::chrono::duration<double>(time - *m_start).count(), line.format.sampleRateHz);
}

void RecordingTimeline::placeSilence(TrackLine& line, std::int64_t frames) {
  if (frames <= 0)
    return;
  line.holdsOnlyItsFirstStream = false;
  output(line, std::nullopt, frames);
}

void RecordingTimeline::emitRecorded(TrackLine& line, PcmBuffer buffer) {
  m_recordedOut = true;
  if (line.emit)
    line.emit(std::move(buffer));
}

void RecordingTimeline::emitSilence(TrackLine& line, std::int64_t frames) {
  // Behind silence still owed it waits its turn, and what cannot be made is owed with it.
  line.owed += frames;
  (void)payOwed(line);
}

bool RecordingTimeline::payOwed(TrackLine& line) {
  // In pieces of a second at most, so the recorder sees ordinary buffer sizes.
  const auto piece = std::max<std::int64_t>(1, static_cast<std::int64_t>(line.format.sampleRateHz));
  while (line.owed > 0) {
    auto silence = m_makeSilence(line.format, std::min(line.owed, piece));
    if (!silence)
      return false;
    line.owed -= silence->frameLength();
    emitRecorded(line, std::move(*silence));
  }
  // The audio dropped behind the debt is silence in the file now.
  line.lostToMemory += std::exchange(line.owedAudio, 0);
  return true;
}

} // namespace tov
