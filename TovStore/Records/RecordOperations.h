#pragma once

#include "TovStore/Records/Record.h"
#include "TovStore/Sql/CopiedRows.h"
#include "TovStore/Sql/HelperTasks.h"
#include "TovStore/Sql/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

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
// The value in `column` of the statement's current row.
[[nodiscard]] ColumnValue columnValue(const Statement& statement, int column);
[[nodiscard]] ColumnValue columnValue(const ColumnCell& cell);
// The columns of the statement's current row, named `names` (the statement's names).
[[nodiscard]] StoredRow currentRow(const Statement& statement, const QStringList& names);
[[nodiscard]] StoredRow currentRow(const Statement& statement);
// A read into room for `capacity` records found more rows.
[[noreturn]] void throwMoreRowsThanRoom(const Statement& statement, qsizetype capacity);

template <class Record>
const QString& table() {
  static const QString name = QString::fromLatin1(Record::table);
  return name;
}

// A text column's value decoded from its UTF-8 bytes, as Column<T>::decode() would from
// the text; instants skip the QString, since a list read decodes thousands of them.
template <class T>
struct TextColumn {
  static T decode(QByteArrayView utf8) { return Column<T>::decode(QString::fromUtf8(utf8)); }
};

template <>
struct TextColumn<QDateTime> {
  static QDateTime decode(QByteArrayView utf8);
};

template <class T>
struct TextColumn<std::optional<T>> {
  static std::optional<T> decode(QByteArrayView utf8) { return TextColumn<T>::decode(utf8); }
};

// Decodes the rows of one statement into records, each field from the result column of its
// name (looked up once, not per row), as decodeRecord() does from a StoredRow, with the
// same errors. A text column that repeats the bytes of the row before (a device id, a
// status, an empty list) takes that row's decoded value, sharing its string; an instant
// that repeats another instant of its row takes that one's.
template <class Record>
class RowDecoder {
public:
  explicit RowDecoder(const Statement& statement) {
    const QStringList names = columnNames(statement);
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          ((m_columns[index++] = static_cast<int>(names.indexOf(QLatin1StringView(field.name)))),
           ...);
        },
        Record::fields());
  }

  // The current row of a statement, or a copied row.
  template <class Row>
  [[nodiscard]] Record decode(const Row& row) {
    Record record;
    decodeInto(record, row);
    return record;
  }
  // The same into `record`, field by field (a record read into a list's slot is not moved).
  template <class Row>
  void decodeInto(Record& record, const Row& row) {
    m_rowInstant.reset();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (decodeField<I>(record, row), ...);
    }(std::make_index_sequence<fieldCount>());
  }

private:
  using Fields = decltype(Record::fields());
  static constexpr std::size_t fieldCount = std::tuple_size_v<Fields>;

  template <class F>
  struct ValueOf;
  template <class R, class T>
  struct ValueOf<Field<R, T>> {
    using type = T;
  };
  template <class T>
  struct Previous {
    // A column that differed this many rows in a row (an id, a time) is decoded without
    // keeping its bytes from then on.
    static constexpr int givingUp = 8;
    int misses = 0;
    bool isSet = false;
    std::string utf8;
    T value{};
  };
  template <class Tuple>
  struct PreviousValues;
  template <class... F>
  struct PreviousValues<std::tuple<F...>> {
    using type = std::tuple<Previous<typename ValueOf<F>::type>...>;
  };

  template <std::size_t I, class Row>
  void decodeField(Record& record, const Row& row) {
    const auto field = std::get<I>(Record::fields());
    using T = typename ValueOf<std::remove_cvref_t<decltype(field)>>::type;
    const int column = m_columns[I];
    if (column < 0)
      throwFieldError(RecordError::Kind::decoding, Record::table, field.name,
                      QStringLiteral("the row has no such column"));
    try {
      const ColumnCell cell = row.cell(column);
      if (cell.type != SqlType::text) {
        record.*field.member = Column<T>::decode(columnValue(cell));
        return;
      }
      const QByteArrayView utf8 = cell.bytes;
      Previous<T>& previous = std::get<I>(m_previous);
      if (previous.misses >= Previous<T>::givingUp) {
        record.*field.member = decodeText<T>(utf8);
        return;
      }
      if (previous.isSet && utf8 == QByteArrayView(previous.utf8)) {
        record.*field.member = previous.value;
        previous.misses = 0;
        return;
      }
      record.*field.member = decodeText<T>(utf8);
      previous.utf8.assign(utf8.data(), static_cast<std::size_t>(utf8.size()));
      previous.value = record.*field.member;
      previous.isSet = true;
      ++previous.misses;
    } catch (const ColumnMismatch& mismatch) {
      throwFieldError(RecordError::Kind::decoding, Record::table, field.name, mismatch.reason);
    }
  }

  // Instants are compared with the row's last one: a row is often made, changed and
  // started at one time.
  template <class T>
  T decodeText(QByteArrayView utf8) {
    if constexpr (std::is_same_v<T, std::optional<QDateTime>>) {
      return decodeText<QDateTime>(utf8);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
      if (!m_rowInstant || utf8 != m_rowInstant->utf8)
        m_rowInstant = RowInstant{utf8, TextColumn<QDateTime>::decode(utf8)};
      return m_rowInstant->value;
    } else {
      return TextColumn<T>::decode(utf8);
    }
  }

  struct RowInstant {
    QByteArrayView utf8;  // the row's own bytes: valid while the row is
    QDateTime value;
  };

  std::array<int, fieldCount> m_columns{};  // -1: the statement has no such column
  std::optional<RowInstant> m_rowInstant;   // the last instant decoded in the current row
  typename PreviousValues<Fields>::type m_previous;
};

