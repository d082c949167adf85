#pragma once

#include "TovExport/ExportContent.h"
#include "TovExport/ExportLibraryItems.h"
#include "TovExport/ExportMeeting.h"
#include "TovExport/ExportNameEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace tov {

// Everything one export request (one project) hands to the planner.
struct ExportBundle {
  QString projectName;  // its sanitized form names the project's folder
  QList<ExportMeeting> meetings;
  QList<ExportPerson> people;
  QList<ExportTodo> todos;
  QList<ExportCard> cards;
  // The project's complete name entries; absent: names come from the exported items alone.
  std::optional<ExportNamingContext> naming;
  ExportContent content;

  friend bool operator==(const ExportBundle&, const ExportBundle&);
};

} // namespace tov
