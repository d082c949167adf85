#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A failure of the database: SQLite's own error (resultCode() is its extended result
// code), or the file system refusing the database's folder (resultCode() is SQLITE_CANTOPEN).
// description() is SQLite's or the file system's message; sql() names the statement.
class DatabaseError : public Error {
public:
  DatabaseError(int resultCode, QString message, QString sql = {});

  [[nodiscard]] int resultCode() const noexcept { return m_resultCode; }
  // The primary result code (SQLITE_CONSTRAINT for every kind of constraint failure).
  [[nodiscard]] int primaryResultCode() const noexcept { return m_resultCode & 0xff; }
  [[nodiscard]] const QString& sql() const noexcept { return m_sql; }

private:
  int m_resultCode;
  QString m_sql;
};

} // namespace tov
