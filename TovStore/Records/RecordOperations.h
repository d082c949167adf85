#pragma once

#include "TovStore/Records/Record.h"
#include "TovStore/Sql/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

// The record operations every table offers, run inside a store operation's transaction:
// insert, update, save, fetch by primary key, fetch of a query, delete of a filter. SQL is
// built from the record's table and field names only; every value is bound.
namespace tov {

namespace record {

// The column names of a record type, in field order.
template <class Record>
[[nodiscard]] QStringList columnNames() {
  return std::apply(
      [](const auto&... field) { return QStringList{QString::fromLatin1(field.name)...}; },
      Record::fields());
}

enum class Conflict { fail, ignore };
[[nodiscard]] QString insertSQL(const QString& table, const QStringList& columns,
                                Conflict conflict = Conflict::fail);
// Every column but the first (the primary key), matched on the first.
[[nodiscard]] QString updateSQL(const QString& table, const QStringList& columns);
[[nodiscard]] QString selectSQL(const QString& table, const QStringList& columns);
void bindValue(Statement& statement, int index, const ColumnValue& value);
// Binds the row's values to ?1, ?2, ... in order.
void bindRow(Statement& statement, const StoredRow& row);
// The names of the statement's result columns.
[[nodiscard]] QStringList columnNames(const Statement& statement);
// The columns of the statement's current row, named `names` (the statement's names).
[[nodiscard]] StoredRow currentRow(const Statement& statement, const QStringList& names);
[[nodiscard]] StoredRow currentRow(const Statement& statement);

template <class Record>
const QString& table() {
  static const QString name = QString::fromLatin1(Record::table);
  return name;
}

} // namespace record

// One INSERT of every field. A taken primary key fails with the database's constraint
// error (DatabaseError) and writes nothing; an encoding failure throws RecordError first.
template <class Record>
void insertRecord(Transaction& transaction, const Record& record) {
  static const QString sql =
      record::insertSQL(record::table<Record>(), record::columnNames<Record>());
  const StoredRow row = encodeRecord(record);
  Statement statement = transaction.prepare(sql);
  record::bindRow(statement, row);
  statement.run();
}

// The same INSERT with conflict resolution IGNORE: true when the row was added, false when a
// primary key or unique key the row repeats kept it out (nothing is written then).
template <class Record>
[[nodiscard]] bool insertRecordOrIgnore(Transaction& transaction, const Record& record) {
  static const QString sql =
      record::insertSQL(record::table<Record>(), record::columnNames<Record>(),
                        record::Conflict::ignore);
  const StoredRow row = encodeRecord(record);
  Statement statement = transaction.prepare(sql);
  record::bindRow(statement, row);
  return statement.run() > 0;
}

// One UPDATE that writes every field into the row with the record's primary key; true when
// that row exists. Never inserts.
template <class Record>
[[nodiscard]] bool updateRecordIfPresent(Transaction& transaction, const Record& record) {
  static const QString sql =
      record::updateSQL(record::table<Record>(), record::columnNames<Record>());
  const StoredRow row = encodeRecord(record);
  Statement statement = transaction.prepare(sql);
  const auto& columns = row.columns();
  for (qsizetype i = 1; i < columns.size(); ++i)
    record::bindValue(statement, static_cast<int>(i), columns[i].second);
  record::bindValue(statement, static_cast<int>(columns.size()), columns.front().second);
  return statement.run() > 0;
}

// As updateRecordIfPresent(); a primary key no row has throws RecordError (notFound).
template <class Record>
void updateRecord(Transaction& transaction, const Record& record) {
  if (!updateRecordIfPresent(transaction, record)) {
    const auto [column, key] = primaryKeyOf(record);
    throw RecordError(RecordError::Kind::notFound,
                      QStringLiteral("%1 with %2 %3")
                          .arg(record::table<Record>(), column, record::describeValue(key)));
  }
}

// Update, or insert when no row has the record's primary key.
template <class Record>
void saveRecord(Transaction& transaction, const Record& record) {
  if (!updateRecordIfPresent(transaction, record))
    insertRecord(transaction, record);
}

// The records of the rows `sql` returns, in its order; `sql` selects from the record's table
// (every column of the record must be among the results). One row that does not decode
// fails the whole fetch with RecordError.
template <class Record, class... Arguments>
[[nodiscard]] QList<Record> fetchRecords(Transaction& transaction, const QString& sql,
                                         const Arguments&... arguments) {
  Statement statement = transaction.query(sql, arguments...);
  const QStringList names = record::columnNames(statement);
  QList<Record> records;
  while (statement.step())
    records.append(decodeRecord<Record>(record::currentRow(statement, names)));
  return records;
}

// "SELECT <every column> FROM <table> WHERE " + `condition` (which may end in ORDER BY).
template <class Record, class... Arguments>
[[nodiscard]] QList<Record> fetchRecordsWhere(Transaction& transaction, const QString& condition,
                                              const Arguments&... arguments) {
  static const QString select =
      record::selectSQL(record::table<Record>(), record::columnNames<Record>());
  return fetchRecords<Record>(transaction, select + QStringLiteral(" WHERE ") + condition,
                              arguments...);
}

// The record whose primary key is `key`, or nothing. Soft-deleted rows are returned too.
template <class Record>
[[nodiscard]] std::optional<Record> fetchRecord(Transaction& transaction, const QString& key) {
  static const QString condition = record::columnNames<Record>().front() + QStringLiteral(" = ?");
  auto records = fetchRecordsWhere<Record>(transaction, condition, key);
  if (records.isEmpty())
    return std::nullopt;
  return std::move(records.front());
}

// "DELETE FROM <table> WHERE " + `condition`: removes rows outright; returns how many.
template <class Record, class... Arguments>
int deleteRecords(Transaction& transaction, const QString& condition,
                  const Arguments&... arguments) {
  return transaction.execute(QStringLiteral("DELETE FROM ") + record::table<Record>() +
                                 QStringLiteral(" WHERE ") + condition,
                             arguments...);
}

} // namespace tov
