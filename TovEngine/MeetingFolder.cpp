#include "TovEngine/MeetingFolder.h"

#include "TovCore/Support/Localized.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace tov
