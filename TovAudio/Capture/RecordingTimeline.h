#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/Capture/StreamClock.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tov {

// The one owner of a recording's timeline: where each track begins, where every buffer of
// it goes, the silence of every gap, where the recording begins, pauses and resumes, and the
// stop mark at which every track ends. Sources hand it their audio as it comes, with the
// time their stream's first frame was recorded on the recording's monotonic clock; it places
// each stream by that time and holds it to the recording's clock from there for as long as
// it runs, and fills with silence whatever lies before a buffer and was not delivered (a late
// start, an outage, the wait for a new stream's first frame, frames a source lost, a stream
// that went quiet). Of what it places it hands on only the recording: the time from the
// begin mark to the stop mark, without the paused stretches, each mark cut on every track at
// the frame nearest to it. So the tracks begin, pause, resume and end at one moment of
// recorded time, however late their audio or silence comes, each as long as the recording to
// half a frame of its own rate at each mark: two tracks of a recording at 16 and 44.1 kHz
// may differ by 62.5 + 22.7 us.
//
// The timeline's start is the earliest of the tracks' starts: a track opened with a start
// time begins then, whatever its audio (the computer's audio: its stream started then); a
// track opened without one begins with its first audio (the microphone), and the start waits
// for it until every track is open and, when other tracks have begun, at most a second after
// the latest of them. A stream cannot have recorded more than the time it took to hand it
// over: when it claims so (a source that delivers a burst), its start moves back, and so does
// the timeline's when it is the first stream of a track that begins with its audio, as long
// as nothing is out but that stream's own audio (the recording's marks move with it once
// some of the recording is out).
// Audio once out never moves: after that the start holds. A new stream goes exactly where it
// began: silence up to its first frame, or, when it began inside what its track holds, its
// frames up to the track's end are dropped. A running stream goes on frame by frame, its
// device's clock held to the recording's by its StreamClock, which resamples it by the drift
// it measures (a fast clock is neither trimmed nor a slow one left to run ahead); only when
// it falls more than 0.15 s behind or ahead of its track (a track filled while its stream was
// held up) does it catch up or get silence. A stream whose next buffer the server says lies
// further beyond its count than it said of the buffers just before, by more than the server's
// account scatters (15 ms at the least), and that came about that much later than its lag,
// may have gone on after a gap that nobody reported. That buffer waits, and so do the next
// two: when they too lie where it claims, the stream went on after a gap and what follows
// goes where it was recorded, as a new stream would; when one comes back to where the
// buffers before the claim lay, the claim was a source that handed a block over late and
// the next on time, and the stream counts on without a gap.
// fillSilence() lets a track lack a second of audio before it fills.
//
// Time is passed in by the caller: the type reads no clock. A value of one capture, used on
// that capture's queue only.
class RecordingTimeline {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Receives the track's buffers in order: audio and silence, in the track's format.
  using Emit = std::function<void(PcmBuffer)>;
  // `frames` of silence in `format`, or none when the memory cannot be had.
  using MakeSilence = std::function<std::optional<PcmBuffer>(const AudioFormat& format, std::int64_t frames)>;

  // `tracks`: every track of the recording; the start waits until each one is open.
  // `makeSilence`: PCMConversion::silence when empty (a seam for tests).
  explicit RecordingTimeline(std::vector<Track> tracks, MakeSilence makeSilence = {});

  // The track's format (that of every buffer placed on it, and of its silence) and where
  // its time begins (see above); `emit` receives what the track delivers. Once per track.
  void openTrack(Track track, const AudioFormat& format, std::optional<TimePoint> startedAt,
                 Emit emit);

  // A buffer of `stream` (the source's name for one continuous stream; a new value begins
  // a new stream, the previous one has ended) on `track`, handed over by `now`.
  // `firstFrameRecordedAt` places the stream when this buffer begins it; later buffers of
  // the same stream follow it frame by frame (and when the times they were handed over show
  // that its clock drifts, resampled), unless it says they lie beyond a gap. Returns the
  // frames of silence placed before it: for the first buffer of a stream, the gap since the
  // track's audio before it ended (an outage is measured here only); 0 while the start waits.
  // `handedAt`, for a source that hands its audio over before the moment it stands for (an
  // output's monitor is handed what the output renders ahead of playing it) and so holds it
  // until `now`: when the server handed the buffer over. The stream's clock is measured
  // from then (StreamClock::take()).
  std::int64_t place(Track track, std::uint64_t stream, PcmBuffer buffer,
                     TimePoint firstFrameRecordedAt, TimePoint now,
                     std::optional<TimePoint> handedAt = std::nullopt);
  // `frames` of `stream` that the source lost (it fell behind): silence in their place.
  // Returns the silence placed before them, as place() does.
  std::int64_t placeLoss(Track track, std::uint64_t stream, std::int64_t frames,
                         TimePoint firstFrameRecordedAt, TimePoint now,
                         std::optional<TimePoint> handedAt = std::nullopt);
  // Where what the track holds ends on the clock: since then it has had no audio. None
  // before the start is settled.
  [[nodiscard]] std::optional<TimePoint> endOfTrack(Track track);
  // A track that has had no audio for longer than the fill tolerance gets silence up to
  // `heldBack` before `now`: its source may hand a buffer over up to that long after the
  // buffer's first frame, and silence there would take the place of that audio. Also lets
  // a start that waits for a track's first audio go on without it once the tolerance has
  // passed.
  void fillSilence(Track track, TimePoint now, TimePoint::duration heldBack = {});

