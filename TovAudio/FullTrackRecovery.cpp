/*
 * Turns the segments of an interrupted recording back into one full track. Partial segments that
 * can be read are renamed to sealed ones, sealed ones are re-encoded in name order into a
 * temporary file, and that file replaces the full track once its frame count matches. Segments are
 * deleted only after the rename, so an error before it leaves them available for another attempt.
 * The path of the full track determines where its segments lie, and folder checks come before any
 * listing or removal.
 */
#include "TovAudio/FullTrackRecovery.h"

#include "TovAudio/AACFile.h"
#include "TovAudio/AacCafReader.h"
#include "TovAudio/AudioFileError.h"
#include "TovAudio/AudioFileWriter.h"
#include "TovAudio/AudioLog.h"
#include "TovAudio/PcmBuffer.h"
#include "TovAudio/PrivateFiles.h"
#include "TovAudio/TrackRecorderError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace tov::FullTrackRecovery {

namespace {

using PrivateFiles::Entry;

// Such names also end in ".caf", so sealedSegments() has to exclude them explicitly.
const QString partialSuffix = QStringLiteral(".partial.caf");

QString parentOf(const QString& path) {
  return QFileInfo(path).absolutePath();
}

// Names in a folder, hidden ones included, sorted; links are listed, never followed.
QStringList namesIn(const QString& folder) {
  // Hidden and System make the list include dot files, broken links and special files, which the
  // emptiness test before rmdir and the recursive removal depend on.
  QStringList names = QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  // This order is also the order of the audio in the merge. It compares characters, so "10.caf"
  // comes before "2.caf"; numbered names need leading zeros.
  std::sort(names.begin(), names.end());
  return names;
}

// A missing path is refused as well, not only links and folders.
void requireRegularFile(const QString& path) {
  if (PrivateFiles::entryAt(path) != Entry::file)
    throw AudioFileError(AudioFileError::Kind::invalidFileName, path);
}

// The segment root and the segment folder of a full track, both checked.
QString checkedSegmentFolder(const QString& fullTrack) {
  const QString folder = segmentFolder(fullTrack);
  requireDirectoryIfPresent(parentOf(folder));
  requireDirectoryIfPresent(folder);
  return folder;
}

// Works depth first, because rmdir accepts only an empty folder. The first failure throws and
// leaves the rest in place.
void removeTree(const QString& path) {
  if (PrivateFiles::entryAt(path) == Entry::directory) {
    for (const QString& name : namesIn(path))
      removeTree(path + QLatin1Char('/') + name);
    if (::rmdir(QFile::encodeName(path).constData()) != 0)
      throw AudioFileError::fromErrno(errno, path);
    return;
  }
  PrivateFiles::removeFile(path);
}

// Called from catch blocks that rethrow: an AudioFileError escaping from here would replace the
// one that ended the merge.
void removeQuietly(const QString& path) {
  try {
    PrivateFiles::removeFile(path);
  } catch (const AudioFileError& error) {
    qCWarning(audioLog) << "a merge temporary stays:" << error.description();
  }
}

} // namespace

QString segmentRootName() {
  return QStringLiteral(".full-track-segments");
}

// Only the last suffix is dropped: "/m/mic.caf" gives "/m/.full-track-segments/mic".
QString segmentFolder(const QString& fullTrack) {
  const QFileInfo info(fullTrack);
  return info.absolutePath() + QLatin1Char('/') + segmentRootName() + QLatin1Char('/') +
         info.completeBaseName();
}

void requireDirectoryIfPresent(const QString& folder) {
  switch (PrivateFiles::entryAt(folder)) {
  case Entry::missing:
  case Entry::directory:
    return;
  case Entry::file:
  case Entry::other:
    throw AudioFileError(AudioFileError::Kind::invalidFileName, folder);
  }
}

