#pragma once

#include "TovStore/Credentials/CredentialStore.h"

namespace tov {

// Secrets kept in the system keyring through the Secret Service (gnome-keyring, KWallet's
// bridge, ...), one item per secret: service `service()`, account scope + "." + key, value
// the secret's UTF-8 bytes. Never falls back to a plain-text file.
//
// Calls block the calling thread until the keyring answers; the keyring jobs themselves run
// on one keyring thread shared by the whole process (so no caller spins an event loop).
// Must not be called from that thread. With no Secret Service on the session bus, every
// call throws a CredentialStoreError that says so.
class KeychainCredentialStore final : public CredentialStore {
public:
  explicit KeychainCredentialStore(QString service);

  [[nodiscard]] const QString& service() const { return m_service; }

  // A stored value that is not valid UTF-8 reads as nothing.
  [[nodiscard]] std::optional<QString> read(const QString& scope, const QString& key) override;
  // A non-empty value replaces the item in one keyring call: no reader ever sees the secret
  // missing, and a failed write leaves the earlier secret in place.
  void write(const std::optional<QString>& value, const QString& scope,
             const QString& key) override;
  void remove(const QString& scope, const QStringList& keys) override;

private:
  const QString m_service;
};

} // namespace tov