  // The recording's marks, in time order: the recording begins at `at` (before it, nothing
  // is handed on), pauses and resumes there. A mark never falls before what a track already
  // holds (it moves to the end of that), so nothing out is cut; one that lies before the
  // start falls on its first frame, so a begin before any track has audio begins where the
  // user began it, or with the first audio if that comes later. A begin once made holds, a
  // pause needs the recording running, a resume a pause.
  void beginRecording(TimePoint at);
  void pauseRecording(TimePoint at);
  void resumeRecording(TimePoint at);
  // Every track ends at `mark`, or at the end of what a track has already delivered when
  // that lies after it: what any track places from now on is cut there. The first mark
  // holds; later ones change nothing.
  void markStop(TimePoint mark);
  // The stop mark as it stands, if one was set.
  [[nodiscard]] std::optional<TimePoint> stopMark() const { return m_mark; }
  // The source's own count of the frames `stream` had recorded by the stop mark, put on the
  // clock as its StreamClock puts its frames. The stream's times are the server's
  // estimates; when the count puts the mark within 50 ms of
  // the clock's, the mark moves there, so every track ends where this one's audio does (no
  // silence after what the source recorded, nothing of it cut), but never before the end of
  // what a track has already delivered. Beyond that (a count taken well after the stop),
  // the clock's mark holds.
  void countAtStop(Track track, std::uint64_t stream, std::int64_t frames);
  // How a track ended.
  struct Ending {
    // The silence that took it from the end of its audio to the stop mark.
    std::int64_t silence = 0;
    // Frames of the recording that memory ran out for: audio dropped to keep the track on
    // time, and silence still owed that could not be made, which leaves it that much short.
    std::int64_t lostToMemory = 0;
  };
  // The track's end: silence up to the stop mark, and nothing more after it. A start that
  // still waits is settled here. Without a stop mark the track just ends.
  Ending finishTrack(Track track);

private:
  struct Stream {
    std::uint64_t id = 0;
    TimePoint firstFrameAt;
    // The stream's own frames so far, and the track frames they took from its first on,
    // those still inside its clock not counted (resampled, with the silence of a gap).
    std::int64_t frames = 0;
    std::int64_t placed = 0;
    // The track's first stream: of a track that begins with its audio, it sets the start.
    bool isFirst = false;
    // It began inside what the track holds, by more than the tolerance: its frames are
    // dropped until it reaches the track's end.
    bool isCatchingUp = false;
    // Holds it to the recording's clock.
    StreamClock clock;
    // When its first buffer and its last so far were handed over.
    TimePoint handedFrom;
    TimePoint lastHandedAt;
    // How far the server's account of where its latest buffers were recorded lay from where
    // their count put them, seconds: a few milliseconds either way, wandering.
    std::deque<double> stampOffsets{0.0};
    // Until then its account is not trusted to measure a gap (see placeRunning()).
    TimePoint untrustedUntil;
    // A buffer that claims to lie after a gap, and those after it, waiting to show whether
    // the stream stays where the claim puts it.
    struct Held {
      std::optional<PcmBuffer> buffer;
      std::int64_t frames = 0;
      TimePoint now;
      std::optional<TimePoint> handedAt;
      // Where the server put it against the count, seconds, the held frames before it counted,
      // and how much later than the stream's lag it came.
      double offset = 0;
      double late = 0;
    };
    struct Suspect {
      // How much later than the buffers before it it says it lies, and where they lay.
      double jump = 0;
      double reference = 0;
      // The account is not trusted to measure the gap: how late the held buffers came does.
      bool byLateness = false;
      // How late each buffer after it must come for the gap to stand.
      double leastLate = 0;
      std::vector<Held> held;
    };
    std::optional<Suspect> suspect;
  };
  // Audio (or a loss, without a buffer) that came before the start was settled.
  struct Waiting {
    Track track;
    std::uint64_t stream = 0;
    std::optional<PcmBuffer> buffer;
    std::int64_t frames = 0;
    TimePoint firstFrameRecordedAt;
    TimePoint now;
    std::optional<TimePoint> handedAt;
  };
  struct TrackLine {
    Track track;
    bool isOpen = false;
    bool isFinished = false;
    AudioFormat format;
    std::optional<TimePoint> startedAt;
    Emit emit;
    std::optional<Stream> stream;
    // Frames placed on the track, from the start: the recording's, and what lies outside it.
    std::int64_t delivered = 0;
    // Silence of the recording that could not be made yet (memory): it goes out before
    // anything else, so whatever follows it stays on its time.
    std::int64_t owed = 0;
    // Of the owed frames, those that were audio (dropped to keep the track on time).
    std::int64_t owedAudio = 0;
    // Frames of the recording memory ran out for (see finishTrack()): dropped audio once
    // its silence is out.
    std::int64_t lostToMemory = 0;
    // All that is out is its first stream's audio, whole: no silence, nothing cut.
    bool holdsOnlyItsFirstStream = true;
  };
  // Where the recording begins (records) or pauses (not) on the clock.
  struct Mark {
    TimePoint at;
    bool records = false;
  };