QStringList sealedSegments(const QString& fullTrack) {
  const QString folder = checkedSegmentFolder(fullTrack);
  if (PrivateFiles::entryAt(folder) == Entry::missing)
    return {};
  QStringList segments;
  for (const QString& name : namesIn(folder)) {
    if (name.endsWith(QStringLiteral(".caf")) && !name.contains(QStringLiteral(".partial.")))
      segments.append(folder + QLatin1Char('/') + name);
  }
  // One entry that is not a regular file rejects the whole list, so a merge cannot silently skip
  // part of the track.
  for (const QString& segment : segments)
    requireRegularFile(segment);
  return segments;
}

// The segments are found through fullTrack, while folder is what gets checked and finally removed,
// so both arguments must refer to the same segment folder.
MergeOutcome mergeSegments(const QString& folder, const QString& fullTrack) {
  requireDirectoryIfPresent(parentOf(folder));
  requireDirectoryIfPresent(folder);
  if (PrivateFiles::entryAt(folder) == Entry::missing)
    return {};
  const QStringList segments = sealedSegments(fullTrack);
  if (segments.isEmpty())
    return {};
  // A full track that reads back wins: nothing is merged and the segments stay on disk.
  if (PrivateFiles::entryAt(fullTrack) != Entry::missing) {
    requireRegularFile(fullTrack);
    try {
      (void)readableFrameCount(fullTrack);
      return {};
    } catch (const AudioFileError&) {
      // A broken full track: the merge replaces it.
    }
  }
  // The first segment sets the format for the whole merge; each later one has to match it.
  const AudioFormat format = AacCafReader(segments.front()).processingFormat();
  const QFileInfo destination(fullTrack);
  // Being in the destination's folder keeps the final rename within one file system.
  // segmentFiles() recognises leftovers by the leading dot, the track's file name and ".tmp.caf",
  // so both places must change together.
  const QString temporary =
      destination.absolutePath() + QStringLiteral("/.") + destination.fileName() +
      QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
      QStringLiteral(".tmp.caf");

  std::unique_ptr<AudioFileWriter> writer;
  // Creating the writer may fail after the file already exists, hence the clean-up here too.
  try {
    writer = makeAACFile(temporary, format);
  } catch (...) {
    removeQuietly(temporary);
    throw;
  }
  try {
    std::int64_t total = 0;
    for (const QString& segment : segments) {
      AacCafReader reader(segment);
      if (reader.length() <= 0 || reader.processingFormat() != format)
        throw TrackRecorderError::converterUnavailable();
      PcmBuffer buffer;
      try {
        buffer = PcmBuffer(format, 8192);
      } catch (const std::bad_alloc&) {
        throw TrackRecorderError::converterUnavailable();
      }
      std::int64_t frames = 0;
      // With full reads, a segment of 20000 frames takes three rounds: 8192, 8192 and 3616.
      while (frames < reader.length()) {
        const auto read = reader.read(buffer);
        // A read without frames before the stated length means a damaged segment; carrying on
        // would loop forever.
        if (read <= 0)
          throw AudioFileError(AudioFileError::Kind::corrupt, segment);
        writer->write(buffer);
        frames += read;
      }
      if (frames != reader.length())
        throw AudioFileError(AudioFileError::Kind::corrupt, segment);
      total += frames;
    }
    // The file has to be finished before it can be read back. Comparing with the frames written
    // catches a loss in encoding while the segments still exist.
    writer->close();
    if (readableFrameCount(temporary) != total)
      throw AudioFileError(AudioFileError::Kind::corrupt, temporary);
    PrivateFiles::rename(temporary, fullTrack);
    // Syncing the folder makes the rename itself durable before the segments, the only other copy,
    // are deleted.
    PrivateFiles::syncPath(destination.absolutePath());
  } catch (...) {
    // The writer lets go of the temporary before it is removed.
    writer.reset();
    removeQuietly(temporary);
    throw;
  }

  // The full track is complete and in place: what follows is tidying up, and a failure
  // there must not turn the finished merge into a reported failure.
  MergeOutcome outcome{true, {}};
  for (const QString& segment : segments) {
    try {
      PrivateFiles::removeFile(segment);
    } catch (const AudioFileError& error) {
      outcome.warnings.append(error.description());
    }
  }
  // Partial segments that could not be read keep the folder from being empty, and so keep it in
  // place.
  if (namesIn(folder).isEmpty() && ::rmdir(QFile::encodeName(folder).constData()) != 0)
    outcome.warnings.append(AudioFileError::fromErrno(errno, folder).description());
  for (const QString& warning : outcome.warnings)
    qCWarning(audioLog) << "after merging" << fullTrack << ":" << warning;
  return outcome;
}

