#pragma once

#include "TovStore/Credentials/CredentialStore.h"

#include <QHash>

#include <mutex>

namespace tov {

// Secrets kept in memory only, for running without a system keyring. Never throws.
class InMemoryCredentialStore final : public CredentialStore {
public:
  InMemoryCredentialStore() = default;

  [[nodiscard]] std::optional<QString> read(const QString& scope, const QString& key) override;
  void write(const std::optional<QString>& value, const QString& scope,
             const QString& key) override;
  // Takes the lock once per key, so other calls may come in between two keys.
  void remove(const QString& scope, const QStringList& keys) override;

private:
  std::mutex m_mutex;
  QHash<QString, QString> m_storage;  // account -> secret, under m_mutex
};

} // namespace tov
