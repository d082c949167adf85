#pragma once

// Inside TovAudio only: how the module makes, inspects and replaces its files.

#include <QString>

namespace tov::PrivateFiles {

// Creates `root` (mode 0700 for any part made here) and every folder of `relative` below
// it, each mode 0700. A part below `root` that exists must be a real folder, not a link:
// AudioFileError::invalidFileName. Other failures are AudioFileError from errno.
void makeDirectories(const QString& root, const QString& relative);
// The same for an absolute folder whose parent already exists.
void makeDirectory(const QString& path);

// Creates or truncates a file with mode 0600 for reading and writing, never through a link;
// returns its descriptor. Throws AudioFileError.
[[nodiscard]] int createFile(const QString& path);

// What stands at a path, without following a link.
enum class Entry { missing, file, directory, other };
// Throws AudioFileError for any failure other than a missing path.
[[nodiscard]] Entry entryAt(const QString& path);

// Flushes a file's data (or a folder's entries) to the disk. Throws AudioFileError.
void syncPath(const QString& path);
void syncDescriptor(int fd, const QString& path);

// rename(2): replaces `to` atomically. Throws AudioFileError from errno.
void rename(const QString& from, const QString& to);
// The same, but failing with EEXIST when `to` exists.
void renameWithoutReplacing(const QString& from, const QString& to);
// unlink(2) of a file; a missing file is no error. Throws AudioFileError.
void removeFile(const QString& path);

} // namespace tov::PrivateFiles