QStringList sealPartialSegments(const QString& folder) {
  requireDirectoryIfPresent(parentOf(folder));
  requireDirectoryIfPresent(folder);
  if (PrivateFiles::entryAt(folder) == Entry::missing)
    return {};
  QStringList unreadable;
  for (const QString& name : namesIn(folder)) {
    if (!name.endsWith(partialSuffix))
      continue;
    const QString partial = folder + QLatin1Char('/') + name;
    // Throws midway: segments sealed earlier in this loop keep their new names.
    requireRegularFile(partial);
    try {
      (void)readableFrameCount(partial);
    } catch (const AudioFileError& error) {
      qCWarning(audioLog) << "a partial segment cannot be read back and stays:"
                          << error.description();
      unreadable.append(partial);
      continue;
    }
    // "a.partial.caf" becomes "a.caf", a name that sealedSegments() accepts.
    const QString sealed = folder + QLatin1Char('/') + name.chopped(partialSuffix.size()) +
                           QStringLiteral(".caf");
    // What the killed writer left in the page cache reaches the disk before the name says
    // the segment is complete.
    PrivateFiles::syncPath(partial);
    PrivateFiles::renameWithoutReplacing(partial, sealed);
  }
  // One sync after the loop covers all its renames.
  PrivateFiles::syncPath(folder);
  return unreadable;
}

MeetingRecovery recoverMeeting(const QString& meetingFolder) {
  requireDirectoryIfPresent(meetingFolder);
  const QString root = meetingFolder + QLatin1Char('/') + segmentRootName();
  requireDirectoryIfPresent(root);
  MeetingRecovery recovery;
  if (PrivateFiles::entryAt(root) == Entry::missing)
    return recovery;
  for (const char* track : {"mic", "system"}) {
    const QString folder = root + QLatin1Char('/') + QLatin1String(track);
    const QString fullTrack =
        meetingFolder + QLatin1Char('/') + QLatin1String(track) + QStringLiteral(".caf");
    // Sealing comes first so that the merge picks up the segments just renamed. Unreadable ones
    // are reported but do not stop the merge of the others.
    recovery.unreadableSegments += sealPartialSegments(folder);
    const auto outcome = mergeSegments(folder, fullTrack);
    if (outcome.merged)
      recovery.mergedTracks.append(fullTrack);
    recovery.warnings += outcome.warnings;
  }
  return recovery;
}

// Lists the folder's direct entries by name without checking their type or descending into them.
QStringList segmentFiles(const QString& fullTrack) {
  const QString folder = checkedSegmentFolder(fullTrack);
  QStringList files;
  if (PrivateFiles::entryAt(folder) != Entry::missing) {
    for (const QString& name : namesIn(folder))
      files.append(folder + QLatin1Char('/') + name);
  }
  const QFileInfo destination(fullTrack);
  if (PrivateFiles::entryAt(destination.absolutePath()) != Entry::missing) {
    const QString prefix = QLatin1Char('.') + destination.fileName() + QLatin1Char('.');
    for (const QString& name : namesIn(destination.absolutePath())) {
      if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".tmp.caf")))
        files.append(destination.absolutePath() + QLatin1Char('/') + name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Removes neither the segment root nor merge temporaries beside the track; a missing folder is no
// error.
void discardSegments(const QString& fullTrack) {
  const QString folder = checkedSegmentFolder(fullTrack);
  if (PrivateFiles::entryAt(folder) != Entry::missing)
    removeTree(folder);
}

} // namespace tov::FullTrackRecovery
