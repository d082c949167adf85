#include "TovEngine/AudioCleanupService.h"

#include "TovAudio/FullTrackRecovery.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Meeting/RetentionPolicy.h"
#include "TovEngine/CleanupError.h"
#include "TovEngine/EngineLog.h"
#include "TovEngine/MeetingFolder.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/RecordID.h"
#include "TovStore/Values/MeetingAudio.h"

#include <QDir>

#include <array>
#include <filesystem>
#include <system_error>

namespace tov {

namespace {

// The meeting's folder, only for an id that can name one: an upper-case UUID, never a
// path step of its own.
std::optional<MeetingFolder> folderOf(const QString& rootDirectory, const QString& meetingID) {
  if (!isRecordID(meetingID))
    return std::nullopt;
  return MeetingFolder(rootDirectory, meetingID);
}

bool removeMeetingFile(const std::optional<MeetingFolder>& folder, const QString& relativePath) {
  return folder && folder->removeFile(relativePath);
}

// Removes a recording's track and every item of its segment storage, listed before the
// track goes. True only when all of them are gone.
bool removeRecordingFiles(const MeetingFolder& folder, const QString& rootDirectory,
                          const QString& relativePath) {
  QStringList segmentItems;
  try {
    segmentItems = FullTrackRecovery::segmentFiles(QDir(rootDirectory).filePath(relativePath));
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "cannot list the segments of" << relativePath << ":" << error.what();
    return false;
  }
  const QString rootPrefix = QDir::cleanPath(rootDirectory) + u'/';
  bool allRemoved = folder.removeFile(relativePath);
  for (const QString& item : segmentItems) {
    const QString path = QDir::cleanPath(item);
    // Every item is tried, even after a failure, so that as much as possible goes.
    allRemoved = path.startsWith(rootPrefix) &&
                 folder.removeFile(path.mid(rootPrefix.size())) && allRemoved;
  }
  return allRemoved;
}

bool isAudioFileName(const std::filesystem::path& path) {
  static constexpr std::array extensions{".caf", ".wav", ".m4a", ".mp3", ".aac"};
  const QString extension =
      QString::fromStdString(path.extension().string()).toLower();
  for (const char* known : extensions)
    if (extension == QLatin1StringView(known))
      return true;
  return false;
}

// Adds the sizes of the regular audio files below `folder`. A folder or entry that cannot
// be read (a meeting deleted during the walk, say) is skipped and the walk goes on, so that
// one bad entry does not hide the rest. `folder` itself is followed when it is a link;
// nothing below it is.
void addAudioBytes(const std::filesystem::path& folder, std::int64_t& total) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::error_code entryError;
    // The type is the one the listing gave, without following a link.
    const fs::file_type type = entry.symlink_status(entryError).type();
    if (entryError)
      continue;
    if (type == fs::file_type::directory) {
      addAudioBytes(entry.path(), total);
    } else if (type == fs::file_type::regular && isAudioFileName(entry.path())) {
      const std::uintmax_t size = entry.file_size(entryError);
      if (!entryError)
        total += static_cast<std::int64_t>(size);
    }
  }
}

// The meetings `list` finds (by default every one still holding audio); none when the
// store cannot be read, so that the background clean-up just tries again on its next run.
QList<MeetingAudio> meetingsHoldingAudio(
    const AppDatabase& database,
    QList<MeetingAudio> (AppDatabase::*list)() const = &AppDatabase::fetchMeetingsHoldingAudio) {
  try {
    return (database.*list)();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "cannot list meetings holding audio:" << error.what();
    return {};
  }
}

} // namespace

AudioCleanupService::AudioCleanupService(std::shared_ptr<AppDatabase> database,
                                         QString rootDirectory)
    : m_database(std::move(database)), m_rootDirectory(std::move(rootDirectory)) {
}

