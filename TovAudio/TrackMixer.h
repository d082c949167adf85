#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/JoinedTrack.h"
#include "TovAudio/PeakLimiter.h"

#include <QList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tov {

// A meeting's tracks as one stream, for playback and for export: each track's files decoded
// end to end, the tracks summed (libavfilter's amix; a track that ends early just stops
// adding) and, at a rate other than 1, stretched in time with atempo, which keeps the
// pitch. Where the sum would rise above full scale (one sound loud on both tracks) a
// PeakLimiter turns it down; a sum that stays below its ceiling comes out sample for sample. Reads pull the stream as interleaved 32-bit float in outputFormat(). A file is
// opened only when its track reaches it, so a long track of many segments holds one open
// file. Our own AAC files are read without their encoder priming, so segments join without
// a gap; a seek into one decodes it from its start (a segment holds 30 s). Not thread-safe; the owner serialises calls. Blocks on the files. Throws
// AudioFileImportError (unreadable, noAudioTrack, decodeFailed), from reads too when a
// later file of a track fails.
class TrackMixer {
public:
  struct Options {
    double sampleRateHz = 48000;
    int channelCount = 2;
  };

  // Opens each track's first file; no track, a track without files, or a first file that
  // does not open throws unreadable. The tracks' lengths are the ones given.
  TrackMixer(QList<JoinedTrack> tracks, Options options);
  ~TrackMixer();
  TrackMixer(const TrackMixer&) = delete;
  TrackMixer& operator=(const TrackMixer&) = delete;

  [[nodiscard]] AudioFormat outputFormat() const;
  // The longest track's length, to the nearest millisecond.
  [[nodiscard]] std::chrono::milliseconds duration() const;
  // Where in the tracks the next frame read comes from.
  [[nodiscard]] std::chrono::milliseconds position() const;
  [[nodiscard]] bool atEnd() const { return m_atEnd; }
  [[nodiscard]] float rate() const { return m_rate; }

  // Fills `into` with up to `frames` frames; fewer only at the end of the stream.
  std::int64_t read(float* into, std::int64_t frames);
  // Goes to `position` in the tracks exactly (clamped to 0 and duration()).
  void seek(std::chrono::milliseconds position);
  // Plays on at `rate` (0.5 to 2) from the current position.
  void setRate(float rate);

private:
  struct Graph;
  class TrackReader;
  void rebuild(std::chrono::milliseconds from);
  bool pullFrame();
  void feed(std::size_t track);

  Options m_options;
  PeakLimiter m_limiter;
  std::vector<std::unique_ptr<TrackReader>> m_tracks;
  std::unique_ptr<Graph> m_graph;
  std::chrono::milliseconds m_duration{0};
  float m_rate = 1.0f;
  // The stream's start in the tracks, and the output frames read since.
  double m_baseSeconds = 0;
  std::int64_t m_framesRead = 0;
  bool m_atEnd = false;
  // Frames pulled from the graph and not yet read, interleaved.
  std::vector<float> m_pending;
  std::size_t m_pendingOffset = 0;
};

} // namespace tov
