#pragma once

#include <QString>

#include <system_error>

namespace tov {

// A folder that could not be made: the errno of mkdir(2) and the folder's path.
class FolderCreationError : public std::system_error {
public:
  FolderCreationError(int code, QString path);
  [[nodiscard]] const QString& path() const noexcept { return m_path; }

private:
  QString m_path;
};

// Who may enter the folders made.
enum class FolderAccess {
  user,      // mode 0700
  umasked,   // mode 0777 less the umask, as the user's own folders are made
};

// Makes `folder` and any missing folder above it with `access`; folders that exist keep
// their mode. Throws FolderCreationError for the first folder that cannot be made.
void makeFolders(const QString& folder, FolderAccess access);

} // namespace tov
