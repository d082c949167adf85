/*
 * Makes folders with mode 0700 and files with mode 0600, tells what stands at a path, flushes to
 * disk, renames and removes, throwing AudioFileError on failure. makeOne() is the step both folder
 * functions share; it relies on entryAt() to judge what is already there. No state is kept between
 * calls. Where a descriptor must be closed after a failure, errno is copied first, because close()
 * may overwrite it.
 */
#include "TovAudio/PrivateFiles.h"

#include "TovAudio/AudioFileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tov::PrivateFiles {

namespace {

QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

// mkdir with 0700; an existing entry must be a real folder.
void makeOne(const QString& path) {
  if (::mkdir(native(path).constData(), 0700) == 0)
    return;
  const int error = errno;
  if (error != EEXIST)
    throw AudioFileError::fromErrno(error, path);
  // mkdir also reports EEXIST for a link or a plain file. entryAt() does not follow links, so a
  // link to a folder is refused too. A folder that already exists keeps its mode.
  if (entryAt(path) != Entry::directory)
    throw AudioFileError(AudioFileError::Kind::invalidFileName, path);
}

} // namespace

void makeDirectory(const QString& path) {
  makeOne(path);
}

void makeDirectories(const QString& root, const QString& relative) {
  if (entryAt(root) == Entry::missing) {
    // Folders above the data root are the user's; only the root itself is made private.
    const QFileInfo info(root);
    // mkpath returns only true or false, so EACCES stands for whatever the cause was.
    if (!QDir().mkpath(info.absolutePath()))
      throw AudioFileError(AudioFileError::Kind::systemError, info.absolutePath(), EACCES);
    makeOne(root);
  }
  QString path = root;
  // mkdir makes one level at a time, so parts are made from the top down: "a//b" under /r makes
  // /r/a, then /r/a/b. Folders made before a refused part stay.
  for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..") || part == QLatin1String("."))
      throw AudioFileError(AudioFileError::Kind::invalidFileName, root + QLatin1Char('/') + relative);
    path += QLatin1Char('/') + part;
    makeOne(path);
  }
}

int createFile(const QString& path) {
  const int fd = ::open(native(path).constData(),
                        O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
    if (error == ELOOP)
      throw AudioFileError(AudioFileError::Kind::invalidFileName, path);
    throw AudioFileError::fromErrno(error, path);
  }
  // An older file kept its mode through O_TRUNC.
  if (::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    throw AudioFileError::fromErrno(error, path);
  }
  return fd;
}

Entry entryAt(const QString& path) {
  struct stat info {};
  if (::lstat(native(path).constData(), &info) != 0) {
    const int error = errno;
    // ENOTDIR means a parent in the path is not a folder, so nothing can stand below it.
    if (error == ENOENT || error == ENOTDIR)
      return Entry::missing;
    throw AudioFileError::fromErrno(error, path);
  }
  if (S_ISREG(info.st_mode))
    return Entry::file;
  if (S_ISDIR(info.st_mode))
    return Entry::directory;
  return Entry::other;
}

void syncDescriptor(int fd, const QString& path) {
  if (::fsync(fd) != 0)
    throw AudioFileError::fromErrno(errno, path);
}

void syncPath(const QString& path) {
  // A read-only descriptor is enough for fsync, and a folder cannot be opened for writing.
  const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw AudioFileError::fromErrno(errno, path);
  const int status = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself is still atomic there.
  if (status != 0 && error != EINVAL)
    throw AudioFileError::fromErrno(error, path);
}

void rename(const QString& from, const QString& to) {
  if (::rename(native(from).constData(), native(to).constData()) != 0)
    throw AudioFileError::fromErrno(errno, to);
}

void renameWithoutReplacing(const QString& from, const QString& to) {
  if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(),
                  RENAME_NOREPLACE) == 0)
    return;
  // errno is EEXIST here when the target exists, and that is reported like other failures; only
  // EINVAL leads to the fallback.
  if (errno != EINVAL)
    throw AudioFileError::fromErrno(errno, to);
  // A file system without the flag: check, then rename (the caller is the folder's only
  // writer).
  if (entryAt(to) != Entry::missing)
    throw AudioFileError::fromErrno(EEXIST, to);
  rename(from, to);
}

void removeFile(const QString& path) {
  if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
    throw AudioFileError::fromErrno(errno, path);
}

} // namespace tov::PrivateFiles
