#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Values/MeetingAudio.h"
#include "TovStore/Records/RecordOperations.h"

#include <algorithm>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<MeetingAudio> readMeetingAudio(Transaction& tx, const QString& meetingID) {
  const auto meetings =
      fetchRecordsWhere<MeetingRecord>(tx, u"id = ? AND deletedAt IS NULL"_s, meetingID);
  if (meetings.isEmpty())
    return std::nullopt;
  const MeetingRecord& meeting = meetings.front();
  const auto chunks =
      fetchRecordsWhere<AudioChunkRecord>(tx, u"meetingID = ? AND deletedAt IS NULL"_s, meetingID);
  const auto recordings =
      fetchRecordsWhere<RecordingRecord>(tx, u"meetingID = ? AND deletedAt IS NULL"_s, meetingID);

  MeetingAudio audio{.meetingID = meetingID};
  for (const RecordingRecord& recording : recordings) {
    if (!recording.purgedAt)
      audio.liveRecordings.append(recording);
    audio.recordedMs = std::max(audio.recordedMs, recording.durationMs.value_or(0));
  }
  // A chunk whose file is gone counts as done, whatever its transcription status.
  bool allChunksDone = true;
  for (const AudioChunkRecord& chunk : chunks) {
    audio.recordedMs = std::max(audio.recordedMs, chunk.endMs);
    if (chunk.audioDeletedAt)
      continue;
    audio.undeletedChunks.append(chunk);
    if (chunk.status != ChunkStatus::done)
      allChunksDone = false;
  }
  Statement currentNotes = tx.query(
      u"SELECT COUNT(*) FROM noteVersion WHERE meetingID = ? AND isCurrent = 1 AND deletedAt IS NULL"_s,
      meetingID);
  const bool hasCurrentNote = currentNotes.step() && currentNotes.int64(0) > 0;

  audio.facts = MeetingAudioFacts{
      .isRecording = meeting.status == MeetingStatus::recording ||
                     meeting.status == MeetingStatus::finishing,
      .allChunksDone = allChunksDone,
      .hasCurrentNote = hasCurrentNote,
      .hasLiveRecording = !audio.liveRecordings.isEmpty(),
      .startedAt = meeting.startedAt,
      .endedAt = meeting.endedAt};
  return audio;
}

// The audio of the live meetings among those `meetingIDs` selects, in its order.
QList<MeetingAudio> readMeetingsAudio(Transaction& tx, const QString& meetingIDs) {
  QStringList ids;
  Statement select = tx.query(meetingIDs);
  while (select.step())
    ids << select.text(0);
  QList<MeetingAudio> meetings;
  for (const QString& meetingID : ids)
    if (auto audio = readMeetingAudio(tx, meetingID))
      meetings.append(std::move(*audio));
  return meetings;
}

// Ids as one JSON array, read back with json_each(?): any number of them binds to one
// parameter.
QString idArray(const QStringList& ids) {
  json::Json array = json::Json::array();
  for (const QString& id : ids)
    array.push_back(id.toStdString());
  return json::recordQString(array);
}

// Sets `column` and updatedAt to `now` on the rows of `table` with the given ids.
void markRows(const AppDatabase& database, QLatin1StringView table, QLatin1StringView column,
              const QStringList& ids, const QDateTime& now) {
  if (ids.isEmpty())
    return;
  const QString sql = u"UPDATE "_s + table + u" SET "_s + column +
                      u" = ?, updatedAt = ? WHERE id IN (SELECT value FROM json_each(?))"_s;
  database.write([&](Transaction& tx) { tx.execute(sql, now, now, idArray(ids)); });
}

} // namespace

// What audio a live meeting still holds, and the facts its retention is judged by;
// nothing for a missing or deleted meeting. One read.
std::optional<MeetingAudio> AppDatabase::fetchMeetingAudio(const QString& meetingID) const {
  return read([&](Transaction& tx) { return readMeetingAudio(tx, meetingID); });
}

// The audio of every live meeting with an unpurged recording or an undeleted chunk
// file, the earliest started first, all read in one transaction.
QList<MeetingAudio> AppDatabase::fetchMeetingsHoldingAudio() const {
  return read([](Transaction& tx) {
    return readMeetingsAudio(
        tx, u"SELECT m.id FROM meeting m WHERE m.deletedAt IS NULL AND (\n"
            "  EXISTS (SELECT 1 FROM recording r WHERE r.meetingID = m.id AND r.deletedAt IS NULL "
            "AND r.purgedAt IS NULL)\n"
            "  OR EXISTS (SELECT 1 FROM audioChunk c WHERE c.meetingID = m.id AND c.deletedAt IS "
            "NULL AND c.audioDeletedAt IS NULL))\n"
            "ORDER BY m.startedAt"_s);
  });
}

// Found from the chunk rows, not meeting by meeting: the purge after each start asks for
// these, and most meetings keep their recordings long after their chunk files are gone.
QList<MeetingAudio> AppDatabase::fetchMeetingsHoldingChunkFiles() const {
  return read([](Transaction& tx) {
    return readMeetingsAudio(
        tx, u"SELECT m.id FROM meeting m WHERE m.deletedAt IS NULL AND m.id IN (\n"
            "  SELECT meetingID FROM audioChunk WHERE deletedAt IS NULL AND audioDeletedAt IS NULL)\n"
            "ORDER BY m.startedAt"_s);
  });
}

// Whether a live recording row of the meeting has its file purged; the meeting row
// itself is not consulted.
bool AppDatabase::hasPurgedRecording(const QString& meetingID) const {
  return read([&](Transaction& tx) {
    Statement count = tx.query(u"SELECT COUNT(*) FROM recording WHERE meetingID = ? AND "
                               "deletedAt IS NULL AND purgedAt IS NOT NULL"_s,
                               meetingID);
    return count.step() && count.int64(0) > 0;
  });
}

// One read for the whole list: the clean-up at each start asks this of every meeting folder.
QStringList AppDatabase::fetchDeletedMeetingIDs(const QStringList& meetingIDs) const {
  if (meetingIDs.isEmpty())
    return {};
  return read([&](Transaction& tx) {
    return tx.queryTexts(u"SELECT id FROM meeting WHERE deletedAt IS NOT NULL AND id IN "
                         "(SELECT value FROM json_each(?)) ORDER BY id"_s,
                         idArray(meetingIDs));
  });
}

// The meetings a chunk file without a row can still be registered for.
QStringList AppDatabase::fetchStoppedMeetingIDsHoldingRecordings() const {
  return read([](Transaction& tx) {
    return tx.queryTexts(
        u"SELECT m.id FROM meeting m WHERE m.deletedAt IS NULL AND m.status != ? AND EXISTS "
        "(SELECT 1 FROM recording r WHERE r.meetingID = m.id AND r.deletedAt IS NULL AND "
        "r.purgedAt IS NULL)\nORDER BY m.startedAt DESC"_s,
        toStored(MeetingStatus::recording));
  });
}

// Records that these chunk files were deleted (again, with the new time, for rows already
// marked). Unknown ids are skipped; an empty list writes nothing.
void AppDatabase::markChunkAudioDeleted(const QStringList& chunkIDs, const QDateTime& now) const {
  markRows(*this, "audioChunk"_L1, "audioDeletedAt"_L1, chunkIDs, now);
}

// The same for full-track recording files.
void AppDatabase::markRecordingsPurged(const QStringList& recordingIDs, const QDateTime& now) const {
  markRows(*this, "recording"_L1, "purgedAt"_L1, recordingIDs, now);
}

} // namespace tov
