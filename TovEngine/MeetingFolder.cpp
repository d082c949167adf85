#include "TovEngine/MeetingFolder.h"

#include "TovCore/Support/Localized.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tov {

namespace {

// A path the rows may hold: relative, and made only of plain names (a "." or ".." step
// could walk out of the folder before any link is looked at).
bool isPlainRelativePath(const QString& path) {
  if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(u'/'))
    return false;
  const QStringList steps = path.split(u'/', Qt::SkipEmptyParts);
  if (steps.isEmpty())
    return false;
  for (const QString& step : steps)
    if (step == u"." || step == u".." || step.contains(QChar(0)))
      return false;
  return true;
}

bool isPlainName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u".." &&
         !name.contains(QChar(0));
}

// An open folder, closed when it goes; a failed open keeps its errno, since closing the
// folder it replaces may change errno.
class FolderHandle {
public:
  explicit FolderHandle(int descriptor)
      : m_descriptor(descriptor), m_openError(descriptor < 0 ? errno : 0) {}
  ~FolderHandle() {
    if (m_descriptor >= 0)
      ::close(m_descriptor);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  FolderHandle(FolderHandle&& other) noexcept
      : m_descriptor(std::exchange(other.m_descriptor, -1)), m_openError(other.m_openError) {}
  FolderHandle& operator=(FolderHandle&& other) noexcept {
    std::swap(m_descriptor, other.m_descriptor);
    m_openError = other.m_openError;
    return *this;
  }

  [[nodiscard]] int descriptor() const { return m_descriptor; }
  [[nodiscard]] bool isOpen() const { return m_descriptor >= 0; }
  [[nodiscard]] int openError() const { return m_openError; }

private:
  int m_descriptor;
  int m_openError;
};

// The sub-folder `name` of `parent`, refusing a link (ELOOP) or any other item (ENOTDIR).
FolderHandle openSubfolder(const FolderHandle& parent, const QString& name) {
  return FolderHandle(::openat(parent.descriptor(), QFile::encodeName(name).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

QString describe(MeetingFileErrorCase value) {
  switch (value) {
  case MeetingFileErrorCase::outsideFolder:
    return localized("文件不在所属会议的文件夹内");
  case MeetingFileErrorCase::unreadable:
    return localized("文件无法读取");
  }
  return {};
}

MeetingFolder::MeetingFolder(QString rootDirectory, QString meetingID)
    : m_rootDirectory(std::move(rootDirectory)), m_meetingID(std::move(meetingID)) {
}

QString MeetingFolder::relativePath() const {
  return u"meetings/"_s + m_meetingID;
}

QString MeetingFolder::locateFile(const QString& relativePath) const {
  if (!isPlainName(m_meetingID) || !isPlainRelativePath(relativePath))
    throw MeetingFileError(MeetingFileErrorCase::outsideFolder);
  const QString folder =
      QFileInfo(QDir(m_rootDirectory).filePath(this->relativePath())).canonicalFilePath();
  // Empty when something on the way is missing.
  const QString resolved =
      QFileInfo(QDir(m_rootDirectory).filePath(relativePath)).canonicalFilePath();
  // A link that leads nowhere reads nothing, wherever it points.
  if (folder.isEmpty() || resolved.isEmpty())
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  if (!resolved.startsWith(folder + u'/'))
    throw MeetingFileError(MeetingFileErrorCase::outsideFolder);
  if (!QFileInfo(resolved).isFile())
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  return resolved;
}

QByteArray MeetingFolder::readFile(const QString& relativePath) const {
  const QString path = locateFile(relativePath);
  // The located path holds no link; one put there since is refused, not followed.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0)
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  }
  QFile file;
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  }
  QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw MeetingFileError(MeetingFileErrorCase::unreadable);
  return content;
}

bool MeetingFolder::contains(const QString& relativePath) const {
  if (!isPlainName(m_meetingID) || !isPlainRelativePath(relativePath))
    return false;
  const QStringList steps = relativePath.split(u'/', Qt::SkipEmptyParts);
  // The meeting's folder itself is never a match, only what lies in it.
  return steps.size() >= 3 && steps[0] == u"meetings" && steps[1] == m_meetingID;
}

bool MeetingFolder::removeFile(const QString& relativePath) const {
  if (!contains(relativePath))
    return false;
  const QStringList steps = relativePath.split(u'/', Qt::SkipEmptyParts);
  // The data folder and its "meetings" folder may be links (moved to another disk and
  // linked back): they are the user's and followed; below them nothing is.
  FolderHandle folder(::open(QFile::encodeName(m_rootDirectory + u'/' + steps.first()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (qsizetype i = 1; folder.isOpen() && i + 1 < steps.size(); ++i)
    folder = openSubfolder(folder, steps[i]);
  // A folder on the way that is gone takes the file with it.
  if (!folder.isOpen())
    return folder.openError() == ENOENT;
  const QByteArray name = QFile::encodeName(steps.last());
  struct stat status {};
  if (::fstatat(folder.descriptor(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISREG(status.st_mode))
    return false;
  // Should the file be swapped meanwhile, unlinkat still acts only inside this folder: on a
  // link it removes the link, on a folder it fails.
  if (::unlinkat(folder.descriptor(), name.constData(), 0) != 0)
    return errno == ENOENT;
  return true;
}

} // namespace tov
