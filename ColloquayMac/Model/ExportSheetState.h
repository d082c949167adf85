#pragma once

#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Model/ExportRequest.h"
#include "ColloquayMac/Model/ExportScope.h"
#include "TovExport/ExportContent.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tov {

class AppDatabase;

// What the export sheet edits while it is open: the scopes offered and chosen, what goes
// into the files, the target folder and the progress of counting and exporting. A plain
// value; the model holds it in `AppModel::exportSheet`.
struct ExportSheetState {
  QList<ExportScope> scopes;  // in display order; never empty
  ExportScope scope = ExportScope::meeting;
  std::optional<QString> meetingID;  // a single meeting's export only
  QString projectID;
  QString projectName;
  QStringList projectMeetingIDs;  // alive meetings of the project, oldest first, ties by id
  QMap<QString, QStringList> selection;  // project id -> selected meetings, oldest first
  int selectionCount = 0;
  ExportContent content;
  bool includeSediment = false;
  std::optional<QString> oneOffFolder;  // a folder for this export only
  QString folderName;                   // the last path component of the target folder
  bool makeDefault = false;
  std::optional<int> fileCount;  // none until the first count arrives
  bool isCounting = false;
  bool isExporting = false;

  // Blocks on store reads: run off the main thread. `folderName` is the default export
  // folder's last path component. Throws ExportError (the meeting or project is gone) or
  // a store error.
  [[nodiscard]] static ExportSheetState make(const ExportEntry& entry, const QString& folderName,
                                             const std::shared_ptr<AppDatabase>& database);

  // The requests this state stands for: only those that would write something. Pure.
  [[nodiscard]] QList<ExportRequest> requests() const;
  // The localized label of `scope` for this state.
  [[nodiscard]] QString scopeTitle(ExportScope scope) const;
  // The meetings selected lie in more than one project.
  [[nodiscard]] bool spansSeveralProjects() const {
    return scope == ExportScope::selection && selection.size() > 1;
  }

  friend bool operator==(const ExportSheetState&, const ExportSheetState&) = default;
};

} // namespace tov
