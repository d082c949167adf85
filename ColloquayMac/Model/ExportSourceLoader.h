#pragma once

#include "ColloquayMac/Model/ExportRequest.h"
#include "TovExport/ExportBundle.h"

#include <QString>

#include <memory>

namespace tov {

class AppDatabase;

// The only place where the export reads the store. Every call makes its own one-shot reads
// (no transaction spans them) and blocks: run it off the main thread. Keeps no state.
class ExportSourceLoader {
public:
  explicit ExportSourceLoader(std::shared_ptr<AppDatabase> database);

  // Throws ExportError (projectNotFound, also for a deleted project) or a store error.
  [[nodiscard]] QString projectName(const QString& projectID) const;
  // The request's bundle, its meetings in ascending identifier order; note labels are
  // dated in the system's time zone of the moment. Throws ExportError (projectNotFound
  // first, then meetingNotFound for a requested meeting that is missing, deleted or in
  // another project) or a store error; never returns part of a bundle.
  [[nodiscard]] ExportBundle load(const ExportRequest& request) const;
  // How many files the planner lists for load(request), without reading notes, outlines,
  // transcripts or the person map. Throws as load().
  [[nodiscard]] int countFiles(const ExportRequest& request) const;

private:
  std::shared_ptr<AppDatabase> m_database;
};

} // namespace tov
