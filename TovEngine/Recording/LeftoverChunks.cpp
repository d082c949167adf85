#include "TovEngine/Recording/LeftoverChunks.h"

#include "TovAudio/AudioFileError.h"
#include "TovAudio/LeftoverChunk.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Values/MeetingSnapshot.h"

#include <QDir>
#include <QSet>

#include <cmath>
#include <map>

namespace tov {

namespace {

int registerMeetingLeftovers(const AppDatabase& database, const QString& rootDirectory,
                             const QString& meetingID, const QDateTime& now) {
  const std::optional<MeetingSnapshot> snapshot = database.fetchMeetingSnapshot(meetingID);
  const std::optional<MeetingAudio> audio = database.fetchMeetingAudio(meetingID);
  if (!snapshot || !audio)
    return 0;
  const MeetingFolder folder(rootDirectory, meetingID);
  const QString chunkFolder = folder.relativePath() + QStringLiteral("/chunks");
  const QStringList names = QDir(QDir(rootDirectory).filePath(chunkFolder))
                                .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
  if (names.isEmpty())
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
      sealed = sealLeftoverChunk(folder.locateFile(relativePath));
    } catch (const Error& error) {
      qCWarning(engineLog) << "leftover chunk" << relativePath << "not registered:"
                           << error.description();
      continue;
    }
    if (sealed.frames <= 0)
      continue;
    auto& trackEnds = ends[parts->track];
    const auto before = trackEnds.lower_bound(parts->index);
    const std::int64_t startMs = before == trackEnds.begin() ? 0 : std::prev(before)->second;
    const std::int64_t endMs =
        startMs + std::llround(static_cast<double>(sealed.frames) * 1000.0 / sealed.sampleRateHz);
    (void)database.createAudioChunk(meetingID, recording->id, parts->track, parts->index,
                                    startMs, endMs, relativePath, now);
    trackEnds[parts->index] = endMs;
    qCInfo(engineLog) << "registered the leftover chunk" << relativePath << "from" << startMs
                      << "to" << endMs << "ms";
    ++count;
  }
  return count;
}

} // namespace

int registerLeftoverChunks(const AppDatabase& database, const QString& rootDirectory,
                           const QDateTime& now) {
  int count = 0;
  for (const MeetingRecord& meeting : database.fetchMeetings()) {
    if (meeting.status == MeetingStatus::interrupted && !meeting.deletedAt)
      count += registerMeetingLeftovers(database, rootDirectory, meeting.id, now);
  }
  return count;
}

} // namespace tov
