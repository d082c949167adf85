#pragma once

#include "TovExport/ExportBundle.h"
#include "TovExport/ExportDateFormatter.h"
#include "TovExport/ExportFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// Turns the bundle of one project into the files of an export: folder layout, unique file
// names and contents. Pure: reads no store, touches no file, cannot fail.
namespace tov::ExportPlanner {

// What every renderer of one planning run shares; fixed once built.
struct Context {
  ExportBundle bundle;
  QTimeZone timeZone;  // every date and time a file shows is given in it
  QString project;     // the project's folder name
  // Unique file names without extension, by identifier, for every item of the naming
  // context (not only the exported ones), so that links resolve.
  QHash<QString, QString> meetingNames;
  QHash<QString, QString> personNames;
  QHash<QString, QString> todoNames;
  QHash<QString, QString> cardNames;
  QHash<QString, QDateTime> meetingStarts;  // of every named meeting whose start is known
  ExportDateFormatter dateFmt;              // "yyyy-MM-dd"
  ExportDateFormatter timeFmt;              // "HH:mm"
};

// `projectFolder` replaces the sanitized project name as the folder when several projects
// are planned together (planProjects).
[[nodiscard]] Context makeContext(const ExportBundle& bundle, const QTimeZone& timeZone,
                                  const std::optional<QString>& projectFolder = std::nullopt);

// Meetings in creation order, each with its meeting file, transcript file and audio copy
// as the switches ask; then people, todos and learning cards, each in creation order.
[[nodiscard]] QList<ExportFile> files(const Context& context);

// files() of makeContext(). The export passes the system's time zone of the moment.
[[nodiscard]] QList<ExportFile> plan(const ExportBundle& bundle, const QTimeZone& timeZone);

// Plans projects exported side by side into one folder, one file list per bundle in the
// given order. Projects whose names give the same folder name (letter case and
// normalisation aside) get numbered folders in that order, so that no two write one path.
[[nodiscard]] QList<QList<ExportFile>> planProjects(const QList<ExportBundle>& bundles,
                                                    const QTimeZone& timeZone);

} // namespace tov::ExportPlanner
