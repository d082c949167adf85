#pragma once

#include "ColloquayMac/Model/AppModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"

#include <QTemporaryDir>

#include <memory>

namespace tov::bench {

// The application model of the views over a database of its own in a temporary folder (the
// data and settings folders pointed there too), with no service configured and no background
// work started. Needs the application object.
class ModelOverDatabase {
public:
  ModelOverDatabase() {
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    m_engine = std::make_shared<EngineEnvironment>(
        m_database, m_dir.path() + "/Colloquay",
        std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr),
        std::make_shared<InMemoryCredentialStore>(), false);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine});
  }
  ~ModelOverDatabase() {
    m_model.reset();
    m_engine.reset();
  }
  ModelOverDatabase(const ModelOverDatabase&) = delete;
  ModelOverDatabase& operator=(const ModelOverDatabase&) = delete;

  [[nodiscard]] AppModel& model() { return *m_model; }
  [[nodiscard]] AppDatabase& database() { return *m_database; }

private:
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  std::shared_ptr<EngineEnvironment> m_engine;
  std::unique_ptr<AppModel> m_model;
};

} // namespace tov::bench
