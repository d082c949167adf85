#pragma once

#include "ColloquayMac/Model/ImportCandidate.h"
#include "ColloquayMac/Model/ImportFailure.h"
#include "ColloquayMac/Model/ImportSettings.h"
#include "TovCore/Support/Actor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace tov {

class AppDatabase;
struct ProviderCapabilities;

// Turns audio and video files into meetings that the transcription queue picks up like
// recorded ones. Two passes: makeCandidates() looks at each file; importCandidates() copies
// each importable file (a video's audio taken out as M4A) into a staging folder
// "imports/<UUID>" of its own, decodes it there into chunk files sized for the chosen
// speech-to-text service, renames the staging folder to "meetings/<meeting id>" and stores
// the meeting (finishing, source import) with its recording and pending chunk rows in one
// write. A failed file leaves no folder and no row behind.
//
// One per process, on a thread of its own (an actor): probing and decoding block that
// thread, never the caller's. It keeps no state between calls; the application model starts
// at most one run at a time. The functions it is made with are called on its thread.
class ImportService : public Actor {
public:
  struct Dependencies {
    std::shared_ptr<AppDatabase> database;
    // The data folder; every path below is relative to it.
    QString rootDirectory;
    // The speech-to-text service of a configuration; may throw.
    std::function<ProviderCapabilities(const QString& configID)> capabilities;
    // After each stored meeting; must only start work (the queue's wake-up), not wait.
    std::function<void()> onImported;
    // The start of a file without any date, and the time of the stored rows.
    std::function<QDateTime()> now;
  };

  // What a run did: the meetings made, in import order, and the files not imported: first
  // those that had a problem before the run (in candidate order), then those that failed.
  struct Outcome {
    QStringList meetingIDs;
    QList<ImportFailure> failures;

    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // Called before each importable file with its 1-based position and their number; on the
  // service's thread.
  using Progress = std::function<void(int done, int total)>;

  // Construct with makeActor().
  explicit ImportService(Dependencies dependencies);

  // One candidate per distinct file (by its cleaned path), in the given order, one file
  // after another. Never fails: problems are recorded in the candidates.
  [[nodiscard]] QCoro::Task<QList<ImportCandidate>> makeCandidates(const QList<QUrl>& urls);
  // Imports the candidates without a problem, strictly one after another, and reports
  // every other one as a failure. Never fails as a whole; meetings stored stay stored.
  [[nodiscard]] QCoro::Task<Outcome> importCandidates(const QList<ImportCandidate>& candidates,
                                                      const ImportSettings& settings,
                                                      Progress progress);

  // At start, before any import: removes the folder "imports" with whatever an
  // interrupted run left in it; then removes each meeting folder that a run moved into
  // place but whose meeting was never stored (the process ended between the rename and
  // the database write). A meeting that was stored keeps its folder. Ignores every
  // failure (logged). Blocks for the file-system and database work.
  static void sweepLeftovers(const QString& rootDirectory, const AppDatabase& database);

  // A failure to write a folder or file: no permission, no space (quota included), a
  // read-only file system.
  [[nodiscard]] static bool isWriteFailure(const std::exception& error);

private:
  struct Decoded;
  class Discard;

  QCoro::Task<ImportCandidate> makeCandidate(QUrl url);
  QCoro::Task<QString> importCandidate(ImportCandidate candidate, ImportSettings settings);
  QCoro::Task<Decoded> decodeIntoChunks(QString copyPath, AudioFileProbe probe,
                                        QString providerConfigID, QString stagingPath);

  const Dependencies m_dependencies;
};

} // namespace tov
