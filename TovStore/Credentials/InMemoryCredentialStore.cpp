/*
 * Keeps secrets in one hash keyed by the joined account name, with one mutex held around each
 * lookup or change.
 */
#include "TovStore/Credentials/InMemoryCredentialStore.h"

namespace tov {

std::optional<QString> InMemoryCredentialStore::read(const QString& scope, const QString& key) {
  const std::lock_guard lock(m_mutex);
  const auto found = m_storage.constFind(account(scope, key));
  if (found == m_storage.constEnd())
    return std::nullopt;
  // Copied out before the lock is released, so a later write cannot alter it.
  return *found;
}

void InMemoryCredentialStore::write(const std::optional<QString>& value, const QString& scope,
                                    const QString& key) {
  const std::lock_guard lock(m_mutex);
  // Empty text is never stored, so a found entry is non-empty.
  if (value && !value->isEmpty())
    m_storage.insert(account(scope, key), *value);
  else
    m_storage.remove(account(scope, key));
}

void InMemoryCredentialStore::remove(const QString& scope, const QStringList& keys) {
  for (const QString& key : keys) {
    const std::lock_guard lock(m_mutex);
    m_storage.remove(account(scope, key));
  }
}

} // namespace tov
