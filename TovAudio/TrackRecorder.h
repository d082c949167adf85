#pragma once

#include "TovAudio/AudioFormat.h"
#include "TovAudio/ChunkFile.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorderOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tov {

class AACFullTrackRecorder;
class AudioConverter;
class AudioFileWriter;
class Error;

// Whether finishing merges the AAC segments into the full track now, or leaves them for
// the recovery that runs after a recording.
enum class SegmentMerge { now, deferred };

// Writes one track of a meeting to disk in two forms at once: chunk WAV files of a fixed
// length in the chunk format, each announced the moment it is closed, and one full-length
// track in the input format (a CAF file, or AAC segments). Headers are brought up to date
// as writing goes on, so a crash leaves every file readable up to its last write. Folders
// are made 0700, files 0600.
//
// Threads: every call is synchronous on the caller's thread and holds one non-recursive
// lock for its whole length, file writes and callbacks included; the callbacks therefore
// must not call back into this recorder.
class TrackRecorder {
public:
  using ChunkHandler = std::function<void(const ChunkFile&)>;
  // Called once when the full track fails and is abandoned; the chunks go on.
  using FullTrackErrorHandler = std::function<void(const Error&)>;

  // Makes the chunk folder and the converter, then the full track. Throws AudioFileError
  // when the chunk folder cannot be made and TrackRecorderError::converterUnavailable when
  // no converter leads to the chunk format. A full track that cannot be made is reported
  // through `onFullTrackError` (during construction) and the recorder goes on without one.
  TrackRecorder(TrackRecorderOptions options, FullTrackErrorHandler onFullTrackError,
                ChunkHandler onChunk);
  // Announces nothing more; the AAC writer tries once more to seal its segment.
  ~TrackRecorder();
  TrackRecorder(const TrackRecorder&) = delete;
  TrackRecorder& operator=(const TrackRecorder&) = delete;

  // Converts the buffer (in the input format) to the chunk format, writes it into chunk
  // files, announcing each one that fills, counts it and writes it to the full track.
  // Buffers of zero frames, and any buffer after finish, are ignored.
  //
  // The time of every buffer is kept, whatever fails, so that later chunks start where
  // they really lie and the tracks stay aligned:
  // - a buffer that cannot be converted goes into the chunks as silence of its length;
  //   then TrackRecorderError is thrown;
  // - when a chunk file cannot be made or written, the open chunk is closed and announced
  //   with the frames it really holds (or deleted when it holds none), the frames that
  //   could not be written are left as a gap before the next chunk, and AudioFileError is
  //   thrown (Kind::diskFull when the disk or quota is full).
  // The buffer is counted and goes to the full track in both cases. A full-track failure
  // never fails an append.
  void append(const PcmBuffer& buffer);

  // Milliseconds of input accepted so far; any thread.
  [[nodiscard]] std::int64_t recordedMs() const;

  // finishWriting(SegmentMerge::now) and finishWriting(SegmentMerge::deferred).
  TrackSummary finish();
  TrackSummary finishDeferringMerge();
  // The first call drains the converter, announces the last chunk when it holds at least
  // 0.2 s (else deletes it), seals the AAC track and merges it when asked. Later calls only
  // return the same summary. Throws the converter's error, or else the AAC track's, after
  // finishing everything else; the chunks and the summary are complete either way.
  TrackSummary finishWriting(SegmentMerge merge);

  // The format every appended buffer must have.
  [[nodiscard]] const AudioFormat& inputFormat() const { return m_options.inputFormat; }
  // The meeting folder, "/", the track name, ".caf"; relative to the root.
  [[nodiscard]] const QString& fullTrackRelativePath() const { return m_fullTrackRelativePath; }

private:
  void openChunk();
  void closeChunk();
  void writeChunkFrames(const PcmBuffer& frames);
  void writeChunkSilence(std::int64_t frames);
  void writeChunkRange(const PcmBuffer& frames, std::int64_t offset, std::int64_t count);
  void salvageChunk(std::int64_t unwrittenFrames);
  void announce(std::int64_t framesHeld, const QString& path);
  void writeFullTrack(const PcmBuffer& buffer);
  void abandonFullTrack(const Error& error);
  [[nodiscard]] std::int64_t chunkFramesFor(std::int64_t inputFrames);
  [[nodiscard]] TrackSummary summary() const;

  const TrackRecorderOptions m_options;
  const QString m_chunkDirectory;
  const QString m_fullTrackRelativePath;
  const AudioFormat m_chunkFormat;
  const std::int64_t m_framesPerChunk;
  const FullTrackErrorHandler m_onFullTrackError;
  const ChunkHandler m_onChunk;

  mutable std::mutex m_mutex;  // guards everything below for the whole of each call
  std::unique_ptr<AudioConverter> m_converter;
  std::unique_ptr<AudioFileWriter> m_fullTrack;
  std::unique_ptr<AACFullTrackRecorder> m_aacFullTrack;
  bool m_finished = false;
  TrackSummary m_summary;
  std::int64_t m_inputFramesWritten = 0;
  std::unique_ptr<AudioFileWriter> m_currentChunk;
  QString m_currentChunkPath;
  std::int64_t m_currentChunkFrames = 0;
  int m_chunkIndex = 0;
  // Chunk-format frames on the chunks' timeline: all announced chunks, and the gaps left
  // by frames that could not be written.
  std::int64_t m_chunkFramesEmitted = 0;
  // Fraction of a chunk frame owed by earlier silence substitutes.
  double m_silenceCarry = 0;
  // Zeros in the chunk format, written in pieces for a buffer that could not be converted,
  // so that doing so needs no memory of its own.
  PcmBuffer m_silence;
};

} // namespace tov
