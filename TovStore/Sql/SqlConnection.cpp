/*
 * Wraps one SQLite handle: opens it for its role, keeps prepared statements for reuse and tracks
 * which tables are read and changed. acquireStatement hands out an idle statement or prepares a
 * new one, and releaseStatement makes it idle again. SQLite calls authorize while it compiles SQL
 * and noteUpdate as rows change; they fill the read set and the changed set. Errors SQLite reports
 * while running SQL are noted in the damage latch, if there is one, and a set latch keeps closing
 * from copying the log into the file.
 */
#include "TovStore/Sql/SqlConnection.h"

#include "TovStore/Sql/DamageLatch.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Database/SearchIndex.h"
#include "TovStore/Sql/StoreLog.h"

#include <sqlite3.h>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Other processes (a second copy is refused, but tools may look) get this long to finish.
constexpr int busyTimeoutMs = 5000;

QString lowerName(const char* name) {
  return QString::fromUtf8(name).toLower();
}

// A full-text table keeps its data in shadow tables ("ftsSegment_data", ...): a change to
// one of them is a change to the full-text table a fetch reads.
QString fullTextTableOf(const QString& table) {
  // The name must go on with an underscore after the index's own, so the full-text table itself
  // does not match. The length test comes first to keep the character access in range. For
  // ftsSegment, ftssegment_data has the underscore at position 10 and gives ftssegment.
  for (const SearchIndex& index : SearchIndex::all()) {
    if (table.size() > index.fts.size() && table[index.fts.size()] == u'_' &&
        table.startsWith(index.fts, Qt::CaseInsensitive))
      return QString(index.fts).toLower();
  }
  return {};
}

} // namespace

// Without its memory statistics (which nothing reads) SQLite's allocations take no
// process-wide lock, so connections on several threads (readers opening while others step
// through long reads) do not queue behind one another.
void configureSQLiteOnce() {
  static const bool configured = [] {
    const int result = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (result != SQLITE_OK)
      qCWarning(storeLog) << "SQLite keeps its memory statistics:" << sqlite3_errstr(result);
    return true;
  }();
  (void)configured;
}

SqlConnection::SqlConnection(const QString& path, ConnectionRole role, DamageLatch* damage,
                             const char* fileSystem)
    : m_role(role), m_damage(damage) {
  configureSQLiteOnce();
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (role) {
  case ConnectionRole::writer:
  case ConnectionRole::memory:
  case ConnectionRole::checkpointer:
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    break;
  case ConnectionRole::reader:
    flags |= SQLITE_OPEN_READONLY;
    break;
  }
  const QByteArray file = role == ConnectionRole::memory ? QByteArray(":memory:") : path.toUtf8();
  const int opened = sqlite3_open_v2(file.constData(), &m_db, flags, fileSystem);
  if (opened != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // without one only the bare code is left.
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                 : QString::fromUtf8(sqlite3_errstr(opened));
    const int code = m_db ? sqlite3_extended_errcode(m_db) : opened;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    throw DatabaseError(code, message + u": "_s + path);
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, busyTimeoutMs);
  try {
    if (role == ConnectionRole::writer) {
      // SQLite can answer with the mode still in force instead of failing, so the reply has to be
      // compared. WAL mode is stored in the file, so the reader and checkpointer roles do not set
      // it.
      const QString mode = pragmaText(QStringLiteral("PRAGMA journal_mode = WAL"));
      if (mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0)
        throw DatabaseError(SQLITE_ERROR,
                            QStringLiteral("the database stays in journal mode %1, not WAL: %2")
                                .arg(mode, path));
    }
    // Both settings belong to the connection, not the file, so each role sets them.
    executeScript(QStringLiteral("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON"));
  } catch (...) {
    // The destructor does not run when a constructor throws, so the setting is repeated here.
    if (m_damage && m_damage->isSet())
      sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    throw;
  }
  sqlite3_set_authorizer(m_db, &SqlConnection::authorize, this);
  sqlite3_update_hook(m_db, &SqlConnection::noteUpdate, this);
}

SqlConnection::~SqlConnection() {
  if (!m_db)
    return;
  // The last connection to close would copy the log back into the damaged file.
  if (m_damage && m_damage->isSet())
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // sqlite3_close_v2 puts off the real close while statements remain, so they are finalized first.
  for (auto& [sql, statements] : m_cache)
    for (auto& statement : statements)
      sqlite3_finalize(statement->handle);
  sqlite3_close_v2(m_db);
}

void SqlConnection::executeScript(const QString& sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    const QString text = message ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    const int code = sqlite3_extended_errcode(m_db);
    if (m_damage)
      m_damage->note(code, text);
    throw DatabaseError(code, text, sql);
  }
}

void SqlConnection::executeCached(const QString& sql) {
  CachedStatement* statement = acquireStatement(sql);
  int result = SQLITE_ROW;
  while (result == SQLITE_ROW)
    result = sqlite3_step(statement->handle);
  releaseStatement(statement);
  if (result != SQLITE_DONE)
    throwError(result, sql);
}

