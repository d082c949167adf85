#pragma once

#include "ColloquayMac/Model/ExportOutcome.h"
#include "ColloquayMac/Model/ExportRequest.h"
#include "TovExport/ExportFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QSettings;

namespace tov {

class AppDatabase;
struct ExportManifest;

// One export run: plans the requests, writes their files under the export folder, keeps a
// manifest in every project folder and removes files left under an earlier name that the
// user did not change. Keeps no state between runs; two runs into one folder at the same
// time are not coordinated.
class ExportService {
public:
  // `audioRoot`: the data folder recordings' relative paths resolve against; absent, no
  // audio can be copied.
  ExportService(std::shared_ptr<AppDatabase> database, std::optional<QString> audioRoot);

  // Awaited on a thread with an event loop; loading, planning and file work run on worker
  // threads, the default-folder step on the calling thread. `defaults`, when given, gets
  // `folder` as the default export folder and must outlive the run. Throws only what the
  // request loader throws (ExportError, store errors), before anything is written; every
  // other problem is a failure in the outcome.
  [[nodiscard]] QCoro::Task<ExportOutcome> exportTask(QList<ExportRequest> requests,
                                                      QString folder,
                                                      QSettings* defaults) const;

  // The planned files of all requests, requests in order. Folders are numbered over all
  // projects in their creation order, whichever of them a run exports, so that two projects
  // whose names give one folder name are numbered the same way in every run. Blocks; throws
  // as the loader.
  [[nodiscard]] QList<ExportFile> planRequests(const QList<ExportRequest>& requests) const;

  // Writes the planned text files, sweeps files left under an earlier name and updates the
  // manifests. Blocks; never throws.
  [[nodiscard]] static ExportOutcome exportFiles(const QList<ExportFile>& files,
                                                 const QString& root);
  // Throws std::system_error.
  static void writeManifest(const QString& path, const ExportManifest& manifest);
  // `hashes`: path -> digest of each text file written with a key; `oldManifests`: by
  // project folder, as read before this run. Appends to removed and keptModified.
  static void sweepStaleFiles(const QHash<QString, QString>& hashes,
                              const QHash<QString, ExportManifest>& oldManifests,
                              const QList<ExportFile>& files, const QString& root,
                              const QString& rootPrefix, ExportOutcome& outcome);
  // One meeting's audio copy; appends to written or failures. Blocks.
  void copyAudio(const ExportFile& file, const QString& meetingID, const QString& root,
                 ExportOutcome& outcome) const;

  [[nodiscard]] static QString sha256Hex(const QByteArray& bytes);
  // The short text an export result shows for a failure.
  [[nodiscard]] static QString failureReason(const std::exception& error);

private:
  std::shared_ptr<AppDatabase> m_database;
  std::optional<QString> m_audioRoot;
};

} // namespace tov
