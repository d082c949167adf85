/*
 * Creates a folder path from the top down, by walking upward to collect the levels that are not
 * directories and then calling mkdir on each.
 */
#include "TovCore/Support/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>

namespace tov {

// The base is initialised before m_path, so path is read here before it is moved from.
FolderCreationError::FolderCreationError(int code, QString path)
    : std::system_error(code, std::generic_category(), path.toStdString()), m_path(std::move(path)) {}

void makeFolders(const QString& folder, FolderAccess access) {
  const mode_t mode = access == FolderAccess::user ? S_IRWXU : S_IRWXU | S_IRWXG | S_IRWXO;
  const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
  QStringList missing;
  for (QString path = absolute; !QFileInfo(path).isDir(); path = QFileInfo(path).path()) {
    if (path == QFileInfo(path).path()) // the root, which must exist
      break;
    // Prepending puts parents first: for /a/b/c with only /a present, the list is /a/b, /a/b/c.
    missing.prepend(path);
  }
  for (const QString& path : missing) {
    // EEXIST passes, so a folder that another process makes after the check above is no failure.
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && errno != EEXIST)
      throw FolderCreationError(errno, path);
  }
}

} // namespace tov
