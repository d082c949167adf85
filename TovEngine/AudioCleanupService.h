#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace tov {

class AppDatabase;
enum class RetentionPolicy;

// What a deletion of a meeting's audio removed: recordings whose track and segment files
// all went (each counts once) plus chunk files; and the stored relative paths of the
// recordings, then the chunks, whose files did not all go, in the store's order.
struct CleanupResult {
  std::int64_t deleted = 0;
  QStringList failed;

  friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};

// Removes meeting audio from disk and marks each removal in the store. A file is removed
// only when it is a regular file inside its own meeting's folder ("meetings/<id>", the id
// an upper-case UUID), whatever a row says: paths that climb out, links and folders are
// left alone. A file already missing counts as removed, so every operation may be repeated
// after an interruption; the files go first and the rows are marked after.
//
// No state of its own: any thread, several at once. Every operation blocks its caller on
// the file system and the store.
class AudioCleanupService {
public:
  AudioCleanupService(std::shared_ptr<AppDatabase> database, QString rootDirectory);

  // The transcribed chunk files of a meeting that is not recording and whose chunks are all
  // done (a failed or pending chunk keeps every chunk file). The number removed; store
  // errors count as nothing to do, a failed mark is left for a later run.
  [[nodiscard]] std::int64_t purgeTranscribedChunks(const QString& meetingID,
                                                    const QDateTime& now) const;
  // The same for every meeting still holding chunk files whose chunks are all done.
  [[nodiscard]] std::int64_t purgeAllTranscribedChunks(const QDateTime& now) const;
  // All audio of a meeting the cleanup policy lets go. Throws CleanupError (notFound, or
  // blocked with the first blocker) and the store's errors; a partial failure is reported
  // in the result only, and a recording with anything left stays live.
  CleanupResult deleteAudio(const QString& meetingID, const QDateTime& now) const;
  // Deletes the audio of every meeting that `policy` lets expire at `now`; the ids of the
  // meetings whose audio went completely. Errors skip the meeting; a store read error gives
  // an empty list. forever reads nothing.
  QStringList applyRetention(RetentionPolicy policy, const QDateTime& now) const;
  // How many meetings applyRetention() would attempt.
  [[nodiscard]] std::int64_t countExpired(RetentionPolicy policy, const QDateTime& now) const;
  // The folders below "meetings" of meetings deleted from the store whose folder did not go
  // with them (its removal failed): removed now. Folders of live meetings, of no stored
  // meeting (an import not yet stored) and links are left alone; a failure waits for the
  // next run. The number of folders removed.
  std::int64_t removeDeletedMeetingFolders() const;
  // Bytes of the regular audio files (.caf, .wav, .m4a, .mp3, .aac, any case) below
  // "meetings", hidden ones included and links below it not followed; 0 when the folder
  // cannot be walked, and an entry that cannot be read is left out.
  [[nodiscard]] std::int64_t totalAudioBytes() const;

private:
  std::shared_ptr<AppDatabase> m_database;
  QString m_rootDirectory;
};

} // namespace tov
