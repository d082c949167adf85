/*
 * Builds the error of a failed call and the joined secret name: "c1" and "token" give "c1.token".
 */
#include "TovStore/Credentials/CredentialStore.h"

namespace tov {

CredentialStoreError::CredentialStoreError(std::int32_t status, QString description, Reach reach)
    : Error(std::move(description)), m_status(status), m_reach(reach) {
}

QString CredentialStore::account(const QString& scope, const QString& key) {
  return scope + QLatin1Char('.') + key;
}

} // namespace tov
