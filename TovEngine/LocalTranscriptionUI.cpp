/*
 * Answers the screens' questions about the on-device speech configuration and changes its
 * language. A record counts as on-device when its descriptor id is the one LocalSpeech names; the
 * search, the label and the transcription check all rest on isLocal. language and setLanguage read
 * and write the value under LocalSpeech::languageKey through the store, which takes the service's
 * descriptor, so both give up when the registry lacks it. leavesUntranscribed combines such reads
 * with an asynchronous question to the speech engine.
 */
#include "TovEngine/LocalTranscriptionUI.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/EngineLog.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QDateTime>

#include <algorithm>

namespace tov::LocalTranscriptionUI {

namespace {

QString localID() {
  return QString::fromUtf16(LocalSpeech::descriptorID);
}

} // namespace

// The list's order decides when several records are on-device. The id is copied out, so it may
// outlive the list.
std::optional<QString> localConfigID(const QList<ProviderConfigRecord>& configs) {
  const auto found = std::find_if(configs.cbegin(), configs.cend(), isLocal);
  return found == configs.cend() ? std::nullopt : std::optional(found->id);
}

bool isLocal(const ProviderConfigRecord& record) {
  return record.descriptorID == localID();
}

// Looks only for the service's descriptor; whether a model exists for the user's language plays no
// part.
bool localUnavailable(const ProviderRegistry& registry) {
  return !registry.descriptor(localID());
}

QList<ProviderDescriptor> cloudDescriptors(const ProviderRegistry& registry) {
  QList<ProviderDescriptor> cloud = registry.availableDescriptors(ProviderKind::asr);
  cloud.removeIf([](const ProviderDescriptor& d) { return d.id == localID(); });
  return cloud;
}

// A record named "Local" shows as "Local（免费）" where the text is not translated; other records show
// their plain name.
QString configLabel(const ProviderConfigRecord& record) {
  return isLocal(record) ? localized("%@（免费）", record.displayName) : record.displayName;
}

std::optional<QString> language(const QString& configID, const EngineEnvironment& environment) {
  const std::optional<ProviderDescriptor> local = environment.registry().descriptor(localID());
  if (!local)
    return std::nullopt;
  try {
    const std::optional<ResolvedProviderConfig> loaded =
        environment.database()->loadProviderConfigValues(configID, *local, environment.credentials());
    if (!loaded)
      return std::nullopt;
    // A missing key gives none, while a stored empty string is returned as it is;
    // leavesUntranscribed treats both alike.
    const auto value = loaded->values.constFind(QString::fromUtf16(LocalSpeech::languageKey));
    return value == loaded->values.cend() ? std::nullopt : std::optional(*value);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "on-device language of" << configID << "unreadable:" << describeError(error);
    return std::nullopt;
  }
}

bool setLanguage(const QString& language, const QString& configID,
                 const EngineEnvironment& environment) {
  const std::optional<ProviderDescriptor> local = environment.registry().descriptor(localID());
  if (!local)
    return false;
  try {
    // The save takes the whole record, so the current one is read first to hand its preset, name
    // and default flag back unchanged.
    const QList<ProviderConfigRecord> configs =
        environment.database()->fetchProviderConfigsOfKind(ProviderKind::asr);
    const auto row = std::find_if(configs.cbegin(), configs.cend(),
                                  [&](const ProviderConfigRecord& c) { return c.id == configID; });
    // An id that names no speech configuration, such as that of a language-model one, ends here
    // before anything is written.
    if (row == configs.cend())
      return false;
    (void)environment.database()->saveProviderConfig(
        configID, *local, row->presetID, row->displayName,
        {{QString::fromUtf16(LocalSpeech::languageKey), language}}, row->isDefault,
        environment.credentials(), QDateTime::currentDateTimeUtc());
    return true;
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "on-device language of" << configID << "not saved:" << describeError(error);
    return false;
  }
}

// The id is taken by value because the coroutine can suspend while the engine answers, when a
// caller's string may be gone. Each step that fails answers false, so true is given only on a
// definite answer from the engine.
QCoro::Task<bool> leavesUntranscribed(QString configID, const EngineEnvironment& environment) {
  // The shared pointer lives in the coroutine's frame and keeps the engine alive across the
  // suspension.
  const std::shared_ptr<LocalSpeechEngine> engine = environment.registry().speechEngine();
  if (!engine)
    co_return false;
  QList<ProviderConfigRecord> configs;
  try {
    configs = environment.database()->fetchProviderConfigsOfKind(ProviderKind::asr);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "speech configurations unreadable:" << describeError(error);
    co_return false;
  }
  const auto row = std::find_if(configs.cbegin(), configs.cend(),
                                [&](const ProviderConfigRecord& c) { return c.id == configID; });
  if (row == configs.cend() || !isLocal(*row))
    co_return false;
  // The locale the provider will use: the stored one, else the user's own.
  QString localeID = language(configID, environment).value_or(QString()).trimmed();
  // Because of the trimming, a stored value of blanks counts as no language, as does a failed
  // read.
  if (localeID.isEmpty())
    localeID = LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages());
  // Only the unsupported status gives true; every other status gives false.
  co_return co_await engine->modelStatus(localeID) == LocalSpeechModelStatus::unsupported;
}

} // namespace tov::LocalTranscriptionUI
