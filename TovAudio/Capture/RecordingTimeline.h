#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/PcmBuffer.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tov {

// The one owner of a recording's timeline: where each track begins, where every buffer of
// it goes, the silence of every gap, and the stop mark at which every track ends. Sources
// hand it their audio as it comes, with the time their stream's first frame was recorded on
// the recording's monotonic clock; it places each stream by that time and counts on from
// there, fills with silence whatever lies before a buffer and was not delivered (a late
// start, an outage, the wait for a new stream's first frame, frames a source lost), and
// cuts and pads every track at the stop mark. So each track's length is the time from the
// start to the stop mark, whatever happened in between.
//
// The start of the recording is the earliest of the tracks' starts: a track opened with a
// start time begins then, whatever its audio (the computer's audio: its stream started
// then); a track opened without one begins with its first audio (the microphone), and the
// start waits for it until every track is open and, when other tracks have begun, at most
// a second after the latest of them. A stream cannot have recorded more than the
// time it took to hand it over: when it claims so (a source that delivers a burst), its
// start moves back, and so does the recording's when it is the first stream of a track that
// begins with its audio, as long as nothing is out yet but that stream's own audio. Audio
// once out never moves: after that the start holds, and what the stream recorded before the
// end of what its track holds is overlap. A buffer within 0.15 s of the end of what its
// track holds goes right after it (clock jitter makes neither silence nor a cut);
// fillSilence() lets a track lack a second of audio before it fills.
//
// Time is passed in by the caller: the type reads no clock. A value of one capture, used on
// that capture's queue only.
class RecordingTimeline {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Receives the track's buffers in order: audio and silence, in the track's format.
  using Emit = std::function<void(PcmBuffer)>;

  // `tracks`: every track of the recording; the start waits until each one is open.
  explicit RecordingTimeline(std::vector<Track> tracks);

  // The track's format (that of every buffer placed on it, and of its silence) and where
  // its time begins (see above); `emit` receives what the track delivers. Once per track.
  void openTrack(Track track, const AudioFormat& format, std::optional<TimePoint> startedAt,
                 Emit emit);

  // A buffer of `stream` (the source's name for one continuous stream; a new value begins
  // a new stream, the previous one has ended) on `track`, handed over by `now`.
  // `firstFrameRecordedAt` places the stream when this buffer begins it; later buffers of
  // the same stream follow it frame by frame.
  void place(Track track, std::uint64_t stream, PcmBuffer buffer, TimePoint firstFrameRecordedAt,
             TimePoint now);
  // `frames` of `stream` that the source lost (it fell behind): silence in their place.
  void placeLoss(Track track, std::uint64_t stream, std::int64_t frames,
                 TimePoint firstFrameRecordedAt, TimePoint now);
  // A track that has had no audio for longer than the fill tolerance gets silence up to
  // `now`. Also lets a start that waits for a track's first audio go on without it once
  // the tolerance has passed.
  void fillSilence(Track track, TimePoint now);

  // Every track ends at `mark`, or at the end of what a track has already delivered when
  // that lies after it: what any track places from now on is cut there. The first mark
  // holds; later ones change nothing.
  void markStop(TimePoint mark);
  // The source's own count of the frames `stream` had recorded by the stop mark. The
  // stream's times are the server's estimates; when the count puts the mark within 50 ms of
  // the clock's, the mark moves there, so the track ends exactly where its audio does, but
  // never before the end of what a track has already delivered. Beyond that (a count taken
  // well after the stop), the clock's mark holds.
  void countAtStop(Track track, std::uint64_t stream, std::int64_t frames);
  // The track's end: silence up to the stop mark, and nothing more after it. A start that
  // still waits is settled here. Without a stop mark the track just ends.
  void finishTrack(Track track);

private:
  struct Stream {
    std::uint64_t id = 0;
    TimePoint firstFrameAt;
    std::int64_t frames = 0;
    // The track's first stream: of a track that begins with its audio, it sets the start.
    bool isFirst = false;
    // It began inside what the track holds, by more than the tolerance: its frames are
    // dropped until it reaches the track's end.
    bool isCatchingUp = false;
  };
  // Audio (or a loss, without a buffer) that came before the start was settled.
  struct Waiting {
    Track track;
    std::uint64_t stream = 0;
    std::optional<PcmBuffer> buffer;
    std::int64_t frames = 0;
    TimePoint firstFrameRecordedAt;
    TimePoint now;
  };
  struct TrackLine {
    Track track;
    bool isOpen = false;
    bool isFinished = false;
    AudioFormat format;
    std::optional<TimePoint> startedAt;
    Emit emit;
    std::optional<Stream> stream;
    std::int64_t delivered = 0;
    // All that is out is its first stream's audio, whole: no silence, nothing cut.
    bool holdsOnlyItsFirstStream = true;
  };

  TrackLine* line(Track track);
  void settleIfDue(TimePoint now);
  void settle(TimePoint fallback);
  void take(Waiting waiting);
  // Places `frames` of audio (or silence for a loss) of the line's current stream.
  void placeFrames(TrackLine& line, std::uint64_t stream, std::optional<PcmBuffer> buffer,
                   std::int64_t frames, TimePoint firstFrameRecordedAt, TimePoint now);
  // Nothing is out on any track but the audio of the line's stream, from the start on.
  [[nodiscard]] bool onlyStreamIsOut(const TrackLine& line) const;
  // The frame of the track at `time`: its distance from the start, never below 0.
  [[nodiscard]] std::int64_t framesAt(const TrackLine& line, TimePoint time) const;
  // `mark`, or the end of what a track has delivered when that is later.
  [[nodiscard]] TimePoint notBeforeWhatIsOut(TimePoint mark) const;
  void emitSilence(TrackLine& line, std::int64_t frames);

  std::vector<TrackLine> m_lines;
  std::optional<TimePoint> m_start;
  std::optional<TimePoint> m_mark;
  std::vector<Waiting> m_waiting;
};

} // namespace tov
