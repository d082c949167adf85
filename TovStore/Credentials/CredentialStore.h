#pragma once

#include "TovCore/Support/Error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tov {

// A failed call of the secret store. `status()` is the store's own code of the failure
// (for the system keyring, the keyring library's error number); two errors are equal when
// their codes are. The description is for logs and details: callers word the failure.
class CredentialStoreError : public Error {
public:
  enum class Reach {
    answered,     // the store was there and refused or failed the call
    unavailable,  // no store answers at all (no Secret Service running)
  };

  CredentialStoreError(std::int32_t status, QString description, Reach reach = Reach::answered);

  [[nodiscard]] std::int32_t status() const noexcept { return m_status; }
  // Whether the store itself is missing, rather than one call failing: callers tell the
  // user to start it instead of re-entering a secret.
  [[nodiscard]] bool isStoreUnavailable() const noexcept { return m_reach == Reach::unavailable; }

  friend bool operator==(const CredentialStoreError& a, const CredentialStoreError& b) {
    return a.m_status == b.m_status;
  }

private:
  std::int32_t m_status;
  Reach m_reach;
};

// Secrets of model-service configurations, one text per scope and key (the configuration's
// id and the secret field's key). Shared by every caller on every thread; each call blocks
// until the store has answered and throws CredentialStoreError when it could not.
class CredentialStore {
public:
  virtual ~CredentialStore() = default;

  // The secret, or nothing when none is stored.
  [[nodiscard]] virtual std::optional<QString> read(const QString& scope, const QString& key) = 0;
  // Stores `value` in place of any earlier secret. An absent or empty value removes the
  // secret instead. When the store fails, the earlier secret is still there.
  virtual void write(const std::optional<QString>& value, const QString& scope,
                     const QString& key) = 0;
  // Removes the secret under each key, in order; the first failure stops and is thrown, so
  // the keys after it stay. Keys that hold nothing are fine.
  virtual void remove(const QString& scope, const QStringList& keys) = 0;

  // The name of one secret: scope, ".", key, joined as they are. Configuration ids hold no
  // full stop, so two configurations never share a name.
  [[nodiscard]] static QString account(const QString& scope, const QString& key);
};

} // namespace tov
