/*
 * Passes a transaction's work on to its connection. Savepoints form a stack: beginSavepoint()
 * pushes the changed tables as they stand, and the matching release or rollback pops them, so the
 * innermost must end first.
 */
#include "TovStore/Sql/Transaction.h"

#include "TovStore/Sql/DatabasePool.h"
#include "TovStore/Sql/SqlConnection.h"

#include <sqlite3.h>

namespace tov {

Statement Transaction::prepare(const QString& sql) {
  return Statement(m_connection, *m_connection.acquireStatement(sql));
}

void Transaction::executeScript(const QString& sql) {
  m_connection.executeScript(sql);
}

qint64 Transaction::lastInsertRowID() const {
  return sqlite3_last_insert_rowid(m_connection.handle());
}

int Transaction::beginSavepoint() {
  const int number = m_connection.nextSavepointNumber();
  m_connection.executeScript(QStringLiteral("SAVEPOINT s%1").arg(number));
  // Pushed only once SAVEPOINT has succeeded; if it throws, savepoint() runs no rollback that
  // would pop.
  m_savedChanges.push_back(m_connection.changedTables());
  return number;
}

void Transaction::releaseSavepoint(int number) {
  m_connection.executeScript(QStringLiteral("RELEASE s%1").arg(number));
  // Skipped when RELEASE throws, since rollbackSavepoint() then does the pop.
  m_savedChanges.pop_back();
}

void Transaction::rollbackSavepoint(int number) noexcept {
  try {
    // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE removes it.
    m_connection.executeScript(QStringLiteral("ROLLBACK TO s%1; RELEASE s%1").arg(number));
    // Tables changed only inside the savepoint are unchanged again.
    m_connection.restoreChangedTables(std::move(m_savedChanges.back()));
  } catch (...) {
    // The savepoint is gone with the transaction (SQLite rolled it back): the caller's
    // exception, passing on, ends the transaction anyway.
  }
  m_savedChanges.pop_back();
}

void Transaction::runSideBySide(const std::vector<std::function<void(Transaction&)>>& parts) {
  // A writing transaction keeps the parts here, as other connections cannot see its uncommitted
  // changes.
  if (m_sideBySide && !m_writable) {
    m_sideBySide->runSideBySide(m_connection, parts);
    return;
  }
  for (const auto& part : parts)
    part(*this);
}

void Transaction::declareObservedTables(const QStringList& tables) {
  if (!m_connection.isRecording())
    return;
  for (const QString& table : tables)
    m_connection.noteRead(table.toLower());
}

} // namespace tov
