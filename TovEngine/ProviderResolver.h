#pragma once

#include "TovEngine/ResolvedModel.h"

#include <QString>

#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class ASRProvider;
class CredentialStore;
class ProviderRegistry;

// Turns a stored provider configuration into a working service: a chat model with the name
// to record with its output, or a speech-to-text transcriber. Joins the configuration row,
// its secrets in the credential store and the registry's factories; keeps nothing, so an
// edit or deletion takes effect on the next call. The caller always names the
// configuration.
//
// Immutable; any thread, several at once. Each call blocks the calling thread for one read
// of the configurations and, when resolving, one credential-store read per secret field
// (the keyring answers on its own thread; nothing here runs an event loop). Nothing is
// written.
class ProviderResolver {
public:
  ProviderResolver(std::shared_ptr<AppDatabase> database,
                   std::shared_ptr<const ProviderRegistry> registry,
                   std::shared_ptr<CredentialStore> credentials);

  // The provider with the configuration's model, or its display name when it has none.
  // Throws ProviderError: transient when the configurations cannot be read, permanent for
  // every other failure; ModelConfigurationMissingError when no language-model
  // configuration of that id is stored, so that the runners can tell "no model" apart.
  [[nodiscard]] ResolvedModel resolveLLM(const QString& configID) const;
  // Throws ProviderError: transient when the configurations cannot be read, permanent when
  // the configuration is gone, authentication when it exists but cannot be used (so that
  // the transcription queue pauses until the user mends it).
  [[nodiscard]] std::shared_ptr<ASRProvider> resolveTranscriber(const QString& configID) const;
  // Whether the configuration's transcriber takes hotwords; none when that cannot be told.
  // Never reads the credential store and never throws.
  [[nodiscard]] std::optional<bool> transcriberSupportsHotwords(const QString& configID) const;

private:
  std::shared_ptr<AppDatabase> m_database;
  std::shared_ptr<const ProviderRegistry> m_registry;
  std::shared_ptr<CredentialStore> m_credentials;
};

} // namespace tov
