#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredDate.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/RecordError.h"
#include "TovStore/Records/RecordID.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

// Records: one value type per table, one field per column, named like the column. Each
// record type declares its table and its fields in column order, the primary key first:
//
//   struct ProjectRecord {
//     QString id; ...
//     static constexpr const char* table = "project";
//     static constexpr auto fields() {
//       using R = ProjectRecord;
//       return std::tuple_cat(commonFields<R>(), std::tuple{Field{"name", &R::name}, ...});
//     }
//   };
//
// and is read from and written into rows by decodeRecord() and encodeRecord(), with one
// stored form per field type (record::Column<T>):
//   text -> TEXT as it is (empty stays empty); integer -> INTEGER; double -> REAL;
//   boolean -> INTEGER 1 or 0; instant -> TEXT "yyyy-MM-dd HH:mm:ss.SSS" in UTC;
//   enumeration -> TEXT, its stored value; optional -> NULL when absent;
//   lists and nested values -> TEXT, compact JSON with sorted keys (json::recordText).
// Records hold no hidden state: nothing is filled in on insert or update.
namespace tov {

// One column value as SQLite holds it; std::monostate is NULL.
using ColumnValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

// The named column values of one row, in column order.
class StoredRow {
public:
  void reserve(qsizetype columns) { m_columns.reserve(columns); }
  void append(QString column, ColumnValue value);
  // The value of `column`, or nullptr when the row has no such column. The column at
  // `expectedIndex`, when given, is looked at first.
  [[nodiscard]] const ColumnValue* find(QLatin1StringView column,
                                        qsizetype expectedIndex = -1) const;
  [[nodiscard]] const QList<std::pair<QString, ColumnValue>>& columns() const { return m_columns; }

