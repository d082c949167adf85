/*
 * Keeps speech and language-model services in two maps keyed by id, each entry pairing a
 * descriptor with a factory. The constructor fills the maps from the built-in catalog entries;
 * listings copy descriptors out, sort them by name and filter them. Building a provider goes
 * through lookup, the required-field check and then the factory, and a failure at any of these
 * steps surfaces as an exception. The factories hold shared pointers, so copies of a registry use
 * the same session and engine.
 */
#include "TovProviders/Catalog/ProviderRegistry.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Catalog/HostedService.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Speech/LocalSpeech.h"

#include <algorithm>

namespace tov {

namespace {

// The string table's list separator; the enumeration comma when no table is installed.
QString listSeparator() {
  // A result equal to the key is taken to mean that no translation was found.
  const QString separator = localized("列表分隔符");
  return separator == QStringLiteral("列表分隔符") ? QStringLiteral("、") : separator;
}

// Reports all missing fields in one message instead of stopping at the first. Whether a present
// value is usable is left to the factory.
void checkRequiredFields(const ProviderDescriptor& descriptor, const QMap<QString, QString>& values) {
  const QStringList missing = descriptor.missingRequiredFields(values);
  if (!missing.isEmpty())
    throw ProviderError::permanent(localized("配置缺少必填项：%1").arg(missing.join(listSeparator())));
}

} // namespace

ProviderRegistry::ProviderRegistry(std::shared_ptr<const HttpSession> session,
                                   std::shared_ptr<LocalSpeechEngine> speechEngine)
    : ProviderRegistry(std::move(session), std::move(speechEngine), LocalSpeech::preferredLanguages()) {}

ProviderRegistry::ProviderRegistry(std::shared_ptr<const HttpSession> session,
                                   std::shared_ptr<LocalSpeechEngine> speechEngine,
                                   const QStringList& preferredLanguages) {
  // A null engine leaves the on-device service out of the catalog, and speechEngine() then returns
  // null.
  if (speechEngine)
    registerLocalSpeech(std::move(speechEngine), preferredLanguages);
  // Each factory captures its own copy of the shared pointer, so the session lives as long as any
  // registry copy that can still build from it.
  registerASR(OpenAICompatibleASR::descriptor(), [session](const ResolvedProviderConfig& config) {
    return OpenAICompatibleASR::make(config, session);
  });
  registerASR(OpenAIChatAudioASR::descriptor(), [session](const ResolvedProviderConfig& config) {
    return OpenAIChatAudioASR::make(config, session);
  });
  // The explicit return type is needed: the body never returns, so it would otherwise be deduced
  // as void and not fit ASRFactory.
  registerASR(HostedService::asrDescriptor(),
              [](const ResolvedProviderConfig& config) -> std::shared_ptr<ASRProvider> {
                HostedService::make(config);
              });
  registerLLM(OpenAIChatLLM::descriptor(), [session](const ResolvedProviderConfig& config) {
    return OpenAIChatLLM::make(config, session);
  });
  registerLLM(HostedService::llmDescriptor(),
              [](const ResolvedProviderConfig& config) -> std::shared_ptr<LLMProvider> {
                HostedService::make(config);
              });
}

void ProviderRegistry::registerLocalSpeech(std::shared_ptr<LocalSpeechEngine> engine,
                                           const QStringList& preferredLanguages) {
  // The copy into the member must come first, because the capture below moves the pointer away.
  m_speechEngine = engine;
  registerASR(LocalSpeech::descriptor(LocalSpeech::defaultLocaleID(preferredLanguages)),
              [engine = std::move(engine)](const ResolvedProviderConfig& config) {
                return LocalSpeech::makeProvider(config, engine);
              });
}

void ProviderRegistry::registerASR(ProviderDescriptor descriptor, ASRFactory factory) {
  // The id is copied out first because the next line moves the descriptor, and the order in which
  // arguments are evaluated is not fixed. Reading descriptor.id inside that call could yield a
  // moved-from string.
  const QString id = descriptor.id;
  m_entries.insert(id, {std::move(descriptor), std::move(factory)});
}

// The separate map means an id replaces only an entry of its own kind. Should both maps hold the
// same id, descriptor() returns the speech one.
void ProviderRegistry::registerLLM(ProviderDescriptor descriptor, LLMFactory factory) {
  const QString id = descriptor.id;
  m_llmEntries.insert(id, {std::move(descriptor), std::move(factory)});
}

QList<ProviderDescriptor> ProviderRegistry::allDescriptors() const {
  QList<ProviderDescriptor> all;
  for (const auto& entry : m_entries)
    all.append(entry.descriptor);
  for (const auto& entry : m_llmEntries)
    all.append(entry.descriptor);
  // Names are normalised to NFC for comparison only, so composed and decomposed spellings of one
  // name sort together. Being stable, the sort leaves equal names in the order built above: speech
  // before language models, and by id within each.
  std::stable_sort(all.begin(), all.end(), [](const ProviderDescriptor& a, const ProviderDescriptor& b) {
    return text::compareCodePoints(a.displayName.normalized(QString::NormalizationForm_C),
                                   b.displayName.normalized(QString::NormalizationForm_C)) < 0;
  });
  return all;
}

QList<ProviderDescriptor> ProviderRegistry::descriptors(ProviderKind kind) const {
  QList<ProviderDescriptor> ofKind = allDescriptors();
  // Removing entries keeps the sorted order, so the filtered lists need no second sort.
  ofKind.removeIf([kind](const ProviderDescriptor& d) { return d.kind != kind; });
  return ofKind;
}

QList<ProviderDescriptor> ProviderRegistry::availableDescriptors(ProviderKind kind) const {
  QList<ProviderDescriptor> available = descriptors(kind);
  available.removeIf([](const ProviderDescriptor& d) { return !d.isAvailable; });
  return available;
}

std::optional<ProviderDescriptor> ProviderRegistry::descriptor(const QString& id) const {
  if (const auto found = m_entries.constFind(id); found != m_entries.cend())
    return found->descriptor;
  if (const auto found = m_llmEntries.constFind(id); found != m_llmEntries.cend())
    return found->descriptor;
  return std::nullopt;
}

QString ProviderRegistry::unknownServiceText(ProviderKind kind, const QString& id) {
  switch (kind) {
  case ProviderKind::asr:
    return localized("未知的转写服务类型：%1").arg(id);
  case ProviderKind::llm:
    return localized("未知的大模型服务类型：%1").arg(id);
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::shared_ptr<ASRProvider> ProviderRegistry::makeASRProvider(const QString& id,
                                                               const QMap<QString, QString>& values) const {
  const auto found = m_entries.constFind(id);
  if (found == m_entries.cend())
    throw ProviderError::permanent(unknownServiceText(ProviderKind::asr, id));
  // Runs before the factory, and availability is not tested here. For "hosted-asr" without an
  // account token the error is therefore the missing field; with a token the check passes and the
  // factory throws its own unavailable error.
  checkRequiredFields(found->descriptor, values);
  return found->factory(ResolvedProviderConfig{id, values});
}

std::shared_ptr<LLMProvider> ProviderRegistry::makeLLMProvider(const QString& id,
                                                               const QMap<QString, QString>& values) const {
  // Searches the language models alone, so a speech id such as "openai-compatible-asr" is reported
  // as an unknown language-model service even though descriptor() would find it.
  const auto found = m_llmEntries.constFind(id);
  if (found == m_llmEntries.cend())
    throw ProviderError::permanent(unknownServiceText(ProviderKind::llm, id));
  checkRequiredFields(found->descriptor, values);
  return found->factory(ResolvedProviderConfig{id, values});
}

} // namespace tov
