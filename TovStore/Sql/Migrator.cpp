/*
 * Brings a database up to date by running named schema steps in the order they were registered.
 * migrate reads which identifiers are recorded, then takes each missing one through its own
 * transaction: change, record, reference check, commit. The record goes in with the change it
 * names, so an interrupted run resumes at the first step that did not commit. Foreign-key
 * enforcement belongs to the connection and has to be back on whichever way a step ends.
 */
#include "TovStore/Sql/Migrator.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/SqlConnection.h"
#include "TovStore/Sql/StoreLog.h"
#include "TovStore/Sql/Transaction.h"

#include <QSet>

#include <sqlite3.h>

namespace tov {

namespace {

void checkForeignKeys(Transaction& transaction, const QString& identifier) {
  Statement check = transaction.prepare(QStringLiteral("PRAGMA foreign_key_check"));
  if (check.step()) {
    // Columns: table, rowid, referenced table, foreign-key index.
    throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                        QStringLiteral("migration %1 leaves a broken reference: %2 row %3 names "
                                       "no row of %4")
                            .arg(identifier, check.text(0), check.text(1), check.text(2)));
  }
}

} // namespace

void Migrator::registerMigration(const QString& identifier, Migration migration) {
  // migrate reads the applied set once, before its loop, and the identifier is a primary key: a
  // second entry of the same name would run again and fail on its insert.
  Q_ASSERT_X(!identifiers().contains(identifier), "Migrator::registerMigration",
             "identifier registered twice");
  m_migrations.push_back({identifier, std::move(migration)});
}

QStringList Migrator::identifiers() const {
  QStringList list;
  for (const Entry& entry : m_migrations)
    list.append(entry.identifier);
  return list;
}

Migrator Migrator::upTo(const QString& identifier) const {
  Migrator head;
  for (const Entry& entry : m_migrations) {
    head.m_migrations.push_back(entry);
    // Compared after the copy, so the named entry is included: of a, b, c, upTo(b) keeps a and b.
    if (entry.identifier == identifier)
      break;
  }
  return head;
}

QStringList Migrator::appliedIdentifiers(Transaction& transaction) {
  return transaction.queryTexts(
      QStringLiteral("SELECT identifier FROM appliedMigration ORDER BY rowid"));
}

void Migrator::migrate(SqlConnection& writer) const {
  // The bookkeeping table is the migrator's own; no store SQL reads or writes it.
  writer.executeScript(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS appliedMigration (identifier TEXT NOT NULL PRIMARY KEY)"));
  QSet<QString> applied;
  {
    Transaction reading(writer, false);
    for (const QString& identifier : appliedIdentifiers(reading))
      applied.insert(identifier);
  }
  for (const Entry& entry : m_migrations) {
    if (applied.contains(entry.identifier))
      continue;
    qCInfo(storeLog) << "migrating the database:" << entry.identifier;
    // The pragma is a no-op inside a transaction, so it is switched around it.
    writer.executeScript(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
      // Takes the write lock at once. If that fails no transaction is open, which is why the
      // handlers ask before rolling back.
      writer.executeScript(QStringLiteral("BEGIN IMMEDIATE"));
      Transaction transaction(writer, true);
      entry.migration(transaction);
      transaction.execute(QStringLiteral("INSERT INTO appliedMigration (identifier) VALUES (?)"),
                          entry.identifier);
      // Must come before COMMIT: its throw still rolls the whole step back.
      checkForeignKeys(transaction, entry.identifier);
      writer.executeScript(QStringLiteral("COMMIT"));
    } catch (const DatabaseError& error) {
      if (writer.isInTransaction())
        writer.executeScript(QStringLiteral("ROLLBACK"));
      writer.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
      qCWarning(storeLog) << "migration" << entry.identifier << "failed:" << error.description();
      throw MigrationError(entry.identifier, error);
    } catch (...) {
      // Anything else the migration throws gets the same cleanup but passes on unwrapped.
      if (writer.isInTransaction())
        writer.executeScript(QStringLiteral("ROLLBACK"));
      writer.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
      throw;
    }
    writer.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
  }
}

} // namespace tov
