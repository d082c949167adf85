#pragma once

#include <QDateTime>
#include <QString>

namespace tov {

class AppDatabase;

// At start-up, once the recordings that were running are marked interrupted: the chunk
// files of stopped meetings that have no row (the chunk a killed recorder had open, or one
// whose row could not be stored when the recording stopped) are sealed at the frames that
// reached the disk and registered for transcription, each following the chunk before it on
// its track. Only a track whose recording file is kept takes one; other files stay as they
// are. A file that holds no frame is removed; one that is damaged, outside the meeting's
// folder or whose row cannot be written is left alone and logged, and the others are
// registered all the same. Returns how many chunks it registered; never throws.
// Any thread; blocks on the store and the files.
int registerLeftoverChunks(const AppDatabase& database, const QString& rootDirectory,
                           const QDateTime& now);
// The same for the one stopped meeting `meetingID`, while the application runs (a stop
// whose chunk rows the store refused, tried again once it takes writes). Throws what the
// store's reads throw; a chunk it cannot register is logged and left.
int registerLeftoverChunksOf(const AppDatabase& database, const QString& rootDirectory,
                             const QString& meetingID, const QDateTime& now);

} // namespace tov
