#include "ColloquayMac/Model/AppEnvironment.h"

#include "ColloquayMac/Model/FirstReads.h"
#include "ColloquayMac/Model/ImportService.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "ColloquayMac/Model/StartupCheck.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/AudioExporter.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/LeftoverChunks.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <QUuid>

namespace tov {

namespace {

// How long the engine may take to end once its work is stopped: its tasks honour the
// cancellation at once; a rename on a worker thread ends its current meeting first.
constexpr std::chrono::seconds stoppedWorkPatience{60};

// The process-wide session of the cloud providers, made on first use.
std::shared_ptr<HttpSession> sharedSession() {
  static const auto session = std::make_shared<HttpSession>();
  return session;
}

} // namespace

AppEnvironment AppEnvironment::make() {
  return make(Options());
}

AppEnvironment AppEnvironment::make(const Options& options) {
  const QString rootDirectory =
      options.supportFolder.isEmpty()
          ? StartupCheck::dataFolder()
          : QDir(options.supportFolder).filePath(QStringLiteral("Colloquay"));
  const QString databasePath = storePath(rootDirectory);
  try {
    StartupCheck::makeDataFolder(rootDirectory);
    // What a check cut short left takes room the next check's copy may need.
    StartupCheck::removeStaleChecks(rootDirectory);
    StartupCheck::checkStore(databasePath, rootDirectory);
    return build(rootDirectory, databasePath, options);
  } catch (const std::exception& error) {
    throw StartupCheck::explain(error, databasePath, rootDirectory);
  }
}

AppEnvironment AppEnvironment::build(const QString& rootDirectory, const QString& databasePath,
                                     const Options& options) {
  QSettings defaults;
  std::shared_ptr<AppDatabase> database = AppDatabase::open(databasePath, deviceIdentifier(defaults));
  const AppDatabase::RecoveredWork recovered =
      database->recoverInterruptedWork(QDateTime::currentDateTimeUtc());
  if (recovered.interruptedMeetings > 0 || recovered.requeuedChunks > 0)
    qCInfo(modelLog) << "recovered after an unclean exit:" << recovered.interruptedMeetings
                     << "interrupted meetings," << recovered.requeuedChunks << "chunks requeued";
  // The chunk a killed recording had open, or one whose row failed at a stop, is on disk
  // without a row; it is transcribed too.
  if (const int leftovers = registerLeftoverChunks(*database, rootDirectory,
                                                   QDateTime::currentDateTimeUtc());
      leftovers > 0)
    qCInfo(modelLog) << leftovers << "chunks of interrupted recordings registered";
  // On the store's threads from here on, while the rest is built and the model starts.
  auto firstReads = std::make_shared<FirstReads>(*database);

  // What an interrupted import left; a failure to remove it must not stop the start.
  ImportService::sweepLeftovers(rootDirectory, *database);
  // And the half-encoded file of an audio export the end of the process cut short.
  AudioExporter::removeTemporaries(rootDirectory);

  const std::shared_ptr<LocalSpeechEngine> speechEngine = LocalSpeech::defaultEngine();
  auto registry = std::make_shared<const ProviderRegistry>(sharedSession(), speechEngine);
  std::shared_ptr<CredentialStore> credentials =
      options.credentials ? options.credentials
                          : std::make_shared<KeychainCredentialStore>(
                                QStringLiteral("local.colloquay.Colloquay.providers"));
  auto engine = std::make_shared<EngineEnvironment>(database, rootDirectory, std::move(registry),
                                                    std::move(credentials), true);
  TranscriptionQueue* queue = &engine->queue();
  ImportService::Dependencies imports{
      .database = database,
      .rootDirectory = rootDirectory,
      .capabilities = [resolver = engine->resolver()](const QString& configID) {
        return resolver.resolveTranscriber(configID)->capabilities();
      },
      .onImported = [queue] { queue->wake(); },
      .now = [] { return QDateTime::currentDateTimeUtc(); }};
  std::shared_ptr<ImportService> importer(
      makeActor<ImportService>(QStringLiteral("import"), std::move(imports)).release(),
      ActorShutdown());
  return AppEnvironment{.engine = std::move(engine),
                        .importer = std::move(importer),
                        .firstReads = std::move(firstReads),
                        .recoveredReplacement = nullptr};
}

QString AppEnvironment::deviceIdentifier(QSettings& defaults) {
  const QVariant stored = defaults.value(SettingsKeys::deviceID());
  if (stored.isValid())
    return stored.toString();
  const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  defaults.setValue(SettingsKeys::deviceID(), created);
  return created;
}

QCoro::Task<std::shared_ptr<const ReplacementUndo>>
AppEnvironment::recoverReplacements(std::shared_ptr<AppDatabase> database) {
  // The frame keeps the store; the worker only borrows it, so that it never ends there.
  const AppDatabase* store = database.get();
  auto recover = [store] { return store->recoverReplacementRuns(QDateTime::currentDateTimeUtc()); };
  std::optional<ReplacementUndo> completed;
  // One that cannot be taken back yet stays recorded for the next start, which it must not
  // stop.
  try {
    completed = co_await onWorkerThread(std::move(recover));
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "an interrupted replacement could not be taken back yet:"
                        << error.what();
  }
  std::shared_ptr<const ReplacementUndo> offered;
  if (completed)
    offered = std::make_shared<const ReplacementUndo>(*std::move(completed));
  co_return offered;
}

QString AppEnvironment::storePath(const QString& rootDirectory) {
  return QDir(rootDirectory).filePath(QStringLiteral("colloquay.sqlite"));
}

const QString& AppEnvironment::rootDirectory() const {
  return engine->rootDirectory();
}

AppEnvironment::EngineWatch AppEnvironment::watch(const std::shared_ptr<EngineEnvironment>& engine) {
  if (!engine)
    return {};
  return EngineWatch{.engine = engine, .store = engine->database()};
}

bool AppEnvironment::awaitEngineEnd(const EngineWatch& engine, std::chrono::milliseconds patience) {
  // Wakes the waits below now and then, also when no result comes.
  QTimer tick;
  tick.start(std::chrono::milliseconds(10));
  const auto waitFor = [&](std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!engine.ended() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return engine.ended();
  };
  if (waitFor(patience))
    return true;
  // Its work is stopped at a safe point rather than cut off by the process's exit.
  if (const std::shared_ptr<EngineEnvironment> running = engine.engine.lock()) {
    qCInfo(modelLog) << "the engine's work did not end in time; stopping it";
    running->stopWork();
  }
  return waitFor(stoppedWorkPatience);
}

} // namespace tov
