#pragma once

// The engine as the settings and the onboarding see it: a database file, a catalog (with or
// without the on-device engine, for the user's languages) and a credential store, the real
// keyring where a test asks for it.

#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tov::test {

inline const QString keyringService = QStringLiteral("local.colloquay.Colloquay.providers");

struct CatalogChoice {
  bool onDevice = false;  // the real pocketsphinx engine, offered in the catalog
  QStringList preferredLanguages{QStringLiteral("en-US")};
};

class ConfigRig {
public:
  explicit ConfigRig(std::shared_ptr<CredentialStore> credentials = std::make_shared<InMemoryCredentialStore>(),
                     CatalogChoice catalog = {})
      : ConfigRig(std::move(credentials),
                  std::make_shared<ProviderRegistry>(
                      std::make_shared<HttpSession>(),
                      catalog.onDevice ? std::make_shared<SystemSpeechEngine>() : nullptr,
                      catalog.preferredLanguages)) {}
  // Over a catalog of the test's own.
  ConfigRig(std::shared_ptr<CredentialStore> credentials, std::shared_ptr<ProviderRegistry> registry)
      : credentials(std::move(credentials)), registry(std::move(registry)),
        engine(std::make_unique<EngineEnvironment>(database, folder.path(), this->registry,
                                                   this->credentials, false)) {}

  [[nodiscard]] QList<ProviderConfigRecord> configs(ProviderKind kind) const {
    return database->fetchProviderConfigsOfKind(kind);
  }

  DatabaseFolder folder;
  std::shared_ptr<AppDatabase> database = folder.open();
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<ProviderRegistry> registry;
  std::unique_ptr<EngineEnvironment> engine;
};

// User defaults in a file of their own; reopen() is the next start of the program.
class DefaultsFile {
public:
  [[nodiscard]] QSettings& settings() { return *m_settings; }
  void reopen() {
    m_settings->sync();
    m_settings = open();
  }

private:
  [[nodiscard]] std::unique_ptr<QSettings> open() const {
    return std::make_unique<QSettings>(m_dir.path() + QStringLiteral("/Colloquay.conf"),
                                       QSettings::NativeFormat);
  }
  QTemporaryDir m_dir;
  std::unique_ptr<QSettings> m_settings = open();
};

} // namespace tov::test
