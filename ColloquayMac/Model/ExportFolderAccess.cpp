/*
 * Classifies export folders and keeps the default one in the settings. Saving stores a cleaned
 * absolute path, and resolving classifies the stored path again, since the folder may have
 * vanished or been trashed in the meantime.
 */
#include "ColloquayMac/Model/ExportFolderAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <system_error>

namespace tov {

QString absoluteCleanPath(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

ExportFolderState exportFolderState(const QString& folder) {
  // Comes before the existence test, so a path inside a trash counts as inTrash even when nothing
  // is there any more, and is forgotten rather than kept as missing.
  if (isInTrashFolder(folder))
    return ExportFolderState::inTrash;
  const QFileInfo info(folder);
  if (!info.exists())
    return ExportFolderState::missing;
  return info.isDir() ? ExportFolderState::usable : ExportFolderState::notFolder;
}

bool forgetsDefaultExportFolder(ExportFolderState state) {
  switch (state) {
  case ExportFolderState::usable:
  case ExportFolderState::missing:
    return false;
  case ExportFolderState::inTrash:
  case ExportFolderState::notFolder:
    return true;
  }
  return false;
}

std::optional<QString> resolveExportFolderBookmark(const QSettings& settings) {
  const QString stored = settings.value(exportFolderKey()).toString();
  if (stored.isEmpty() || !QDir::isAbsolutePath(stored))
    return std::nullopt;
  if (exportFolderState(stored) != ExportFolderState::usable)
    return std::nullopt;
  return stored;
}

bool isInTrashFolder(const QString& path) {
  // The added slash lets the trash folder itself match, while "/mnt/.Trash-1000x" does not.
  const QString slashed = absoluteCleanPath(path) + QLatin1Char('/');
  static const QRegularExpression volumeTrash(QStringLiteral("/\\.Trash(-\\d+)?/"));
  if (volumeTrash.match(slashed).hasMatch())
    return true;
  const QString homeTrash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
      QStringLiteral("/Trash/");
  // Cleaning drops the trailing slash, so it is put back to keep a sibling such as "Trash2" from
  // matching.
  return slashed.startsWith(absoluteCleanPath(homeTrash) + QLatin1Char('/'));
}

void saveDefaultExportFolder(QSettings& settings, const QString& folder) {
  if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
    throw std::system_error(ENOENT, std::generic_category(), folder.toStdString());
  settings.setValue(exportFolderKey(), absoluteCleanPath(folder));
  // setValue alone may only change the value in memory; sync writes it out, so that status can
  // report a failed write.
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw std::system_error(EACCES, std::generic_category(), settings.fileName().toStdString());
}

} // namespace tov
