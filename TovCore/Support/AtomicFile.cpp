#include "TovCore/Support/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tov {
namespace {

[[noreturn]] void throwAtomicWriteError(int code, const QString& path) {
  throw std::system_error(code != 0 ? code : EIO, std::generic_category(), path.toStdString());
}

// Removes the temporary file and closes it unless it was renamed into place.
struct PendingReplacement {
  QByteArray path;
  int descriptor = -1;
  ~PendingReplacement() {
    if (descriptor >= 0)
      ::close(descriptor);
    if (!path.isEmpty())
      ::unlink(path.constData());
  }
};

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo target(path);
  const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
  // A short hidden name, so that a long file name cannot make it too long and a note tool
  // that watches the folder passes it over.
  const QString folder = target.absolutePath() + QLatin1Char('/');

  struct stat existing {};
  const bool replacing = ::lstat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
  PendingReplacement pending;
  for (int attempt = 0; pending.descriptor < 0; ++attempt) {
    const QByteArray candidate = QFile::encodeName(
        folder + QStringLiteral(".write-%1.tmp")
                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    // Readable by nobody else until it has the old file's permissions.
    const int descriptor = ::open(candidate.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  replacing ? 0600 : 0666);
    if (descriptor >= 0) {
      pending.path = candidate;
      pending.descriptor = descriptor;
    } else if (errno != EEXIST || attempt == 16) {
      throwAtomicWriteError(errno, path);
    }
  }
  if (replacing && ::fchmod(pending.descriptor, existing.st_mode & 07777) != 0)
    throwAtomicWriteError(errno, path);

  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(pending.descriptor, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      throwAtomicWriteError(count < 0 ? errno : ENOSPC, path);
    done += count;
  }
  // Some file systems report a full disk only here (delayed allocation, network mounts).
  if (::fsync(pending.descriptor) != 0)
    throwAtomicWriteError(errno, path);
  struct stat written {};
  if (::fstat(pending.descriptor, &written) != 0)
    throwAtomicWriteError(errno, path);
  if (written.st_size != bytes.size())
    throwAtomicWriteError(EIO, path);
  const int descriptor = pending.descriptor;
  pending.descriptor = -1;
  if (::close(descriptor) != 0 && errno != EINTR)
    throwAtomicWriteError(errno, path);
  if (::rename(pending.path.constData(), targetName.constData()) != 0)
    throwAtomicWriteError(errno, path);
  pending.path.clear();
}

} // namespace tov
