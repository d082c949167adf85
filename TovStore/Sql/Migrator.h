#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tov {

class SqlConnection;
class Transaction;

// Named schema migrations, each run once per database file, in registration order. The
// identifiers applied are kept in the bookkeeping table "appliedMigration"; identifiers
// there that are not registered (a file written by a newer build) are left alone.
class Migrator {
public:
  using Migration = std::function<void(Transaction&)>;

  // Identifiers must be unique.
  void registerMigration(const QString& identifier, Migration migration);
  [[nodiscard]] QStringList identifiers() const;
  // The migrations up to and including `identifier` (all when it is not registered).
  [[nodiscard]] Migrator upTo(const QString& identifier) const;

  // Runs each migration not yet applied in its own write transaction on `writer`, with
  // foreign-key enforcement off during it and a foreign-key check of the whole database
  // before it commits. The first failure rolls back that migration, stops, and is thrown
  // (MigrationError, or what the migration threw); migrations before it stay applied.
  void migrate(SqlConnection& writer) const;

  // The identifiers recorded in the bookkeeping table, in the order they were applied.
  [[nodiscard]] static QStringList appliedIdentifiers(Transaction& transaction);

private:
  struct Entry {
    QString identifier;
    Migration migration;
  };
  std::vector<Entry> m_migrations;
};

} // namespace tov