  friend bool operator==(const StoredRow&, const StoredRow&) = default;

private:
  QList<std::pair<QString, ColumnValue>> m_columns;
};

template <class Record, class T>
struct Field {
  const char* name;  // the column
  T Record::*member;
};
// Compilers without deduction for aggregates (clang before 17) need the guide spelled out.
template <class Record, class T>
Field(const char*, T Record::*) -> Field<Record, T>;

// The five fields every table but appSetting begins with, for a record's fields():
//   return std::tuple_cat(commonFields<R>(), std::tuple{Field{"title", &R::title}, ...});
template <class R>
constexpr auto commonFields() {
  return std::tuple{Field{"id", &R::id}, Field{"createdAt", &R::createdAt},
                    Field{"updatedAt", &R::updatedAt}, Field{"deletedAt", &R::deletedAt},
                    Field{"deviceID", &R::deviceID}};
}

// Where a new row comes from: the installation that writes it, when, and its primary key.
struct RowOrigin {
  QString deviceID;
  QDateTime now;
  QString id = newRecordID();
};

// `row` with its five common fields from `origin`: made and updated at its time, not deleted.
// Row builders name only their own fields: withOrigin(origin, TodoRecord{.task = ...}).
template <class R>
[[nodiscard]] R withOrigin(const RowOrigin& origin, R row) {
  row.id = origin.id;
  row.createdAt = origin.now;
  row.updatedAt = origin.now;
  row.deletedAt.reset();
  row.deviceID = origin.deviceID;
  return row;
}

namespace record {

// Thrown by a column codec: why the value does not convert. The record code adds the table
// and column and turns it into a RecordError.
struct ColumnMismatch {
  QString reason;
};

[[nodiscard]] QString describeValue(const ColumnValue& value);

// The stored form of one field type: `static ColumnValue encode(const T&)` and
// `static T decode(const ColumnValue&)`, both throwing ColumnMismatch.
template <class T>
struct Column;

template <>
struct Column<QString> {
  static ColumnValue encode(const QString& value) { return value; }
  static QString decode(const ColumnValue& value);
};

template <>
struct Column<std::int64_t> {
  static ColumnValue encode(std::int64_t value) { return value; }
  static std::int64_t decode(const ColumnValue& value);
};

template <>
struct Column<double> {
  // SQLite would keep a NaN as NULL, a row no read could decode again: refused.
  static ColumnValue encode(double value);
  static double decode(const ColumnValue& value);  // an INTEGER is a number too
};

template <>
struct Column<bool> {
  static ColumnValue encode(bool value) { return std::int64_t{value ? 1 : 0}; }
  static bool decode(const ColumnValue& value);  // any integer but 0 is true
};

template <>
struct Column<QDateTime> {
  static ColumnValue encode(const QDateTime& value);
  static QDateTime decode(const ColumnValue& value);
};

template <StoredEnum E>
struct Column<E> {
  static ColumnValue encode(E value) { return toStored(value); }
  static E decode(const ColumnValue& value) {
    const QString text = Column<QString>::decode(value);
    if (const auto decoded = fromStored<E>(text))
      return *decoded;
    throw ColumnMismatch{QStringLiteral("\"%1\" is no stored value").arg(text)};
  }
};

template <class T>
struct Column<std::optional<T>> {
  static ColumnValue encode(const std::optional<T>& value) {
    return value ? Column<T>::encode(*value) : ColumnValue{};
  }
  static std::optional<T> decode(const ColumnValue& value) {
    if (std::holds_alternative<std::monostate>(value))
      return std::nullopt;
    return Column<T>::decode(value);
  }
};

// Lists and nested values: the text of their JSON (to_json / from_json of T).
template <class T>
struct JsonColumn {
  static ColumnValue encode(const T& value) {
    try {
      return json::recordQString(json::Json(value));
    } catch (const json::JsonError& error) {
      throw ColumnMismatch{error.description()};
    }
  }
  static T decode(const ColumnValue& value) {
    const QString text = Column<QString>::decode(value);
    try {
      return json::parse(text).template get<T>();
    } catch (const json::JsonError& error) {
      throw ColumnMismatch{QStringLiteral("%1 in %2").arg(error.description(), text)};
    } catch (const nlohmann::json::exception& error) {
      throw ColumnMismatch{QStringLiteral("%1 in %2").arg(QString::fromUtf8(error.what()), text)};
    }
  }
};

template <class T>
struct Column<QList<T>> : JsonColumn<QList<T>> {};

[[noreturn]] void throwFieldError(RecordError::Kind kind, const char* table, const char* column,
                                  const QString& reason);

template <class Record, class T>
ColumnValue encodeField(const Record& record, const Field<Record, T>& field) {
  try {
    return Column<T>::encode(record.*field.member);
  } catch (const ColumnMismatch& mismatch) {
    throwFieldError(RecordError::Kind::encoding, Record::table, field.name, mismatch.reason);
  }
}

// `index` is the field's place among the record's fields, where a row selected with every
// field in order has its column.
template <class Record, class T>
void decodeField(Record& record, const Field<Record, T>& field, const StoredRow& row,
                 qsizetype index) {
  const ColumnValue* value = row.find(QLatin1StringView(field.name), index);
  if (value == nullptr)
    throwFieldError(RecordError::Kind::decoding, Record::table, field.name,
                    QStringLiteral("the row has no such column"));
  try {
    record.*field.member = Column<T>::decode(*value);
  } catch (const ColumnMismatch& mismatch) {
    throwFieldError(RecordError::Kind::decoding, Record::table, field.name, mismatch.reason);
  }
}

} // namespace record

// One column value per field, in field order. Throws RecordError (encoding) when a value
// has no stored form: a non-finite number inside a nested value, or an invalid instant.
template <class Record>
[[nodiscard]] StoredRow encodeRecord(const Record& record) {
  StoredRow row;
  std::apply(
      [&](const auto&... field) {
        (row.append(QString::fromLatin1(field.name), record::encodeField(record, field)), ...);
      },
      Record::fields());
  return row;
}

// The record of a row: each field from the column of its name (other columns are ignored).
// The first field whose column is missing, or NULL without being optional, or holds a value
// of the wrong kind, an unknown enumeration text, an unreadable instant or JSON that does not
// decode, throws RecordError (decoding); no partial record comes out.
template <class Record>
[[nodiscard]] Record decodeRecord(const StoredRow& row) {
  Record record;
  std::apply(
      [&](const auto&... field) {
        qsizetype index = 0;
        (record::decodeField(record, field, row, index++), ...);
      },
      Record::fields());
  return record;
}

// The column name and value of the record's primary key (its first field).
template <class Record>
[[nodiscard]] std::pair<QString, ColumnValue> primaryKeyOf(const Record& record) {
  constexpr auto fields = Record::fields();
  const auto& field = std::get<0>(fields);
  return {QString::fromLatin1(field.name), record::encodeField(record, field)};
}

} // namespace tov
