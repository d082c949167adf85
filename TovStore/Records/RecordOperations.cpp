/*
 * Builds the SQL text for a record's table and moves values between statements and rows. On the
 * way in, the values of a StoredRow are bound to placeholders; on the way out, columnValue() turns
 * a result column, live or copied, into a ColumnValue according to its SqlType. Column order ties
 * the two together: placeholders follow the column list, and the first column is taken as the
 * primary key.
 */
#include "TovStore/Records/RecordOperations.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/TableDefinition.h"

#include <sqlite3.h>

namespace tov::record {

namespace {

QString quotedList(const QStringList& columns, const QString& suffix = {}) {
  QStringList quoted;
  quoted.reserve(columns.size());
  for (const QString& column : columns)
    quoted << quotedName(column) + suffix;
  return quoted.join(QStringLiteral(", "));
}

} // namespace

// Three columns give VALUES (?, ?, ?): one placeholder per column in list order, which is the
// order bindRow() fills.
QString insertSQL(const QString& table, const QStringList& columns, Conflict conflict) {
  QStringList placeholders(columns.size(), QStringLiteral("?"));
  const QString verb = conflict == Conflict::ignore ? QStringLiteral("INSERT OR IGNORE")
                                                    : QStringLiteral("INSERT");
  return QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
      .arg(verb, quotedName(table), quotedList(columns), placeholders.join(QStringLiteral(", ")));
}

// The key's placeholder comes last: for id, name, color the values take ?1 and ?2 and the id takes
// ?3, as updateRecordIfPresent() binds them. At least two columns are needed, since the key alone
// would leave SET empty.
QString updateSQL(const QString& table, const QStringList& columns) {
  return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
      .arg(quotedName(table), quotedList(columns.mid(1), QStringLiteral(" = ?")),
           quotedName(columns.front()));
}

QString selectSQL(const QString& table, const QStringList& columns) {
  return QStringLiteral("SELECT %1 FROM %2").arg(quotedList(columns), quotedName(table));
}

void bindValue(Statement& statement, int index, const ColumnValue& value) {
  struct Bind {
    Statement& statement;
    int index;
    void operator()(std::monostate) const { statement.bind(index, nullptr); }
    void operator()(std::int64_t v) const { statement.bind(index, v); }
    void operator()(double v) const { statement.bind(index, v); }
    void operator()(const QString& v) const { statement.bind(index, v); }
    void operator()(const QByteArray& v) const { statement.bind(index, v); }
  };
  std::visit(Bind{statement, index}, value);
}

void bindRow(Statement& statement, const StoredRow& row) {
  // SQLite numbers parameters from 1, hence the increment before each bind; result columns count
  // from 0.
  int index = 0;
  for (const auto& [column, value] : row.columns())
    bindValue(statement, ++index, value);
}

QStringList columnNames(const Statement& statement) {
  QStringList names;
  const int count = statement.columnCount();
  names.reserve(count);
  for (int column = 0; column < count; ++column)
    names.append(statement.columnName(column));
  return names;
}

StoredRow currentRow(const Statement& statement) {
  return currentRow(statement, columnNames(statement));
}

// decodeRecordsInto() calls this before it decodes the surplus row, so nothing is written past the
// end of the caller's room.
void throwMoreRowsThanRoom(const Statement& statement, qsizetype capacity) {
  throw DatabaseError(SQLITE_INTERNAL,
                      QStringLiteral("more rows than the %1 counted for them").arg(capacity),
                      statement.sql());
}

ColumnValue columnValue(const Statement& statement, int column) {
  switch (statement.type(column)) {
  case SqlType::null:
    return {};
  case SqlType::integer:
    return static_cast<std::int64_t>(statement.int64(column));
  case SqlType::real:
    return statement.real(column);
  case SqlType::text:
    return statement.text(column);
  case SqlType::blob:
    return statement.blob(column);
  }
  return {};
}

// RowDecoder comes here for cells that are not text, so a NULL or a number meets the same
// Column<T>::decode() checks as in decodeRecord(). Text and blob bytes are copied, so the result
// does not depend on the cell's memory.
ColumnValue columnValue(const ColumnCell& cell) {
  switch (cell.type) {
  case SqlType::null:
    return {};
  case SqlType::integer:
    return static_cast<std::int64_t>(cell.integer);
  case SqlType::real:
    return cell.real;
  case SqlType::text:
    return QString::fromUtf8(cell.bytes);
  case SqlType::blob:
    return cell.bytes.toByteArray();
  }
  return {};
}

// `names` also sets how many columns are read, so it must not be longer than the statement's
// result.
StoredRow currentRow(const Statement& statement, const QStringList& names) {
  StoredRow row;
  const int count = static_cast<int>(names.size());
  row.reserve(count);
  for (int column = 0; column < count; ++column)
    row.append(names[column], columnValue(statement, column));
  return row;
}

QDateTime TextColumn<QDateTime>::decode(QByteArrayView utf8) {
  // Parses the bytes directly; just text that fails here pays for a QString, which the
  // ColumnMismatch then quotes.
  if (auto instant = dateFromStoredText(utf8))
    return *std::move(instant);
  // Not the stored form: the general path gives the error.
  return Column<QDateTime>::decode(QString::fromUtf8(utf8));
}

} // namespace tov::record
