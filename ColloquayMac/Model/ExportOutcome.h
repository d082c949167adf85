#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tov {

// One file or step of an export that failed, with the short text the result shows.
struct ExportFailure {
  QString path;  // the planned relative path, a manifest's path, or the default-folder label
  QString reason;

  friend bool operator==(const ExportFailure&, const ExportFailure&) = default;
};

// What one export run did. Paths are relative to the export folder.
struct ExportOutcome {
  QStringList written;  // text files in plan order, then audio copies in plan order
  QList<ExportFailure> failures;
  QString rootPath;          // the export folder as the run was given it
  QStringList removed;       // old files under an earlier name, deleted: unchanged since written
  QStringList keptModified;  // old files under an earlier name, kept: the user changed them
  // Files at their planned path that the user had changed since the previous export; they
  // were overwritten all the same, and the result says so.
  QStringList overwrittenModified;

  friend bool operator==(const ExportOutcome&, const ExportOutcome&) = default;
};

} // namespace tov
