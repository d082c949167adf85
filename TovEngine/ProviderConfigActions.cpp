/*
 * Carries out the form's actions on provider configurations and turns caught exceptions into lines
 * for display. Saving checks the descriptor's required fields before it touches the database, and
 * makeDefault() rebuilds a full draft from the stored row and values, then goes through the same
 * save(). Deleting goes straight to the database with the credential store. The connection test
 * writes nothing: it builds a provider from the given values and awaits the connection tester.
 */
#include "TovEngine/ProviderConfigActions.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ConnectionTester.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QDateTime>

#include <algorithm>

namespace tov::ProviderConfigActions {

namespace {

// The string table's separator between missing-field labels; the enumeration comma when no
// table is installed.
QString fieldSeparator() {
  const QString separator = localized("服务配置字段分隔符");
  // Getting the key itself back is taken as the sign that no translation was found.
  return separator == QStringLiteral("服务配置字段分隔符") ? QStringLiteral("、") : separator;
}

ProviderConfigFailure saveFailed(const std::exception& error) {
  return {localized("服务配置保存失败：%@", describeError(error))};
}

std::optional<QString> labelOf(const ProviderDescriptor& descriptor, const QString& key) {
  for (const ConfigField& field : descriptor.fields)
    if (field.key == key)
      return field.label;
  return std::nullopt;
}

} // namespace

std::variant<QString, ProviderConfigFailure> save(const EngineEnvironment& environment,
                                                  const ProviderDescriptor& descriptor,
                                                  const ConfigDraft& draft) {
  const QStringList missing = descriptor.missingRequiredFields(draft.values);
  if (!missing.isEmpty()) {
    QStringList labels;
    // Labels follow the order of the missing keys; a key without a field in the descriptor adds no
    // label, yet the save is still refused.
    for (const QString& key : missing)
      if (const std::optional<QString> label = labelOf(descriptor, key))
        labels.append(*label);
    return ProviderConfigFailure{localized("❌ 请填写：%@", labels.join(fieldSeparator()))};
  }
  try {
    return environment.database()
        ->saveProviderConfig(draft.id, descriptor, draft.presetID, draft.displayName, draft.values,
                             draft.makeDefault, environment.credentials(),
                             QDateTime::currentDateTimeUtc())
        .id;
  } catch (const std::exception& error) {
    return saveFailed(error);
  }
}

std::optional<ProviderConfigFailure> deleteConfig(const EngineEnvironment& environment,
                                                  const QString& configID,
                                                  const ProviderDescriptor& descriptor) {
  try {
    environment.database()->deleteProviderConfig(configID, descriptor, environment.credentials(),
                                                 QDateTime::currentDateTimeUtc());
    return std::nullopt;
  } catch (const std::exception& error) {
    return ProviderConfigFailure{localized("❌ 删除失败：%@", describeError(error))};
  }
}

std::optional<ProviderConfigFailure> makeDefault(const EngineEnvironment& environment,
                                                 const QString& configID,
                                                 const ProviderDescriptor& descriptor) {
  // Shared by two cases: no row matches, or the row was listed but its values are gone by the time
  // they are loaded.
  const ProviderConfigFailure missing{localized("配置不存在")};
  ConfigDraft draft{.id = configID, .descriptorID = descriptor.id, .makeDefault = true};
  try {
    const QList<ProviderConfigRecord> rows = environment.database()->fetchProviderConfigs();
    const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const ProviderConfigRecord& r) {
      // Both ids must match, so a configuration stored under another descriptor is reported as not
      // existing.
      return r.id == configID && r.descriptorID == descriptor.id;
    });
    if (row == rows.cend())
      return missing;
    draft.presetID = row->presetID;
    draft.displayName = row->displayName;
    // Reads the values through the credential store as well, because save() checks and writes the
    // draft as a whole. Without the stored values, a required field would count as missing and the
    // change of default would be refused.
    const std::optional<ResolvedProviderConfig> loaded =
        environment.database()->loadProviderConfigValues(configID, descriptor,
                                                         environment.credentials());
    if (!loaded)
      return missing;
    draft.values = loaded->values;
  } catch (const std::exception& error) {
    return saveFailed(error);
  }
  // Can stand outside the try block because save() turns its own store exceptions into a failure.
  // A stored configuration that lacks a required field ends here with the same fill-in line a form
  // would get.
  const auto saved = save(environment, descriptor, draft);
  if (const auto* failure = std::get_if<ProviderConfigFailure>(&saved))
    return *failure;
  return std::nullopt;
}

// The descriptor and values are taken by copy, so they live in the coroutine's frame across the
// suspension. The clock is only referenced and is passed on to the tester, so it has to outlive
// the test.
QCoro::Task<QString> testConnection(const EngineEnvironment& environment,
                                    ProviderDescriptor descriptor, QMap<QString, QString> values,
                                    const MonotonicClock& clock) {
  try {
    switch (descriptor.kind) {
    case ProviderKind::llm: {
      // The registry may refuse the values by throwing ProviderError, which the handler below
      // turns into the result line before any connection is tried.
      std::shared_ptr<LLMProvider> provider =
          environment.registry().makeLLMProvider(descriptor.id, values);
      QCoro::Task<QString> test = ConnectionTester::testLLM(std::move(provider), testLimit, clock);
      co_return co_await std::move(test);
    }
    case ProviderKind::asr: {
      std::shared_ptr<ASRProvider> provider =
          environment.registry().makeASRProvider(descriptor.id, values);
      QCoro::Task<QString> test = ConnectionTester::testASR(std::move(provider), testLimit, clock);
      co_return co_await std::move(test);
    }
    }
  } catch (const ProviderError& error) {
    co_return localized("服务配置错误：%@", error.message());
  }
  // Reached only when the kind matches neither case; the result is then an empty line.
  co_return {};
}

} // namespace tov::ProviderConfigActions
