#pragma once

#include <QDateTime>
#include <QString>

namespace tov {

class AppDatabase;

// After an unclean exit, once the recordings that were running are marked interrupted: the
// chunk files of interrupted meetings that have no row (the chunk a killed recorder had
// open, or one whose row could not be stored) are sealed at the frames that reached the
// disk and registered for transcription, each following the chunk before it on its track.
// Files that hold no frame, or that are damaged or outside the meeting's folder, are left
// alone and logged. Returns how many chunks it registered; throws the store's errors.
// Any thread; blocks on the store and the files.
int registerLeftoverChunks(const AppDatabase& database, const QString& rootDirectory,
                           const QDateTime& now);

} // namespace tov
