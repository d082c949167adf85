#include "TovCore/Support/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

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

void writeAll(int descriptor, const char* data, qint64 size, const QString& path) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t count = ::write(descriptor, data + done, static_cast<size_t>(size - done));
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      throwAtomicWriteError(count < 0 ? errno : ENOSPC, path);
    done += count;
  }
}

// Replaces the file at `path` with what `fill` writes to the descriptor it is given; `fill`
// returns how many bytes it wrote.
void replaceAtomically(const QString& path, const std::function<qint64(int descriptor)>& fill) {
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

  const qint64 size = fill(pending.descriptor);
  // Some file systems report a full disk only here (delayed allocation, network mounts).
  if (::fsync(pending.descriptor) != 0)
    throwAtomicWriteError(errno, path);
  struct stat written {};
  if (::fstat(pending.descriptor, &written) != 0)
    throwAtomicWriteError(errno, path);
  if (written.st_size != size)
    throwAtomicWriteError(EIO, path);
  const int descriptor = pending.descriptor;
  pending.descriptor = -1;
  if (::close(descriptor) != 0 && errno != EINTR)
    throwAtomicWriteError(errno, path);
  if (::rename(pending.path.constData(), targetName.constData()) != 0)
    throwAtomicWriteError(errno, path);
  pending.path.clear();
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  replaceAtomically(path, [&](int descriptor) {
    writeAll(descriptor, bytes.constData(), bytes.size(), path);
    return static_cast<qint64>(bytes.size());
  });
}

void copyFileAtomically(const QString& source, const QString& path, const CancelToken& token) {
  const int input = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (input < 0)
    throwAtomicWriteError(errno, source);
  const auto closeInput = qScopeGuard([input] { ::close(input); });
  replaceAtomically(path, [&](int descriptor) {
    std::vector<char> block(1 << 20);
    qint64 copied = 0;
    for (;;) {
      token.throwIfCancelled();
      const ssize_t count = ::read(input, block.data(), block.size());
      if (count < 0 && errno == EINTR)
        continue;
      if (count < 0)
        throwAtomicWriteError(errno, source);
      if (count == 0)
        return copied;
      writeAll(descriptor, block.data(), count, path);
      copied += count;
    }
  });
}

} // namespace tov