  TrackLine* line(Track track);
  void settleIfDue(TimePoint now);
  void settle(TimePoint fallback);
  std::int64_t take(Waiting waiting);
  // Places `frames` of audio (or silence for a loss) of the line's current stream; the
  // silence placed before them.
  std::int64_t placeFrames(TrackLine& line, std::uint64_t stream, std::optional<PcmBuffer> buffer,
                   std::int64_t frames, TimePoint firstFrameRecordedAt, TimePoint now,
                   std::optional<TimePoint> handedAt);
  // Lays the current stream's next `frames` (track frames: audio, or silence without a
  // buffer) on the track after its frames so far; the silence placed before them. Without
  // `now` nothing is cut for the time handed over (the track's end).
  std::int64_t lay(TrackLine& line, bool begins, std::optional<PcmBuffer> buffer,
                   std::int64_t frames, std::optional<TimePoint> now);
  // Places a buffer of the running stream, or holds it while it may lie after a gap nobody
  // reported (see above); the silence placed before what goes out.
  std::int64_t placeRunning(TrackLine& line, std::optional<PcmBuffer> buffer, std::int64_t frames,
                            TimePoint firstFrameRecordedAt, TimePoint now, std::optional<TimePoint> handedAt);
  // How far the server's account of a buffer of the running stream lies from where its count
  // puts it, seconds, the frames held before it counted.
  [[nodiscard]] double stampOffset(const TrackLine& line, TimePoint firstFrameRecordedAt) const;
  // Places what the running stream holds back, after a gap of the suspect's jump or, without
  // `afterGap`, counting on; the silence placed before it.
  std::int64_t releaseSuspect(TrackLine& line, bool afterGap);
  // Takes `frames` of the current stream through its clock and lays them; `resumes`: they
  // go on after a gap, where they were recorded.
  std::int64_t placeOnClock(TrackLine& line, bool begins, bool resumes, std::optional<PcmBuffer> buffer,
                            std::int64_t frames, TimePoint now, std::optional<TimePoint> handedAt);
  void keepStampOffset(Stream& stream, double offset);
  // Frames the current stream holds back, on the track's count.
  [[nodiscard]] static std::int64_t suspectFrames(const TrackLine& line);
  // Lays what the current stream's clock still holds.
  void placeHeld(TrackLine& line, std::optional<TimePoint> now);
  // How far the line's running stream may be ahead of the time handed over, in its frames:
  // what its clock can drift before the drift is corrected, at most the place tolerance.
  [[nodiscard]] std::int64_t driftAllowance(const TrackLine& line, TimePoint now) const;
  // Nothing is out on any track but the audio of the line's stream, from the start on.
  [[nodiscard]] bool onlyStreamIsOut(const TrackLine& line) const;
  // The frame of the track at `time`: its distance from the start, never below 0.
  [[nodiscard]] std::int64_t framesAt(const TrackLine& line, TimePoint time) const;
  // `mark`, or the end of what a track has delivered when that is later.
  [[nodiscard]] TimePoint notBeforeWhatIsOut(TimePoint mark) const;
  // Whether the recording runs after every mark so far.
  [[nodiscard]] bool isRecording() const;
  void addMark(TimePoint at, bool records);
  // Calls take(offset, count) for each stretch of the line's frames from..from + frames - 1
  // that the recording holds, offsets counted from `from`, in order.
  template <typename Take>
  void forEachRecorded(const TrackLine& line, std::int64_t from, std::int64_t frames,
                       Take take) const;
  // Places `frames` at the end of the track: `audio` (of that length), or silence without it;
  // what the recording holds of them is emitted.
  void output(TrackLine& line, std::optional<PcmBuffer> audio, std::int64_t frames);
  // Places `frames` of silence at the end of the track.
  void placeSilence(TrackLine& line, std::int64_t frames);
  // Hands a buffer of the recording on.
  void emitRecorded(TrackLine& line, PcmBuffer buffer);
  // Emits `frames` of the recording's silence; what cannot be made is owed.
  void emitSilence(TrackLine& line, std::int64_t frames);
  // Emits the owed silence; false while some is still owed.
  [[nodiscard]] bool payOwed(TrackLine& line);

  const MakeSilence m_makeSilence;
  std::vector<TrackLine> m_lines;
  std::optional<TimePoint> m_start;
  std::optional<TimePoint> m_mark;
  std::vector<Waiting> m_waiting;
  // The recording's begin, pauses and resumes, in time order; none until it begins.
  std::vector<Mark> m_marks;
  // Some frame of the recording is out.
  bool m_recordedOut = false;
};

} // namespace tov
