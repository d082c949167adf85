/*
 * Creates the on-device speech configuration when nothing speaks against it. configureIfNeeded
 * checks in turn that the registry knows the service, that no refusal applies, that the store can
 * be read and that it holds no on-device record, and then saves one. markDeclined sets the flag
 * that the second check reads.
 */
#include "TovEngine/LocalTranscriptionSetup.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/EngineLog.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QSettings>

#include <algorithm>

namespace tov::LocalTranscriptionSetup {

namespace {

// The default of the descriptor's language field wins; without that field, or without a default in
// it, the locale is derived from the user's preferred languages.
QString chosenLanguage(const ProviderDescriptor& descriptor) {
  const QString languageKey = QString::fromUtf16(LocalSpeech::languageKey);
  const auto field = std::find_if(descriptor.fields.cbegin(), descriptor.fields.cend(),
                                  [&](const ConfigField& f) { return f.key == languageKey; });
  if (field != descriptor.fields.cend() && field->defaultValue)
    return *field->defaultValue;
  return LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages());
}

} // namespace

std::optional<QString> configureIfNeeded(const EngineEnvironment& environment,
                                         const QSettings& defaults, const QDateTime& now) {
  const ProviderRegistry& registry = environment.registry();
  const QString localID = QString::fromUtf16(LocalSpeech::descriptorID);
  const std::optional<ProviderDescriptor> local = registry.descriptor(localID);
  if (!local)
    return std::nullopt;
  // Declining counts only while the user has another speech service to choose.
  if (registry.descriptors(ProviderKind::asr).size() != 1 &&
      defaults.value(declinedKey(), false).toBool())
    return std::nullopt;
  QList<ProviderConfigRecord> configs;
  try {
    configs = environment.database()->fetchProviderConfigsOfKind(ProviderKind::asr);
  } catch (const std::exception& error) {
    // Without the list nobody can tell whether an on-device record exists, so going on could add a
    // second one.
    qCWarning(engineLog) << "on-device set-up skipped, configurations unreadable:" << describeError(error);
    return std::nullopt;
  }
  // One on-device record is enough, whatever its name or language; without this check each start
  // would add another.
  if (std::any_of(configs.cbegin(), configs.cend(),
                  [&](const ProviderConfigRecord& c) { return c.descriptorID == localID; }))
    return std::nullopt;
  // Records of services the registry does not know are ignored. With a single such record this is
  // false and the new configuration is saved as the default; one record of a known service makes
  // it true, and the default stays as it is.
  const bool othersKnown =
      std::any_of(configs.cbegin(), configs.cend(),
                  [&](const ProviderConfigRecord& c) { return registry.descriptor(c.descriptorID); });

  // The user's own language even where the engine has no model for it: the screens say so
  // and offer the languages it has, rather than a service that silently is not there.
  const QString language = chosenLanguage(*local);
  // first() must not be called on an empty list, so a service without presets is saved with none.
  const std::optional<QString> presetID =
      local->presets.isEmpty() ? std::nullopt : std::optional(local->presets.first().id);
  try {
    return environment.database()
        ->saveProviderConfig(std::nullopt, *local, presetID, local->displayName,
                             {{QString::fromUtf16(LocalSpeech::languageKey), language}}, !othersKnown,
                             environment.credentials(), now)
        .id;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "on-device configuration not saved:" << describeError(error);
    return std::nullopt;
  }
}

// Removes no configuration; it only affects later calls of configureIfNeeded, and has no effect
// there while the registry lists exactly one speech service.
void markDeclined(QSettings& defaults) {
  defaults.setValue(declinedKey(), true);
}

} // namespace tov::LocalTranscriptionSetup
