#pragma once

#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/ChunkFile.h"
#include "TovCore/Meeting/MeetingTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tov {

class AppDatabase;
class ChunkRowWriter;
class FormatStabilizer;
class PcmBuffer;
class TrackRecorder;
struct AudioFormat;

// The recording side of one meeting: per track a format stabiliser and a TrackRecorder
// (chunk WAV files and the full track), a recording row per track from its first buffer, an
// audio chunk row per finished chunk, write errors as user texts and a full disk noticed once.
// Made with make(); the recorders' callbacks hold it weakly.
//
// Threads: append() runs on the capture's threads, finish() and the readers on the main
// thread; one non-recursive lock guards the state for the whole of each call, recorder writes
// included. Chunk rows are inserted by a ChunkRowWriter of the hub's own, off the capture
// thread. The callbacks run with the hub's lock held (and the router's, during append): they
// must only hand work elsewhere.
class RecorderHub : public std::enable_shared_from_this<RecorderHub> {
public:
  using Now = std::function<QDateTime()>;
  struct Dependencies {
    std::shared_ptr<AppDatabase> database;
    QString rootDirectory;  // base of every relative path
    QString meetingID;
    AudioFormatSpec chunkFormat;
    double chunkDurationSeconds = 30;
    FullTrackEncoding fullTrackEncoding = FullTrackEncoding::uncompressed;
    Now now;
    // Wakes the transcription queue; called on the chunk-row writer's thread.
    std::function<void()> onChunkRegistered;
    // Each write-error text, as it arises.
    std::function<void(const QString&)> onError;
    // Once per hub, the first time a failure means the disk is full.
    std::function<void()> onStorageFull;
    // How a recorder is finished when its merge is not deferred; TrackRecorder::finish when
    // empty.
    std::function<void(TrackRecorder&)> finishRecorder;
    // Pauses before retrying a chunk row; the writer's defaults when empty.
    std::vector<std::chrono::milliseconds> chunkRowRetryDelays;
  };

  [[nodiscard]] static std::shared_ptr<RecorderHub> make(Dependencies dependencies);
  ~RecorderHub();
  RecorderHub(const RecorderHub&) = delete;
  RecorderHub& operator=(const RecorderHub&) = delete;

  // Capture thread. Stabilises the buffer to its track's first format, opens the track's
  // recorder (and recording row) on its first buffer and writes the buffer. A track whose
  // write fails stops for the rest of the recording; the others go on. Never throws.
  void append(Track track, PcmBuffer buffer);

  // Main thread; blocks on the last writes and on the chunk rows still queued. The first call
  // finishes every recorder (with the AAC merge deferred when `deferMerge`, the last chunks'
  // rows then notifying nobody) and returns every error text of the recording, the rows that
  // could not be stored among them; later calls return the same list.
  QStringList finish(bool deferMerge);

  // Any thread. The larger of the length kept at finish and the longest recorder's.
  [[nodiscard]] std::int64_t recordedMs() const;
  [[nodiscard]] bool encounteredStorageFull() const;
  // Chunk files whose rows could not be stored, known once finish() has returned: they stay
  // on disk for recovery.
  [[nodiscard]] std::vector<ChunkFile> unregisteredChunks() const;

private:
  explicit RecorderHub(Dependencies dependencies);

  // All four run with m_mutex held.
  [[nodiscard]] std::unique_ptr<TrackRecorder> openRecorder(Track track,
                                                            const AudioFormat& format);
  void registerChunk(const QString& recordingID, const ChunkFile& chunk);
  void trackFailed(Track track, const std::exception_ptr& error);
  void fullTrackFailed(Track track, const std::exception_ptr& error);
  void noteFailure(const QString& text, const std::exception_ptr& error, bool tellsCaller);

  const Dependencies m_dependencies;
  const std::unique_ptr<ChunkRowWriter> m_rowWriter;

  mutable std::mutex m_mutex;  // guards everything below, for the whole of each call
  std::map<Track, std::unique_ptr<TrackRecorder>> m_recorders;
  std::map<Track, std::unique_ptr<FormatStabilizer>> m_stabilizers;
  std::int64_t m_finalRecordedMs = 0;
  bool m_encounteredStorageFull = false;
  std::set<Track> m_failedTracks;
  QStringList m_errors;
  bool m_finished = false;
  bool m_deferringFinalChunkNotifications = false;
  std::vector<ChunkFile> m_unregisteredChunks;
};

} // namespace tov
