#pragma once

#include <QString>

// The names of the settings the application model reads and writes (the export folder's key
// is in ExportFolderAccess.h, the consent's in TovEngine's ConsentStore.h).
namespace tov::SettingsKeys {

[[nodiscard]] inline QString deviceID() {
  return QStringLiteral("Colloquay.deviceID");
}
[[nodiscard]] inline QString lastProjectID() {
  return QStringLiteral("Colloquay.lastProjectID");
}
[[nodiscard]] inline QString retentionPolicy() {
  return QStringLiteral("Colloquay.retentionPolicy");
}
[[nodiscard]] inline QString useLibrary() {
  return QStringLiteral("Colloquay.useLibrary");
}

// The sidebar's two sets of project ids, each one line-feed-joined string (SidebarExpansion).
[[nodiscard]] inline QString collapsedProjects() {
  return QStringLiteral("Colloquay.collapsedProjects");
}
[[nodiscard]] inline QString expandedLibraries() {
  return QStringLiteral("Colloquay.expandedLibraries");
}

} // namespace tov::SettingsKeys
