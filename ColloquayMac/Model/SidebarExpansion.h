#pragma once

#include <QSet>
#include <QString>

class QSettings;

// Which sidebar sections are open, kept in the settings as two sets of project ids: the
// collapsed projects ("Colloquay.collapsedProjects"; nothing stored: every project open) and
// the projects whose library group is open ("Colloquay.expandedLibraries"; nothing stored:
// every group closed). Each set is one string; every change reads it, changes one id and
// writes the whole set back, sorted. Ids of deleted projects stay. Main thread.
namespace tov::SidebarExpansion {

// Split at line feeds; empty pieces dropped, repeats collapse.
[[nodiscard]] QSet<QString> decodeIDSet(const QString& stored);
// Sorted ascending by plain string comparison, joined by single line feeds, no trailing one.
[[nodiscard]] QString encodeIDSet(const QSet<QString>& ids);

[[nodiscard]] bool isProjectExpanded(QSettings& settings, const QString& projectID);
void setProjectExpanded(QSettings& settings, const QString& projectID, bool expanded);
[[nodiscard]] bool isLibraryExpanded(QSettings& settings, const QString& projectID);
void setLibraryExpanded(QSettings& settings, const QString& projectID, bool expanded);

} // namespace tov::SidebarExpansion
