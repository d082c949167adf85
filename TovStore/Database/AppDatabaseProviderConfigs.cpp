#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Credentials/CredentialStore.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/RecordError.h"
#include "TovStore/Errors/ProviderConfigStoreError.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Sql/StoreLog.h"

#include <vector>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

QList<ProviderConfigRecord> liveConfigs(Transaction& tx) {
  return fetchRecordsWhere<ProviderConfigRecord>(tx, u"deletedAt IS NULL ORDER BY createdAt, id"_s);
}

QList<ProviderConfigRecord> liveConfigsOfKind(Transaction& tx, ProviderKind kind) {
  return fetchRecordsWhere<ProviderConfigRecord>(
      tx, u"deletedAt IS NULL AND kind = ? ORDER BY createdAt, id"_s, toStored(kind));
}

// The keys of the descriptor's secret fields, each once, in field order.
QStringList secretKeysOf(const ProviderDescriptor& descriptor) {
  QStringList keys = descriptor.secretKeys();
  keys.removeDuplicates();
  return keys;
}

// The values that are not secret, as the row keeps them: a compact JSON object of strings,
// keys in ascending order.
QString publicFieldsJSON(const QMap<QString, QString>& values, const QStringList& secretKeys) {
  json::Json fields = json::Json::object();
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    if (!secretKeys.contains(it.key()))
      fields[it.key().toStdString()] = it.value().toStdString();
  return json::recordQString(fields);
}

// One secret a save replaced, with what the store held before.
struct ReplacedSecret {
  QString key;
  std::optional<QString> earlier;
};

// Puts the earlier secrets back (for a new configuration: none, so they go). Runs while an
// error is already on its way to the caller, so its own failures are only logged.
void restoreSecrets(CredentialStore& credentials, const QString& scope,
                    const std::vector<ReplacedSecret>& replaced) noexcept {
  for (const ReplacedSecret& secret : replaced) {
    try {
      credentials.write(secret.earlier, scope, secret.key);
    } catch (const CredentialStoreError& error) {
      qCWarning(storeLog) << "could not restore the secret" << secret.key << "of configuration"
                          << scope << ":" << error.description();
    }
  }
}

// Writes the value `values` holds for each secret key (removing the secret where it holds
// none or an empty one). When a write fails, the secrets written before it are restored
// and the error is thrown.
std::vector<ReplacedSecret> writeSecrets(CredentialStore& credentials, const QString& scope,
                                         const QStringList& secretKeys,
                                         const QMap<QString, QString>& values, bool isEdit) {
  std::vector<ReplacedSecret> replaced;
  try {
    for (const QString& key : secretKeys) {
      ReplacedSecret secret{.key = key,
                            .earlier = isEdit ? credentials.read(scope, key) : std::nullopt};
      const auto value = values.constFind(key);
      credentials.write(value == values.cend() ? std::nullopt : std::optional(*value), scope, key);
      replaced.push_back(std::move(secret));
    }
  } catch (...) {
    restoreSecrets(credentials, scope, replaced);
    throw;
  }
  return replaced;
}

} // namespace

// The live configurations, oldest first (ties by id). One read each.
QList<ProviderConfigRecord> AppDatabase::fetchProviderConfigs() const { return read(liveConfigs); }

QList<ProviderConfigRecord> AppDatabase::fetchProviderConfigsOfKind(ProviderKind kind) const {
  return read([&](Transaction& tx) { return liveConfigsOfKind(tx, kind); });
}

std::optional<ProviderConfigRecord> AppDatabase::fetchDefaultProviderConfig(ProviderKind kind) const {
  for (ProviderConfigRecord& config : fetchProviderConfigsOfKind(kind))
    if (config.isDefault)
      return std::move(config);
  return std::nullopt;
}

