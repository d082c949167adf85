#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A failure of the database: SQLite's own error (resultCode() is its extended result
// code), or the file system refusing the database's folder (resultCode() is SQLITE_CANTOPEN).
// description() is SQLite's or the file system's message; sql() names the statement.
class DatabaseError : public Error {
public:
  // What the failure says of the store, for callers that do not speak SQLite's codes.
  enum class Kind {
    busy,        // another connection holds a lock this one needs (SQLITE_BUSY, SQLITE_LOCKED)
    damaged,     // the file is damaged or no database (SQLITE_CORRUPT, SQLITE_NOTADB)
    readOnly,    // SQLITE_READONLY
    full,        // SQLITE_FULL
    cannotOpen,  // SQLITE_CANTOPEN, SQLITE_PERM
    ioError,     // SQLITE_IOERR
    other,
  };

  DatabaseError(int resultCode, QString message, QString sql = {});

  [[nodiscard]] int resultCode() const noexcept { return m_resultCode; }
  // The primary result code (SQLITE_CONSTRAINT for every kind of constraint failure).
  [[nodiscard]] int primaryResultCode() const noexcept { return m_resultCode & 0xff; }
  [[nodiscard]] Kind kind() const noexcept { return kindOf(m_resultCode); }
  [[nodiscard]] const QString& sql() const noexcept { return m_sql; }

  [[nodiscard]] static Kind kindOf(int resultCode) noexcept;

private:
  int m_resultCode;
  QString m_sql;
};

// A schema migration that failed: kind() and description() are those of its failure.
class MigrationError : public DatabaseError {
public:
  MigrationError(QString identifier, const DatabaseError& failure);

  [[nodiscard]] const QString& identifier() const noexcept { return m_identifier; }

private:
  QString m_identifier;
};

} // namespace tov
