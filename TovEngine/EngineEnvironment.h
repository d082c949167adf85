#pragma once

#include "TovCore/Support/Actor.h"
#include "TovEngine/ProviderResolver.h"

#include <QString>

#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class AudioCleanupService;
class BriefingRunner;
class CredentialStore;
class OutlineRunner;
class ProviderRegistry;
class ReplacementService;
class SedimentRunner;
class TitleRunner;
class TranscriptionQueue;
struct VocabularyHint;

// The engine's composition root, built once at start-up: it makes every engine service and
// wires the hand-offs between them, so that no service knows another. Each hand-off is a
// queued invocation on the receiving actor's thread (the purge goes to Qt's thread pool),
// so the caller never waits for the receiver. Nothing runs until the application starts the
// queue's run loop and the runners' resumption.
class EngineEnvironment {
public:
  // The runners and the queue resolve their providers through one resolver over the
  // database, the registry and the credential store; its failures reach them unchanged.
  // Cannot fail; starts nothing.
  EngineEnvironment(std::shared_ptr<AppDatabase> database, QString rootDirectory,
                    std::shared_ptr<const ProviderRegistry> registry,
                    std::shared_ptr<CredentialStore> credentials, bool autoSediment);
  ~EngineEnvironment();
  EngineEnvironment(const EngineEnvironment&) = delete;
  EngineEnvironment& operator=(const EngineEnvironment&) = delete;

  [[nodiscard]] const std::shared_ptr<AppDatabase>& database() const { return m_database; }
  [[nodiscard]] const QString& rootDirectory() const { return m_rootDirectory; }
  [[nodiscard]] const ProviderRegistry& registry() const { return *m_registry; }
  // The configurations' secrets, which the settings' configuration actions write and remove.
  [[nodiscard]] CredentialStore& credentials() const;
  [[nodiscard]] const ProviderResolver& resolver() const { return m_resolver; }
  [[nodiscard]] TranscriptionQueue& queue() const { return *m_queue; }
  [[nodiscard]] BriefingRunner& briefing() const { return *m_briefing; }
  [[nodiscard]] OutlineRunner& outline() const { return *m_outline; }
  [[nodiscard]] SedimentRunner& sediment() const { return *m_sediment; }
  [[nodiscard]] TitleRunner& title() const { return *m_title; }
  [[nodiscard]] ReplacementService& replacements() const { return *m_replacements; }
  // Any thread, when the application ends and its wait for the engine's work has run out:
  // every service refuses new work and cancels what runs, which ends at its next safe point
  // (a stored step, a cancelled call); a notes or outline job stays resumable. The engine
  // itself ends once the last of its holders lets it go.
  void stopWork() const;
  // A new service over the database and the data folder at each call.
  [[nodiscard]] AudioCleanupService cleanup() const;

  // The first stored language-model configuration marked default, else the first at all,
  // among those whose service the registry knows; none when there is none or the store
  // cannot be read.
  [[nodiscard]] static std::optional<QString> defaultLLMConfigID(const AppDatabase& database,
                                                                 const ProviderRegistry& registry);
  // The project vocabulary of a meeting that uses its library (deleted or not); none for a
  // meeting that does not, an empty vocabulary, or a failed read.
  [[nodiscard]] static std::optional<VocabularyHint> meetingVocabulary(const AppDatabase& database,
                                                                       const QString& meetingID);

private:
  std::shared_ptr<AppDatabase> m_database;
  QString m_rootDirectory;
  std::shared_ptr<const ProviderRegistry> m_registry;
  std::shared_ptr<CredentialStore> m_credentials;
  ProviderResolver m_resolver;
  // Declared so that each service goes before those its hand-offs reach.
  ActorPtr<SedimentRunner> m_sediment;
  ActorPtr<TitleRunner> m_title;
  ActorPtr<BriefingRunner> m_briefing;
  ActorPtr<OutlineRunner> m_outline;
  ActorPtr<TranscriptionQueue> m_queue;
  std::unique_ptr<ReplacementService> m_replacements;
};

} // namespace tov
