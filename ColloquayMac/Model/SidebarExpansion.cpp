/*
 * Answers and changes the open state of sidebar sections by decoding an id set from the settings,
 * testing or editing it, and encoding it back. Nothing is cached between calls, so each one works
 * on the value stored at that moment.
 */
#include "ColloquayMac/Model/SidebarExpansion.h"

#include "ColloquayMac/Model/SettingsKeys.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace tov::SidebarExpansion {
namespace {

QSet<QString> readSet(QSettings& settings, const QString& key) {
  return decodeIDSet(settings.value(key).toString());
}

// Rewrites the whole set, so a hand-edited value comes back normalised.
void changeSet(QSettings& settings, const QString& key, const QString& id, bool present) {
  QSet<QString> ids = readSet(settings, key);
  if (present)
    ids.insert(id);
  else
    ids.remove(id);
  settings.setValue(key, encodeIDSet(ids));
}

} // namespace

// An id must not contain a line feed, as it would come back as two ids.
QSet<QString> decodeIDSet(const QString& stored) {
  QSet<QString> ids;
  for (const QString& piece : stored.split(QChar(u'\n'), Qt::SkipEmptyParts))
    ids.insert(piece);
  return ids;
}

QString encodeIDSet(const QSet<QString>& ids) {
  QStringList sorted(ids.begin(), ids.end());
  // QSet has no fixed iteration order; sorting makes equal sets give equal strings, so {b, a} is
  // stored as a, then b.
  std::sort(sorted.begin(), sorted.end()); // QString's operator< compares code units, no locale
  return sorted.join(QChar(u'\n'));
}

bool isProjectExpanded(QSettings& settings, const QString& projectID) {
  return !readSet(settings, SettingsKeys::collapsedProjects()).contains(projectID);
}

void setProjectExpanded(QSettings& settings, const QString& projectID, bool expanded) {
  // Inverted because the setting lists the collapsed projects: expanding one removes its id.
  changeSet(settings, SettingsKeys::collapsedProjects(), projectID, !expanded);
}

bool isLibraryExpanded(QSettings& settings, const QString& projectID) {
  return readSet(settings, SettingsKeys::expandedLibraries()).contains(projectID);
}

void setLibraryExpanded(QSettings& settings, const QString& projectID, bool expanded) {
  changeSet(settings, SettingsKeys::expandedLibraries(), projectID, expanded);
}

} // namespace tov::SidebarExpansion
