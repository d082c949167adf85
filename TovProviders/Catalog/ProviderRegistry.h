#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tov {

class HttpSession;
class LLMProvider;
class LocalSpeechEngine;

// The catalog of model services: per kind, each service's descriptor and the factory that
// builds a provider from a configuration's values. Nothing changes after construction, so a
// registry may be copied and read from any thread; factories may run on any thread.
class ProviderRegistry {
public:
  using ASRFactory = std::function<std::shared_ptr<ASRProvider>(const ResolvedProviderConfig&)>;
  using LLMFactory = std::function<std::shared_ptr<LLMProvider>(const ResolvedProviderConfig&)>;

  // A catalog without any service, for a system that offers only what its caller registers
  // (a speech-only set-up has no language models).
  ProviderRegistry() = default;
  // Registers the built-in services; the on-device one only with an engine, its default
  // language picked once from `preferredLanguages`.
  ProviderRegistry(std::shared_ptr<const HttpSession> session,
                   std::shared_ptr<LocalSpeechEngine> speechEngine,
                   const QStringList& preferredLanguages);
  ProviderRegistry(std::shared_ptr<const HttpSession> session,
                   std::shared_ptr<LocalSpeechEngine> speechEngine);

  // The on-device engine the catalog was built with; none without one.
  [[nodiscard]] const std::shared_ptr<LocalSpeechEngine>& speechEngine() const { return m_speechEngine; }

  // Registers the on-device service over `engine` (the constructor does with its engine), its
  // default language picked from `preferredLanguages`; the engine becomes speechEngine().
  void registerLocalSpeech(std::shared_ptr<LocalSpeechEngine> engine, const QStringList& preferredLanguages);
  // Replaces an entry of the same id.
  void registerASR(ProviderDescriptor descriptor, ASRFactory factory);
  void registerLLM(ProviderDescriptor descriptor, LLMFactory factory);

  // By display name in code-point order, the unavailable included.
  [[nodiscard]] QList<ProviderDescriptor> descriptors(ProviderKind kind) const;
  // What the settings offer for new configurations: without the unavailable.
  [[nodiscard]] QList<ProviderDescriptor> availableDescriptors(ProviderKind kind) const;
  [[nodiscard]] QList<ProviderDescriptor> allDescriptors() const;
  // Speech services first, then language models.
  [[nodiscard]] std::optional<ProviderDescriptor> descriptor(const QString& id) const;

  // What a build reports for an id that names no service of `kind`; the engine's resolver
  // words a configuration of an unknown service type the same way.
  [[nodiscard]] static QString unknownServiceText(ProviderKind kind, const QString& id);

  // Throws ProviderError for an unknown id, a missing required value, or what the factory
  // refuses. The values reach the factory as given.
  [[nodiscard]] std::shared_ptr<ASRProvider> makeASRProvider(const QString& id,
                                                             const QMap<QString, QString>& values) const;
  [[nodiscard]] std::shared_ptr<LLMProvider> makeLLMProvider(const QString& id,
                                                             const QMap<QString, QString>& values) const;

private:
  template <class Factory>
  struct Entry {
    ProviderDescriptor descriptor;
    Factory factory;
  };

  std::shared_ptr<LocalSpeechEngine> m_speechEngine;
  QMap<QString, Entry<ASRFactory>> m_entries;
  QMap<QString, Entry<LLMFactory>> m_llmEntries;
};

} // namespace tov
