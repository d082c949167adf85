#include "TovCore/Support/ErrorText.h"
#include "TovEngine/ProviderResolver.h"

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineLog.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Credentials/CredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <algorithm>

namespace tov {

namespace {

// How one resolve operation words and classes its failures.
struct Wording {
  ProviderKind service;              // the kind of service it builds
  bool checksRowKind;                // a row of another kind counts as gone
  ProviderErrorCategory unusable;    // an existing configuration that cannot serve
  const char* unregistered;          // "…%@" with the descriptor id the registry lacks
  const char* refused;               // "…%@" with the registry's message
};

Wording llmWording() {
  return {.service = ProviderKind::llm,
          .checksRowKind = true,
          .unusable = ProviderErrorCategory::permanent,
          .unregistered = "不支持的大模型服务类型：%@",
          .refused = "大模型服务配置有误：%@"};
}

Wording transcriberWording() {
  return {.service = ProviderKind::asr,
          .checksRowKind = false,
          .unusable = ProviderErrorCategory::authentication,
          .unregistered = "不支持的服务类型：%@",
          .refused = "转写服务配置有误：%@"};
}

// Permanent; for a chat model the runners' own type, so that they can answer "no model".
[[noreturn]] void throwConfigurationGone(const Wording& wording) {
  switch (wording.service) {
  case ProviderKind::llm:
    throw ModelConfigurationMissingError();
  case ProviderKind::asr:
    throw ProviderError::permanent(
        localized("这场会议使用的转写服务配置已不存在（可能已被删除），无法转写此片段"));
  }
  Q_UNREACHABLE();
}

struct LoadedConfig {
  ProviderConfigRecord row;
  ResolvedProviderConfig values;
};

// The alive row of `configID`, its descriptor and its values with the secrets read.
LoadedConfig loadConfig(const AppDatabase& database, const ProviderRegistry& registry,
                        CredentialStore& credentials, const QString& configID,
                        const Wording& wording) {
  QList<ProviderConfigRecord> rows;
  try {
    rows = database.fetchProviderConfigs();
  } catch (const std::exception& error) {
    throw ProviderError::transient(localized("读取服务配置失败：%@", describeError(error)));
  }
  const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                [&](const ProviderConfigRecord& r) { return r.id == configID; });
  if (row == rows.cend() || (wording.checksRowKind && row->kind != wording.service))
    throwConfigurationGone(wording);
  const std::optional<ProviderDescriptor> descriptor = registry.descriptor(row->descriptorID);
  // A type this build does not offer, such as an on-device service stored on another system.
  if (!descriptor)
    throw ProviderError(wording.unusable, localized(wording.unregistered, row->descriptorID));

  std::optional<ResolvedProviderConfig> values;
  try {
    values = database.loadProviderConfigValues(configID, *descriptor, credentials);
  } catch (const CredentialStoreError& error) {
    qCWarning(engineLog) << "reading the secrets of configuration" << configID
                         << "failed:" << error.description();
    // Re-entering the key would not help while no keyring runs: say what is missing.
    throw ProviderError(
        wording.unusable,
        error.isStoreUnavailable()
            ? localized("系统钥匙串不可用，无法读取已保存的 API Key：请确认 Secret Service（例如 "
                        "gnome-keyring）正在运行")
            : localized("读取已保存的 API Key 失败，请在设置中重新填写"));
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "reading the values of configuration" << configID
                         << "failed:" << error.what();
    throw ProviderError(wording.unusable, localized("读取已保存的 API Key 失败，请在设置中重新填写"));
  }
  // Deleted since the list was read.
  if (!values)
    throwConfigurationGone(wording);
  return {*row, *values};
}

} // namespace

ProviderResolver::ProviderResolver(std::shared_ptr<AppDatabase> database,
                                   std::shared_ptr<const ProviderRegistry> registry,
                                   std::shared_ptr<CredentialStore> credentials)
    : m_database(std::move(database)), m_registry(std::move(registry)),
      m_credentials(std::move(credentials)) {
  Q_ASSERT_X(m_database && m_registry && m_credentials, "ProviderResolver",
             "a resolver needs a database, a registry and a credential store");
}

ResolvedModel ProviderResolver::resolveLLM(const QString& configID) const {
  const Wording wording = llmWording();
  const LoadedConfig config = loadConfig(*m_database, *m_registry, *m_credentials, configID, wording);
  ResolvedModel resolved;
  try {
    resolved.provider = m_registry->makeLLMProvider(config.values.descriptorID, config.values.values);
  } catch (const ProviderError& error) {
    throw ProviderError(wording.unusable, localized(wording.refused, error.message()));
  }
  resolved.modelName = config.values.value(QStringLiteral("model")).value_or(config.row.displayName);
  return resolved;
}

std::shared_ptr<ASRProvider> ProviderResolver::resolveTranscriber(const QString& configID) const {
  const Wording wording = transcriberWording();
  const LoadedConfig config = loadConfig(*m_database, *m_registry, *m_credentials, configID, wording);
  try {
    return m_registry->makeASRProvider(config.values.descriptorID, config.values.values);
  } catch (const ProviderError& error) {
    throw ProviderError(wording.unusable, localized(wording.refused, error.message()));
  }
}

std::optional<bool> ProviderResolver::transcriberSupportsHotwords(const QString& configID) const {
  try {
    const QList<ProviderConfigRecord> rows = m_database->fetchProviderConfigs();
    const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                  [&](const ProviderConfigRecord& r) { return r.id == configID; });
    if (row == rows.cend() || row->kind != ProviderKind::asr)
      return std::nullopt;
    const std::optional<ProviderDescriptor> descriptor = m_registry->descriptor(row->descriptorID);
    if (!descriptor)
      return std::nullopt;
    // The capabilities never depend on a secret: stand-ins let the factory build.
    QMap<QString, QString> values = row->decodeFields();
    for (const QString& key : descriptor->secretKeys())
      values.insert(key, QStringLiteral("placeholder"));
    return m_registry->makeASRProvider(row->descriptorID, values)->capabilities().supportsHotwords;
  } catch (const std::exception& error) {
    qCDebug(engineLog) << "hotword support of configuration" << configID
                       << "cannot be told:" << error.what();
    return std::nullopt;
  }
}

} // namespace tov