std::int64_t AudioCleanupService::purgeTranscribedChunks(const QString& meetingID,
                                                         const QDateTime& now) const {
  std::optional<MeetingAudio> audio;
  try {
    audio = m_database->fetchMeetingAudio(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "cannot read the audio of meeting" << meetingID << ":" << error.what();
    return 0;
  }
  if (!audio || audio->facts.isRecording || !audio->facts.allChunksDone)
    return 0;
  // A chunk still to transcribe keeps every chunk file, so that it can be transcribed.
  for (const AudioChunkRecord& chunk : audio->undeletedChunks)
    if (chunk.status != ChunkStatus::done)
      return 0;
  const std::optional<MeetingFolder> folder = folderOf(m_rootDirectory, meetingID);
  QStringList removed;
  for (const AudioChunkRecord& chunk : audio->undeletedChunks)
    if (removeMeetingFile(folder, chunk.relativePath))
      removed.append(chunk.id);
  try {
    m_database->markChunkAudioDeleted(removed, now);
  } catch (const std::exception& error) {
    // The files are gone; a later run finds them missing and marks the rows then.
    qCWarning(engineLog) << "cannot mark purged chunks of" << meetingID << ":" << error.what();
  }
  return removed.size();
}

std::int64_t AudioCleanupService::purgeAllTranscribedChunks(const QDateTime& now) const {
  const QList<MeetingAudio> meetings =
      meetingsHoldingAudio(*m_database, &AppDatabase::fetchMeetingsHoldingChunkFiles);
  std::int64_t total = 0;
  for (const MeetingAudio& audio : meetings)
    if (audio.facts.allChunksDone && !audio.undeletedChunks.isEmpty())
      total += purgeTranscribedChunks(audio.meetingID, now);
  return total;
}

std::int64_t AudioCleanupService::removeDeletedMeetingFolders() const {
  const QDir meetings(QDir(m_rootDirectory).filePath(QStringLiteral("meetings")));
  QStringList folderIDs =
      meetings.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  folderIDs.removeIf([](const QString& name) { return !isRecordID(name); });
  QStringList deletedIDs;
  try {
    deletedIDs = m_database->fetchDeletedMeetingIDs(folderIDs);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "cannot read which meetings are deleted:" << error.what();
    return 0;
  }
  std::int64_t removed = 0;
  for (const QString& meetingID : deletedIDs) {
    if (QDir(meetings.filePath(meetingID)).removeRecursively()) {
      qCInfo(engineLog) << "removed the folder of the deleted meeting" << meetingID;
      ++removed;
    } else {
      qCWarning(engineLog) << "cannot remove the folder of the deleted meeting" << meetingID;
    }
  }
  return removed;
}

CleanupResult AudioCleanupService::deleteAudio(const QString& meetingID,
                                               const QDateTime& now) const {
  const std::optional<MeetingAudio> audio = m_database->fetchMeetingAudio(meetingID);
  if (!audio)
    throw CleanupError::notFound();
  if (const std::optional<CleanupBlocker> blocker = CleanupPolicy::blocker(audio->facts))
    throw CleanupError::blocked(*blocker);

  const std::optional<MeetingFolder> folder = folderOf(m_rootDirectory, meetingID);
  QStringList purgedRecordings;
  QStringList removedChunks;
  CleanupResult result;
  for (const RecordingRecord& recording : audio->liveRecordings) {
    const bool removed = folder && folder->contains(recording.relativePath) &&
                         removeRecordingFiles(*folder, m_rootDirectory, recording.relativePath);
    if (removed)
      purgedRecordings.append(recording.id);
    else
      result.failed.append(recording.relativePath);
  }
  for (const AudioChunkRecord& chunk : audio->undeletedChunks) {
    if (removeMeetingFile(folder, chunk.relativePath))
      removedChunks.append(chunk.id);
    else
      result.failed.append(chunk.relativePath);
  }
  m_database->markRecordingsPurged(purgedRecordings, now);
  m_database->markChunkAudioDeleted(removedChunks, now);
  result.deleted = purgedRecordings.size() + removedChunks.size();
  return result;
}

QStringList AudioCleanupService::applyRetention(RetentionPolicy policy,
                                                const QDateTime& now) const {
  if (policy == RetentionPolicy::forever)
    return {};
  const QList<MeetingAudio> meetings = meetingsHoldingAudio(*m_database);
  QStringList completed;
  for (const MeetingAudio& audio : meetings) {
    if (!CleanupPolicy::isExpired(audio.facts, policy, now))
      continue;
    try {
      if (deleteAudio(audio.meetingID, now).failed.isEmpty())
        completed.append(audio.meetingID);
    } catch (const std::exception& error) {
      qCWarning(engineLog) << "retention skipped meeting" << audio.meetingID << ":" << error.what();
    }
  }
  return completed;
}

std::int64_t AudioCleanupService::countExpired(RetentionPolicy policy, const QDateTime& now) const {
  if (policy == RetentionPolicy::forever)
    return 0;
  const QList<MeetingAudio> meetings = meetingsHoldingAudio(*m_database);
  std::int64_t count = 0;
  for (const MeetingAudio& audio : meetings)
    if (CleanupPolicy::isExpired(audio.facts, policy, now))
      ++count;
  return count;
}

std::int64_t AudioCleanupService::totalAudioBytes() const {
  std::int64_t total = 0;
  addAudioBytes(std::filesystem::path(
                    QDir(m_rootDirectory).filePath(QStringLiteral("meetings")).toStdString()),
                total);
  return total;
}

} // namespace tov