// Saves a new configuration, or edits the live one `id` names (a given id that names no
// row makes a new configuration with a new id). The secrets are written first; when one
// fails, those written are put back and nothing is saved. A new configuration becomes its
// kind's default when it is the kind's first, and any saved one with `makeDefault`.
// An edit keeps the row's id, descriptor, kind, creation, device and default flag.
// Throws ProviderConfigStoreError: configDeleted for a deleted configuration (nothing is
// written), descriptorMismatch when `descriptor` is not the one an edited configuration
// was made from.
ProviderConfigRecord AppDatabase::saveProviderConfig(
    const std::optional<QString>& id, const ProviderDescriptor& descriptor,
    const std::optional<QString>& presetID, const QString& displayName,
    const QMap<QString, QString>& values, bool makeDefault, CredentialStore& credentials,
    const QDateTime& now) const {
  const QStringList secretKeys = secretKeysOf(descriptor);
  const QString fieldsJSON = publicFieldsJSON(values, secretKeys);

  // An edit keeps the row's descriptor, so only that descriptor's fields can say which
  // values must stay out of the row.
  std::optional<ProviderConfigRecord> edited;
  if (id)
    edited = read([&](Transaction& tx) { return fetchRecord<ProviderConfigRecord>(tx, *id); });
  if (edited && edited->deletedAt)
    throw ProviderConfigStoreError(ProviderConfigStoreError::Case::configDeleted);
  if (edited && edited->descriptorID != descriptor.id)
    throw ProviderConfigStoreError(ProviderConfigStoreError::Case::descriptorMismatch);
  const bool isEdit = edited.has_value();
  const QString configID = isEdit ? edited->id : newRecordID();

  // The secrets go first: a row is saved only once its secrets are, so a failed secret
  // write never leaves a configuration that silently lost its key.
  const std::vector<ReplacedSecret> replaced =
      writeSecrets(credentials, configID, secretKeys, values, isEdit);
  try {
    return write([&](Transaction& tx) {
      Statement alive = tx.query(
          u"SELECT COUNT(*) FROM providerConfig WHERE deletedAt IS NULL AND kind = ?"_s,
          toStored(descriptor.kind));
      const bool isFirstOfKind = alive.step() && alive.int64(0) == 0;
      ProviderConfigRecord config;
      if (isEdit) {
        auto stored = fetchRecord<ProviderConfigRecord>(tx, configID);
        if (!stored || stored->deletedAt)
          throw ProviderConfigStoreError(ProviderConfigStoreError::Case::configDeleted);
        config = std::move(*stored);
        config.presetID = presetID;
        config.displayName = displayName;
        config.fieldsJSON = fieldsJSON;
        config.updatedAt = now;
      } else {
        config = withOrigin({deviceID(), now, configID},
                            ProviderConfigRecord{.descriptorID = descriptor.id,
                                                 .presetID = presetID,
                                                 .displayName = displayName,
                                                 .fieldsJSON = fieldsJSON,
                                                 .isDefault = isFirstOfKind,
                                                 .kind = descriptor.kind});
      }
      if (makeDefault) {
        // Deleted rows lose the flag too.
        tx.execute(u"UPDATE providerConfig SET isDefault = 0, updatedAt = ? WHERE id != ? AND kind = ?"_s,
                   now, config.id, toStored(config.kind));
        config.isDefault = true;
      }
      saveRecord(tx, config);
      return config;
    });
  } catch (const ProviderConfigStoreError&) {
    // Deleted meanwhile: its secrets go with it rather than coming back.
    try {
      credentials.remove(configID, secretKeys);
    } catch (const CredentialStoreError& error) {
      qCWarning(storeLog) << "could not remove the secrets of deleted configuration" << configID
                          << ":" << error.description();
    }
    throw;
  } catch (...) {
    restoreSecrets(credentials, configID, replaced);
    throw;
  }
}

// The values of the live configuration `id`: its fields, with the secrets of the
// descriptor's secret fields that `credentials` holds put over them. Nothing, and no
// secret read, when no live configuration has the id. Throws RecordError (decoding) for
// fields that do not decode, as every other unreadable column.
std::optional<ResolvedProviderConfig> AppDatabase::loadProviderConfigValues(
    const QString& id, const ProviderDescriptor& descriptor, CredentialStore& credentials) const {
  const auto rows = read([&](Transaction& tx) {
    return fetchRecordsWhere<ProviderConfigRecord>(tx, u"deletedAt IS NULL AND id = ?"_s, id);
  });
  if (rows.isEmpty())
    return std::nullopt;
  QMap<QString, QString> values;
  try {
    values = rows.front().decodeFields();
  } catch (const json::JsonError& error) {
    throw RecordError(RecordError::Kind::decoding,
                      QStringLiteral("providerConfig.fieldsJSON: ") + error.description());
  }
  for (const QString& key : descriptor.secretKeys())
    if (auto secret = credentials.read(id, key))
      values.insert(key, *secret);
  return ResolvedProviderConfig{.descriptorID = rows.front().descriptorID, .values = values};
}

// Soft-deletes the configuration (the oldest remaining one of its kind becomes the
// default when it was), then removes the descriptor's secrets under `id`, also when no
// live row had it.
void AppDatabase::deleteProviderConfig(const QString& id, const ProviderDescriptor& descriptor,
                                       CredentialStore& credentials, const QDateTime& now) const {
  write([&](Transaction& tx) {
    const auto rows =
        fetchRecordsWhere<ProviderConfigRecord>(tx, u"deletedAt IS NULL AND id = ?"_s, id);
    if (rows.isEmpty())
      return;
    const ProviderConfigRecord& config = rows.front();
    tx.execute(u"UPDATE providerConfig SET deletedAt = ?, updatedAt = ?, isDefault = 0 WHERE id = ?"_s,
               now, now, id);
    if (!config.isDefault)
      return;
    const auto remaining = liveConfigsOfKind(tx, config.kind);
    if (!remaining.isEmpty())
      tx.execute(u"UPDATE providerConfig SET isDefault = 1, updatedAt = ? WHERE id = ?"_s, now,
                 remaining.front().id);
  });
  // Also when no row was found: secrets left behind by an earlier failure go now.
  credentials.remove(id, descriptor.secretKeys());
}

} // namespace tov
