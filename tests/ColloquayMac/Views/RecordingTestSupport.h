#pragma once

// The application model as the application builds it over a seeded home, for the recording
// views: the real store and engine, captures the test scripts (or the sound server's), the
// keyring for service keys, and the privacy consent the test asks for.

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <memory>
#include <optional>

namespace tov::test {

inline std::optional<ConsentStore::Consent> storedConsent() {
  const QSettings defaults;
  return ConsentStore::load(defaults);
}

// Stores consent version 1 now, or clears the stored consent.
inline void storeConsent(bool given) {
  QSettings defaults;
  ConsentStore::clear(defaults);
  if (given)
    ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
}

// A speech service as it is, except that it asks for chunks of `chunkLength`, so a test sees
// several transcribed within seconds rather than one every half minute.
class ShortChunkTranscriber : public ASRProvider {
public:
  ShortChunkTranscriber(std::shared_ptr<ASRProvider> client, std::chrono::seconds chunkLength)
      : m_client(std::move(client)), m_chunkLength(chunkLength) {}
  [[nodiscard]] ProviderCapabilities capabilities() const override {
    ProviderCapabilities capabilities = m_client->capabilities();
    capabilities.maxChunkDuration = m_chunkLength;
    return capabilities;
  }
  QCoro::Task<TranscriptionResult> transcribe(AudioPayload payload, TranscriptionOptions options,
                                              CancelToken cancel) override {
    return m_client->transcribe(std::move(payload), std::move(options), std::move(cancel));
  }

private:
  std::shared_ptr<ASRProvider> m_client;
  std::chrono::seconds m_chunkLength;
};

class RecordingModel {
public:
  enum class Captures { scripted, soundServer };

  RecordingModel() {
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    // The settings file outlives one test in this process.
    QSettings defaults;
    defaults.remove(QStringLiteral("Colloquay.lastProjectID"));
    defaults.remove(QStringLiteral("Colloquay.useLibrary"));
  }
  ~RecordingModel() {
    releaseModel(model);
    storeConsent(false);
  }
  RecordingModel(const RecordingModel&) = delete;
  RecordingModel& operator=(const RecordingModel&) = delete;

  // Builds the environment and the model and starts its background work.
  void start(bool consent, Captures kind = Captures::scripted) {
    storeConsent(consent);
    // The model's store is its own: the seeded one would go on writing beside it.
    home.closeDatabase();
    AppModel::Options options;
    if (kind == Captures::scripted)
      options.makeCapture = captures.factory();
    model = std::make_unique<AppModel>(AppEnvironment::make(), std::move(options));
    model->startBackgroundWork();
  }
  [[nodiscard]] AppDatabase& database() const { return *model->environment().engine->database(); }

  // A multipart speech service at `endpoint` with its key in the environment's credential
  // store (the keyring); the configurations are reloaded.
  QString addSpeechService(const QString& name, const QString& endpoint, bool makeDefault = true) {
    EngineEnvironment& engine = *model->environment().engine;
    const QString id = database()
                           .saveProviderConfig(std::nullopt, OpenAICompatibleASR::descriptor(),
                                               std::nullopt, name,
                                               {{QStringLiteral("endpoint"), endpoint},
                                                {QStringLiteral("model"), QStringLiteral("whisper-1")},
                                                {QStringLiteral("apiKey"), QStringLiteral("sk-view-test")}},
                                               makeDefault, engine.credentials(),
                                               QDateTime::currentDateTimeUtc())
                           .id;
    model->refreshProviderConfigs();
    return id;
  }

  // Removes every stored configuration of `kind` (the on-device one set up at start too).
  void removeConfigurations(ProviderKind kind) {
    EngineEnvironment& engine = *model->environment().engine;
    for (const ProviderConfigRecord& config : database().fetchProviderConfigsOfKind(kind))
      database().deleteProviderConfig(config.id, *engine.registry().descriptor(config.descriptorID),
                                      engine.credentials(), QDateTime::currentDateTimeUtc());
    model->refreshProviderConfigs();
  }

  SeededHome home;
  ScriptedCaptures captures;
  std::unique_ptr<AppModel> model;
};

} // namespace tov::test