QString SqlConnection::pragmaText(const QString& sql) {
  CachedStatement* statement = acquireStatement(sql);
  QString value;
  const int result = sqlite3_step(statement->handle);
  if (result == SQLITE_ROW)
    value = QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(statement->handle, 0)));
  // The column's text is valid only until this reset, so value has to be copied before it.
  releaseStatement(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE)
    throwError(result, sql);
  return value;
}

CachedStatement* SqlConnection::acquireStatement(const QString& sql) {
  // One text may be in use several times at once, and each use needs its own handle. The
  // unique_ptr keeps a returned address valid when the vector grows.
  auto& statements = m_cache[sql];
  for (auto& statement : statements) {
    if (!statement->inUse) {
      statement->inUse = true;
      // Reuse does not compile the text again, so the tables remembered from the prepare are added
      // to the region here.
      if (m_region)
        noteRead({}, statement->readTables);
      return statement.get();
    }
  }
  auto statement = std::make_unique<CachedStatement>();
  statement->sql = sql;
  prepare(*statement);
  statement->inUse = true;
  statements.push_back(std::move(statement));
  return statements.back().get();
}

void SqlConnection::prepare(CachedStatement& statement) {
  const QByteArray text = statement.sql.toUtf8();
  const char* tail = nullptr;
  m_current = &statement;
  const int result = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement.handle, &tail);
  // Cleared before any throw: the caller then destroys the statement, and the authorizer must not
  // write to it afterwards.
  m_current = nullptr;
  if (result != SQLITE_OK)
    throwError(result, statement.sql);
  if (!statement.handle)
    throw DatabaseError(SQLITE_MISUSE, QStringLiteral("empty statement"), statement.sql);
  // One statement per text: trailing statements would be silently ignored.
  for (; tail && *tail; ++tail) {
    // "SELECT 1; " passes, while "SELECT 1; SELECT 2" stops at the second S. The handle is
    // finalized by hand, as the statement has not reached the cache the destructor walks.
    if (!QChar::isSpace(uchar(*tail)) && *tail != ';') {
      sqlite3_finalize(statement.handle);
      statement.handle = nullptr;
      throw DatabaseError(SQLITE_MISUSE, QStringLiteral("more than one statement"), statement.sql);
    }
  }
}

void SqlConnection::releaseStatement(CachedStatement* statement) {
  // An unfinished statement would hold its transaction open. Bindings survive a reset and are
  // cleared separately, so the next user starts with nulls.
  sqlite3_reset(statement->handle);
  sqlite3_clear_bindings(statement->handle);
  statement->inUse = false;
}

void SqlConnection::throwError(int resultCode, const QString& sql) const {
  // sqlite3_errmsg describes the connection's last error, which is this one.
  const int code = sqlite3_extended_errcode(m_db) != SQLITE_OK ? sqlite3_extended_errcode(m_db)
                                                              : resultCode;
  const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
  if (m_damage)
    m_damage->note(code, message);
  throw DatabaseError(code, message, sql);
}

void SqlConnection::noteRead(const QString& table, const QSet<QString>& more) {
  if (!table.isEmpty()) {
    if (m_current)
      m_current->readTables.insert(table);
    if (m_region)
      m_region->insert(table);
  }
  if (m_region && !more.isEmpty())
    m_region->unite(more);
}

void SqlConnection::beginTracking() {
  m_changed.clear();
  // A name left from the last transaction would make noteUpdate skip that table if it were the
  // first to change in this one.
  m_lastChanged.clear();
  m_tracking = true;
}

bool SqlConnection::isInTransaction() const {
  // SQLite may itself roll back on some errors, such as a full disk, so this asks it rather than
  // counting BEGINs.
  return sqlite3_get_autocommit(m_db) == 0;
}

int SqlConnection::authorize(void* self, int action, const char* first, const char*,
                             const char*, const char*) {
  auto* connection = static_cast<SqlConnection*>(self);
  switch (action) {
  case SQLITE_READ:
    if (first)
      connection->noteRead(lowerName(first));
    return SQLITE_OK;
  case SQLITE_DELETE:
    // A DELETE without WHERE would empty the table in one step, without telling the
    // update hook; answering IGNORE makes SQLite delete row by row instead.
    if (first && qstrnicmp(first, "sqlite_", 7) != 0)
      return SQLITE_IGNORE;
    return SQLITE_OK;
  default:
    return SQLITE_OK;
  }
}

void SqlConnection::noteUpdate(void* self, int, const char*, const char* table, long long) {
  auto* connection = static_cast<SqlConnection*>(self);
  if (!connection->m_tracking || !table)
    return;
  // Bulk writes report the same table row after row.
  if (connection->m_lastChanged == table)
    return;
  connection->m_lastChanged = table;
  const QString name = lowerName(table);
  if (connection->m_changed.contains(name))
    return;
  connection->m_changed.insert(name);
  // The shadow table's own name stays in the set beside that of its full-text table.
  const QString fullText = fullTextTableOf(name);
  if (!fullText.isEmpty())
    connection->m_changed.insert(fullText);
}

} // namespace tov
