#pragma once

#include "TovExport/ExportContent.h"

#include <QString>
#include <QStringList>

namespace tov {

// What the user asked to export from one project.
struct ExportRequest {
  QString projectID;
  QStringList meetingIDs;  // order and repeats do not matter; may be empty
  bool includeSediment = false;  // the project's people, todos and learning cards go along
  ExportContent content;

  friend bool operator==(const ExportRequest&, const ExportRequest&) = default;
};

} // namespace tov
