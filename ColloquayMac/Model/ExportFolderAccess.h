#pragma once

#include <QString>

#include <optional>

class QSettings;

// The default export folder, kept as a plain absolute path in the settings (Linux has no
// sandbox bookmarks), and what can be said about a folder before an export writes into it.
// Synchronous, stateless; runs on the caller's thread.
namespace tov {

// The settings key of the default export folder.
[[nodiscard]] inline QString exportFolderKey() {
  return QStringLiteral("Colloquay.exportFolderBookmark");
}

enum class ExportFolderState {
  usable,     // an existing folder outside any trash
  missing,    // nothing there now; it may be on a volume that is not mounted: keep it
  inTrash,    // gone for good: forget it
  notFolder,  // something else stands there: forget it
};

[[nodiscard]] ExportFolderState exportFolderState(const QString& folder);
// Whether a default folder in this state should be dropped from the settings. A missing
// folder is not: an unplugged disk would otherwise cost the user their choice.
[[nodiscard]] bool forgetsDefaultExportFolder(ExportFolderState state);

// The default export folder when one is stored and usable now; nothing otherwise. Never
// writes the settings and never throws.
[[nodiscard]] std::optional<QString> resolveExportFolderBookmark(const QSettings& settings);

// `path` made absolute against the working folder and cleaned; links stay as they are.
[[nodiscard]] QString absoluteCleanPath(const QString& path);

// Whether the path lies in a freedesktop trash: the home trash ($XDG_DATA_HOME/Trash) or a
// volume's ".Trash" or ".Trash-<uid>" folder, the trash folder itself included.
[[nodiscard]] bool isInTrashFolder(const QString& path);

// Stores `folder` (absolute, cleaned) as the default. Throws std::system_error: ENOENT when
// it is no existing folder, EACCES when the settings cannot be written.
void saveDefaultExportFolder(QSettings& settings, const QString& folder);

} // namespace tov
