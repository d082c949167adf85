#include "TovEngine/Recording/LeftoverChunks.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFormat.h"
#include "TovAudio/LeftoverChunk.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <map>

namespace tov {

namespace {

// A leftover that holds no frame (a kill just after the file was made, or after its
// header): nothing to transcribe, and nothing to look at again at the next start.
void removeEmptyLeftover(const QString& path, const QString& relativePath) {
  if (QFile::remove(path))
    qCInfo(engineLog) << "removed the leftover chunk" << relativePath << ", which holds no audio";
  else
    qCWarning(engineLog) << "cannot remove the empty leftover chunk" << relativePath;
}

int registerMeetingLeftovers(const AppDatabase& database, const QString& rootDirectory,
                             const QString& meetingID, const QDateTime& now) {
  const MeetingFolder folder(rootDirectory, meetingID);
  const QString chunkFolder = folder.relativePath() + QStringLiteral("/chunks");
  // Most meetings hold no chunk file: their rows are not read at all.
  const QStringList names = QDir(QDir(rootDirectory).filePath(chunkFolder))
                                .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
  if (names.isEmpty())
    return 0;
  const std::optional<MeetingSnapshot> snapshot = database.fetchMeetingSnapshot(meetingID);
  const std::optional<MeetingAudio> audio = database.fetchMeetingAudio(meetingID);
  if (!snapshot || !audio)
    return 0;

  QSet<QString> registered;
  // Per track: index to end of every chunk with a row, leftovers added as they are registered.
  std::map<Track, std::map<std::int64_t, std::int64_t>> ends;
  for (const QList<AudioChunkRecord>* rows : {&snapshot->chunks, &audio->undeletedChunks})
    for (const AudioChunkRecord& chunk : *rows) {
      registered.insert(chunk.relativePath);
      ends[chunk.track][chunk.index] = chunk.endMs;
    }

  // Names sort by track, then index (four digits and more, zero-padded).
  int count = 0;
  for (const QString& name : names) {
    const QString relativePath = chunkFolder + QLatin1Char('/') + name;
    const auto parts = parseChunkFileName(name);
    if (!parts || registered.contains(relativePath))
      continue;
    const auto recording =
        std::find_if(audio->liveRecordings.begin(), audio->liveRecordings.end(),
                     [&](const RecordingRecord& r) { return r.track == parts->track; });
    if (recording == audio->liveRecordings.end())
      continue;
    SealedChunk sealed;
    try {
      const QString path = folder.locateFile(relativePath);
      if (QFileInfo(path).size() == 0) {
        removeEmptyLeftover(path, relativePath);
        continue;
      }
      sealed = sealLeftoverChunk(path);
      if (sealed.frames <= 0) {
        removeEmptyLeftover(path, relativePath);
        continue;
      }
    } catch (const Error& error) {
      qCWarning(engineLog) << "leftover chunk" << relativePath << "not registered:"
                           << error.description();
      continue;
    }
    auto& trackEnds = ends[parts->track];
    const auto before = trackEnds.lower_bound(parts->index);
    // Where its audio is by the recorder's note, after a gap too; else after the chunk before.
    const std::int64_t startMs =
        sealed.startFrame             ? framesToMs(*sealed.startFrame, sealed.sampleRateHz)
        : before == trackEnds.begin() ? 0
                                      : std::prev(before)->second;
    const std::int64_t endMs = startMs + framesToMs(sealed.frames, sealed.sampleRateHz);
    try {
      (void)database.createAudioChunk(meetingID, recording->id, parts->track, parts->index,
                                      startMs, endMs, relativePath, now);
    } catch (const std::exception& error) {
      // The file stays for a later start; the others are registered all the same.
      qCWarning(engineLog) << "leftover chunk" << relativePath << "not registered:" << error.what();
      continue;
    }
    trackEnds[parts->index] = endMs;
    qCInfo(engineLog) << "registered the leftover chunk" << relativePath << "from" << startMs
                      << "to" << endMs << "ms";
    ++count;
  }
  return count;
}

} // namespace

int registerLeftoverChunksOf(const AppDatabase& database, const QString& rootDirectory,
                             const QString& meetingID, const QDateTime& now) {
  return registerMeetingLeftovers(database, rootDirectory, meetingID, now);
}

int registerLeftoverChunks(const AppDatabase& database, const QString& rootDirectory,
                           const QDateTime& now) {
  // A recording still running has its chunks' rows written as it goes, and a chunk file
  // is registered only beside its track's recording: every other meeting keeping one may
  // hold a chunk whose row could not be stored (a kill, a failed write).
  QStringList meetingIDs;
  try {
    meetingIDs = database.fetchStoppedMeetingIDsHoldingRecordings();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "leftover chunks not looked for:" << error.what();
    return 0;
  }
  int count = 0;
  for (const QString& meetingID : meetingIDs) {
    try {
      count += registerMeetingLeftovers(database, rootDirectory, meetingID, now);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "leftover chunks of meeting" << meetingID
                           << "not registered:" << error.what();
    }
  }
  return count;
}

} // namespace tov
