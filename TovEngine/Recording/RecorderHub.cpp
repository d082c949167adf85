/*
 * Turns the captured buffers of one meeting into audio files and store rows. append() brings a
 * buffer to its track's first format, opens the track's recorder on demand and writes; finished
 * chunks come back through a callback and are queued for the row writer. finish() closes the
 * recorders, waits for that queue and gathers the errors. A failed track takes no more buffers,
 * but a recorder it had opened is still finished with the others.
 */
#include "TovEngine/Recording/RecorderHub.h"

#include "TovAudio/ChunkFile.h"
#include "TovAudio/FormatStabilizer.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/TrackRecorder.h"
#include "TovAudio/TrackRecorderError.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/StoredText.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovEngine/StoreFailureText.h"
#include "TovEngine/Recording/ChunkRowWriter.h"
#include "TovEngine/Recording/FailureText.h"
#include "TovEngine/Recording/StorageFull.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

#include <algorithm>

namespace tov {

std::shared_ptr<RecorderHub> RecorderHub::make(Dependencies dependencies) {
  // The private constructor is out of make_shared's reach, hence the plain new. The shared owner
  // is what lets openRecorder() use weak_from_this().
  return std::shared_ptr<RecorderHub>(new RecorderHub(std::move(dependencies)));
}

RecorderHub::RecorderHub(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_rowWriter(std::make_unique<ChunkRowWriter>(
          m_dependencies.database, m_dependencies.now, m_dependencies.onChunkRegistered,
          m_dependencies.chunkRowRetryDelays.empty() ? ChunkRowWriter::defaultRetryDelays()
                                                     : m_dependencies.chunkRowRetryDelays)) {
}

// Defined here because the header only forward-declares the types its unique_ptr members hold, and
// deleting them needs the full types.
RecorderHub::~RecorderHub() = default;

void RecorderHub::append(Track track, PcmBuffer buffer) {
  std::lock_guard lock(m_mutex);
  // A buffer that comes after finish() must not open a recorder again: nothing would close it.
  if (m_finished || m_failedTracks.contains(track) || buffer.frameLength() == 0)
    return;
  auto& stabilizer = m_stabilizers[track];
  if (!stabilizer)
    stabilizer = std::make_unique<FormatStabilizer>();
  // The stabiliser hands back a buffer of the first format without a copy.
  FormatStabilizer::Stabilized stabilized = stabilizer->stabilize(std::move(buffer));
  if (stabilized.isSubstitute) {
    trackFailed(track, std::make_exception_ptr(TrackRecorderError::converterUnavailable()));
    return;
  }
  // Without frames no recorder is opened, so a track gets no recording row before it has audio.
  if (stabilized.buffer.frameLength() == 0)
    return;
  auto& recorder = m_recorders[track];
  if (!recorder) {
    try {
      recorder = openRecorder(track, stabilized.buffer.format());
    } catch (...) {
      // operator[] has already put a null entry in the map; finish() and recordedMs() dereference
      // every entry, so it must go.
      m_recorders.erase(track);
      trackFailed(track, std::current_exception());
      return;
    }
  }
  try {
    recorder->append(stabilized.buffer);
  } catch (...) {
    // The recorder stays in the map: finish() still closes it and its length still counts.
    trackFailed(track, std::current_exception());
  }
}

std::unique_ptr<TrackRecorder> RecorderHub::openRecorder(Track track, const AudioFormat& format) {
  const QString meetingFolder =
      MeetingFolder(m_dependencies.rootDirectory, m_dependencies.meetingID).relativePath();
  const QString relativePath = meetingFolder + QLatin1Char('/') + toStored(track) +
                               QStringLiteral(".caf");
  // The store's format counts bits: 2 bytes per sample become 16.
  const AudioFormatSpec inputFormat{format.sampleRateHz, format.channelCount,
                                    static_cast<std::int64_t>(format.bytesPerSample() * 8)};
  // The row comes before the recorder because the chunk callback needs its id. If this throws,
  // append() fails the track.
  const RecordingRecord recording = m_dependencies.database->createRecording(
      m_dependencies.meetingID, track, relativePath, inputFormat, m_dependencies.now());

  TrackRecorderOptions options;
  options.track = track;
  options.root = m_dependencies.rootDirectory;
  options.meetingFolder = meetingFolder;
  options.inputFormat = format;
  options.chunkChannelCount = static_cast<int>(m_dependencies.chunkFormat.channelCount);
  options.chunkSampleRateHz = m_dependencies.chunkFormat.sampleRate;
  options.chunkDuration = std::chrono::duration<double>(m_dependencies.chunkDurationSeconds);
  options.bitsPerSample = static_cast<int>(m_dependencies.chunkFormat.bitsPerSample);
  options.writesFullTrack = true;
  options.fullTrackEncoding = m_dependencies.fullTrackEncoding;

  // The hub owns the recorders and they own the callbacks, so a strong pointer in a callback would
  // keep the hub alive through itself.
  const std::weak_ptr<RecorderHub> weakHub = weak_from_this();
  // Both callbacks run inside the recorder's calls, that is inside append() or finish() with
  // the hub's lock already held (the full-track one also during construction, below).
  auto onFullTrackError = [weakHub, track](const Error& error) {
    if (const auto hub = weakHub.lock())
      hub->fullTrackFailed(track, std::make_exception_ptr(error));
  };
  const QString recordingID = recording.id;
  auto onChunk = [weakHub, recordingID](const ChunkFile& chunk) {
    if (const auto hub = weakHub.lock())
      hub->registerChunk(recordingID, chunk);
  };
  return std::make_unique<TrackRecorder>(std::move(options), std::move(onFullTrackError),
                                         std::move(onChunk));
}

void RecorderHub::registerChunk(const QString& recordingID, const ChunkFile& chunk) {
  // Only queues the row, so no store write happens under the hub's lock. The last field is the
  // row's `notifies`.
  m_rowWriter->enqueue({m_dependencies.meetingID, recordingID, chunk,
                        !m_deferringFinalChunkNotifications});
}

void RecorderHub::trackFailed(Track track, const std::exception_ptr& error) {
  m_failedTracks.insert(track);
  noteFailure(localized("%@录音写入失败：%@", label(track), failureText(error)), error, true);
}

// Unlike trackFailed(), this leaves m_failedTracks alone: the track still takes buffers and goes
// on producing chunks.
void RecorderHub::fullTrackFailed(Track track, const std::exception_ptr& error) {
  noteFailure(localized("%@的完整录音保存失败：%@", label(track), failureText(error)), error, true);
}

// The text always joins m_errors. finish() passes false for `tellsCaller` since it returns that
// list itself; the storage-full notice goes out regardless of it.
void RecorderHub::noteFailure(const QString& text, const std::exception_ptr& error,
                              bool tellsCaller) {
  qCWarning(engineLog) << "recording" << m_dependencies.meetingID << ":" << text;
  m_errors.append(text);
  if (tellsCaller && m_dependencies.onError)
    m_dependencies.onError(text);
  if (!m_encounteredStorageFull && isStorageFullError(error)) {
    m_encounteredStorageFull = true;
    if (m_dependencies.onStorageFull)
      m_dependencies.onStorageFull();
  }
}

QStringList RecorderHub::finish(bool deferMerge) {
  std::lock_guard lock(m_mutex);
  if (m_finished)
    return m_errors;
  m_finished = true;
  // Must be set before the loop below: finishing a recorder can emit its last chunk, and
  // registerChunk() reads the flag at that moment.
  m_deferringFinalChunkNotifications = deferMerge;
  for (auto& [track, recorder] : m_recorders) {
    try {
      if (deferMerge)
        (void)recorder->finishDeferringMerge();
      else if (m_dependencies.finishRecorder)
        m_dependencies.finishRecorder(*recorder);
      else
        (void)recorder->finish();
    } catch (...) {
      // Caught per recorder, so that one failing does not leave the rest unfinished.
      const std::exception_ptr error = std::current_exception();
      noteFailure(localized("%@录音收尾失败：%@", label(track), failureText(error)), error,
                  false);
    }
  }
  // Kept because the recorders are about to be destroyed and recordedMs() must still answer.
  // Tracks run side by side, so the longest counts, not the sum: 61000 and 60500 ms give 61000.
  m_finalRecordedMs = 0;
  for (const auto& [track, recorder] : m_recorders)
    m_finalRecordedMs = std::max(m_finalRecordedMs, recorder->recordedMs());
  m_recorders.clear();
  m_stabilizers.clear();

  // The last chunks' rows are queued by now; a row that could not be stored is reported and
  // its file kept for recovery rather than left unseen.
  for (const auto& failed : m_rowWriter->drain()) {
    // drain() waits with m_mutex held while the writer may still run onChunkRegistered, so that
    // callback must not call into the hub: it would deadlock.
    m_unregisteredChunks.push_back(failed.chunk);
    m_errors.append(localized("%@有一段录音未能登记（文件已保留，可恢复）：%@：%@",
                              label(failed.chunk.track), failed.chunk.relativePath,
                              storeFailureText(failed.error, m_dependencies.rootDirectory)));
  }
  return m_errors;
}

std::int64_t RecorderHub::recordedMs() const {
  std::lock_guard lock(m_mutex);
  std::int64_t longest = m_finalRecordedMs;
  for (const auto& [track, recorder] : m_recorders)
    longest = std::max(longest, recorder->recordedMs());
  return longest;
}

bool RecorderHub::encounteredStorageFull() const {
  std::lock_guard lock(m_mutex);
  return m_encounteredStorageFull;
}

std::vector<ChunkFile> RecorderHub::unregisteredChunks() const {
  std::lock_guard lock(m_mutex);
  return m_unregisteredChunks;
}

} // namespace tov
