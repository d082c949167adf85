#pragma once

#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioFormat.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace tov {

class PcmBuffer;

// Writes a track's full track as AAC segments of 30 seconds of input, each its own CAF
// file, in the segment folder beside the destination (".full-track-segments/<track>").
// A segment is named "%08d.partial.caf" while written; when full (or when the owner seals
// it) it is closed, flushed to the disk, read back to prove it holds every frame written,
// and renamed "%08d.caf". After a crash every sealed segment is complete; only the one
// partial segment can be short, and it stays readable up to its last write.
//
// No lock of its own: its TrackRecorder uses it under the recorder's lock.
class AACFullTrackRecorder {
public:
  // Makes a segment file for a path and a format; throws.
  using SegmentFactory = std::function<std::unique_ptr<AudioFileWriter>(const QString& path,
                                                                        const AudioFormat&)>;

  // Makes the segment folder (0700). Without a factory, segments are made by makeAACFile.
  // Throws AudioFileError.
  AACFullTrackRecorder(const QString& destination, const AudioFormat& format,
                       SegmentFactory factory = {});
  // Tries once more to seal the open segment; a failure leaves it ".partial".
  ~AACFullTrackRecorder();
  AACFullTrackRecorder(const AACFullTrackRecorder&) = delete;
  AACFullTrackRecorder& operator=(const AACFullTrackRecorder&) = delete;

  // Writes the buffer (in the track's format) into segments, sealing each that fills. A
  // seal that failed earlier is retried first, even for an empty buffer. Throws the
  // factory's, the write's or the seal's error; frames written before it stay in the open
  // segment. Does nothing once finished.
  void append(const PcmBuffer& buffer);
  // Closes and seals the open segment, if any. Throws AudioFileError (corrupt when the
  // segment reads back with fewer or more frames than were written).
  void sealCurrentSegment();

  [[nodiscard]] bool isFinished() const { return m_finished; }
  // Set by the owner after its last seal; later appends do nothing.
  void markFinished() { m_finished = true; }
  [[nodiscard]] const QString& directory() const { return m_directory; }
  [[nodiscard]] const QString& destination() const { return m_destination; }
  [[nodiscard]] std::int64_t framesPerSegment() const { return m_framesPerSegment; }

private:
  [[nodiscard]] QString segmentPath(bool partial) const;

  AudioFormat m_format;
  QString m_destination;
  QString m_directory;
  std::int64_t m_framesPerSegment = 0;
  SegmentFactory m_factory;
  std::unique_ptr<AudioFileWriter> m_file;
  std::int64_t m_segmentFrames = 0;
  int m_index = 0;
  bool m_finished = false;
  // The open segment is closed but its seal has not succeeded yet.
  bool m_closedForSealing = false;
};

} // namespace tov