// Rows a read decodes where it steps before it hands the rest to helper threads, and the
// rows of each batch it hands over.
inline constexpr qsizetype rowsDecodedInPlace = 128;
inline constexpr qsizetype rowsPerBatch = 256;

// The rest of a long read: the rows are copied out in batches, each decoded on a helper
// thread while the statement steps on, and appended to `records` in their order. The first
// row that does not decode fails the read, as when the rows are decoded one by one.
template <class Record>
[[nodiscard]] QList<Record> decodeRemainingRows(Statement& statement,
                                                const RowDecoder<Record>& decoder,
                                                QList<Record> records) {
  struct Batch {
    explicit Batch(int columnCount) : rows(columnCount, rowsPerBatch) {}
    CopiedRows rows;
    QList<Record> records;
    std::exception_ptr error;
  };
  std::deque<Batch> batches;  // keeps each batch in place while helpers decode it
  HelperTasks helpers;
  const auto handOver = [&] {
    Batch* batch = &batches.back();
    helpers.start([batch, decoder = decoder]() mutable {
      try {
        batch->records.reserve(batch->rows.size());
        for (qsizetype index = 0; index < batch->rows.size(); ++index)
          batch->records.append(decoder.decode(batch->rows.row(index)));
      } catch (...) {
        batch->error = std::current_exception();
      }
    });
  };
  std::exception_ptr steppingError;
  try {
    const int columnCount = statement.columnCount();
    batches.emplace_back(columnCount);
    while (statement.step()) {
      if (batches.back().rows.size() == rowsPerBatch) {
        handOver();
        batches.emplace_back(columnCount);
      }
      batches.back().rows.append(statement);
    }
    if (batches.back().rows.size() > 0)
      handOver();
  } catch (...) {
    steppingError = std::current_exception();
  }
  helpers.finish();
  // Rows before a failed step come first.
  qsizetype total = records.size();
  for (const Batch& batch : batches) {
    if (batch.error)
      std::rethrow_exception(batch.error);
    total += batch.records.size();
  }
  if (steppingError)
    std::rethrow_exception(steppingError);
  records.reserve(total);
  for (Batch& batch : batches)
    for (Record& record : batch.records)
      records.append(std::move(record));
  return records;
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
  record::RowDecoder<Record> decoder(statement);
  QList<Record> records;
  while (statement.step()) {
    records.append(decoder.decode(statement));
    if (records.size() == record::rowsDecodedInPlace)
      return record::decodeRemainingRows(statement, decoder, std::move(records));
  }
  return records;
}

// "SELECT <every column> FROM <table> WHERE " + `condition` (which may end in ORDER BY).
template <class Record>
[[nodiscard]] QString selectWhereSQL(const QString& condition) {
  static const QString select =
      record::selectSQL(record::table<Record>(), record::columnNames<Record>()) +
      QStringLiteral(" WHERE ");
  return select + condition;
}

// fetchRecords() of selectWhereSQL(`condition`).
template <class Record, class... Arguments>
[[nodiscard]] QList<Record> fetchRecordsWhere(Transaction& transaction, const QString& condition,
                                              const Arguments&... arguments) {
  return fetchRecords<Record>(transaction, selectWhereSQL<Record>(condition), arguments...);
}

// As fetchRecords(), for a read that is one part of a larger one run side by side
// (Transaction::readSideBySide()): decodes each row of the bound `statement` where it steps,
// into out[0], out[1], ..., and returns how many. A row beyond `capacity` throws
// DatabaseError, writing nothing there.
template <class Record>
[[nodiscard]] qsizetype decodeRecordsInto(Record* out, qsizetype capacity, Statement& statement) {
  record::RowDecoder<Record> decoder(statement);
  qsizetype count = 0;
  while (statement.step()) {
    if (count == capacity)
      record::throwMoreRowsThanRoom(statement, capacity);
    decoder.decodeInto(out[count++], statement);
  }
  return count;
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
