#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

class QSettings;

namespace tov {

class AppDatabase;
class CredentialStore;
class EngineEnvironment;
class FirstReads;
class ImportService;
struct ReplacementUndo;

// Every long-lived object the application model needs, built once per process by make():
// the engine (database, data folder, provider registry, credential store, resolver and the
// services wired between them). Copies share the same objects; the model keeps one for the
// life of the process and the views reach the engine through it.
struct AppEnvironment {
  std::shared_ptr<EngineEnvironment> engine;
  // Turns files into meetings on its own thread; it wakes the engine's queue after each.
  // Shut down before the engine, which it wakes.
  std::shared_ptr<ImportService> importer;
  // The meeting list and note badges, observed as soon as the database was ready; the
  // model takes them over when it starts. None: the model subscribes itself.
  std::shared_ptr<FirstReads> firstReads;
  // A replacement that completed before an exit but whose undo was never offered, as
  // recoverReplacements() found it; the model offers it when it is made. None otherwise.
  std::shared_ptr<const ReplacementUndo> recoveredReplacement;

  struct Options {
    // The folder the "Colloquay" data folder goes into; empty: StartupCheck::dataFolder(),
    // as the application runs.
    QString supportFolder;
    // None: the keyring's Secret Service under "local.colloquay.Colloquay.providers".
    std::shared_ptr<CredentialStore> credentials;
  };

  // Main thread, once per process. Makes the data folder (0700), reads or creates the
  // device identifier, opens and migrates "colloquay.sqlite", turns the work an unclean
  // exit left behind into interrupted meetings and pending chunks (the chunk files a
  // recording left without a row included, registerLeftoverChunks, whose failures are only
  // logged), begins the first reads of the meeting list and the note badges (FirstReads),
  // sweeps what interrupted imports left (ImportService::sweepLeftovers, ignoring
  // failures) and audio exports left half-encoded (AudioExporter::removeTemporaries), and
  // builds the registry (with the on-device speech engine where a model for
  // the user's language is installed), the credential store, the engine and the import
  // service. Replacements an exit cut short are left to recoverReplacements(). Before the
  // store is opened, StartupCheck looks at the folder and the store's file (a damaged or
  // read-only store, one another program holds, stops the start before anything writes into
  // it). Throws StartupError, StartupCheck's words for what failed: the folder, the store's
  // check, opening or migration, or the recovery write; nothing is left running then.
  [[nodiscard]] static AppEnvironment make();
  [[nodiscard]] static AppEnvironment make(const Options& options);

  // Main thread, after make() and before anything else writes (the model is made after
  // it): takes back the replacements an exit cut short and finishes their undos
  // (AppDatabase::recoverReplacementRuns) on a worker thread, for over hundreds of meetings
  // that takes many seconds, and gives the last completed one whose undo was never offered.
  // A failure is logged and left for the next start: none then.
  [[nodiscard]] static QCoro::Task<std::shared_ptr<const ReplacementUndo>>
  recoverReplacements(std::shared_ptr<AppDatabase> database);

  // The installation's device identifier in `defaults` ("Colloquay.deviceID"): a stored
  // one as it is, else a new upper-case UUID, stored first.
  [[nodiscard]] static QString deviceIdentifier(QSettings& defaults);

  // The folder everything is stored under (the engine's).
  [[nodiscard]] const QString& rootDirectory() const;
  // The store's file in the data folder `rootDirectory`.
  [[nodiscard]] static QString storePath(const QString& rootDirectory);

  // The engine and its store, followed from the start on so that the quit can wait for
  // whatever still holds either (awaitEngineEnd()).
  struct EngineWatch {
    std::weak_ptr<EngineEnvironment> engine;
    std::weak_ptr<AppDatabase> store;
    // Both are gone (or were never made).
    [[nodiscard]] bool ended() const { return engine.expired() && store.expired(); }
  };
  [[nodiscard]] static EngineWatch watch(const std::shared_ptr<EngineEnvironment>& engine);

  // Main thread, once the last environment holding the engine is gone: runs the thread's
  // events until the model's tasks that still hold the engine or its store (a clean-up at
  // work on a worker thread, say) have taken their results, and the engine and the store
  // have ended with the last of them (their threads stopped, the database closed). Those
  // results come back through these events, which no loop runs once the application's loop
  // has returned. After `patience` the engine's work is stopped (EngineEnvironment::stopWork)
  // and the wait goes on until the cancelled tasks have ended. Returns whether both ended.
  static bool awaitEngineEnd(const EngineWatch& engine, std::chrono::milliseconds patience);

private:
  // make() once the folder and the store have passed their checks; throws what fails, as
  // it is.
  [[nodiscard]] static AppEnvironment build(const QString& rootDirectory,
                                            const QString& databasePath, const Options& options);
};

} // namespace tov
