/*
 * Sorts SQLite result codes into the kinds callers act on, and wraps a failed migration's error
 * without losing its code or statement.
 */
#include "TovStore/Sql/DatabaseError.h"

#include <sqlite3.h>

namespace tov {

DatabaseError::DatabaseError(int resultCode, QString message, QString sql)
    : Error(std::move(message)), m_resultCode(resultCode), m_sql(std::move(sql)) {}

DatabaseError::Kind DatabaseError::kindOf(int resultCode) noexcept {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
  switch (resultCode & 0xff) {
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return Kind::busy;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    return Kind::damaged;
  case SQLITE_READONLY:
    return Kind::readOnly;
  case SQLITE_FULL:
    return Kind::full;
  case SQLITE_CANTOPEN:
  case SQLITE_PERM:
    return Kind::cannotOpen;
  case SQLITE_IOERR:
    return Kind::ioError;
  default:
    return Kind::other;
  }
}

// The base is built first, so the message reads identifier before it is moved into the member.
MigrationError::MigrationError(QString identifier, const DatabaseError& failure)
    : DatabaseError(failure.resultCode(),
                    QStringLiteral("migration %1: %2").arg(identifier, failure.description()),
                    failure.sql()),
      m_identifier(std::move(identifier)) {}

} // namespace tov
