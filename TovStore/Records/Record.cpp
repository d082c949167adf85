/*
 * Converts single column values between C++ types and the kinds a row can hold, and keeps a row as
 * a list of named values. A codec that meets an unsuitable value throws ColumnMismatch;
 * encodeField() and decodeField() catch it and call throwFieldError(), which adds the table and
 * column. Instants decode through the text codec first, so a value of the wrong kind is reported
 * before any parsing.
 */
#include "TovStore/Records/Record.h"

#include <cmath>

namespace tov {

void StoredRow::append(QString column, ColumnValue value) {
  m_columns.emplace_back(std::move(column), std::move(value));
}

// A row selected in field order matches at `expectedIndex` with one comparison; otherwise the scan
// returns the first column of that name. The pointer refers into m_columns, so a later append()
// may invalidate it.
const ColumnValue* StoredRow::find(QLatin1StringView column, qsizetype expectedIndex) const {
  if (expectedIndex >= 0 && expectedIndex < m_columns.size() &&
      m_columns[expectedIndex].first == column)
    return &m_columns[expectedIndex].second;
  for (const auto& [name, value] : m_columns)
    if (name == column)
      return &value;
  return nullptr;
}

namespace record {

namespace {

[[noreturn]] void mismatch(const char* expected, const ColumnValue& value) {
  throw ColumnMismatch{QStringLiteral("expected %1, found %2")
                           .arg(QLatin1StringView(expected), describeValue(value))};
}

} // namespace

QString describeValue(const ColumnValue& value) {
  struct Describe {
    QString operator()(std::monostate) const { return QStringLiteral("NULL"); }
    QString operator()(std::int64_t v) const { return QStringLiteral("integer %1").arg(v); }
    QString operator()(double v) const { return QStringLiteral("real %1").arg(v); }
    QString operator()(const QString& v) const { return QStringLiteral("text \"%1\"").arg(v); }
    QString operator()(const QByteArray& v) const {
      return QStringLiteral("a blob of %1 bytes").arg(v.size());
    }
  };
  return std::visit(Describe{}, value);
}

QString Column<QString>::decode(const ColumnValue& value) {
  if (const auto* text = std::get_if<QString>(&value))
    return *text;
  mismatch("text", value);
}

std::int64_t Column<std::int64_t>::decode(const ColumnValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return *integer;
  mismatch("an integer", value);
}

ColumnValue Column<double>::encode(double value) {
  if (!std::isfinite(value))
    throw ColumnMismatch{QStringLiteral("a number that is not finite: %1").arg(value)};
  return value;
}

double Column<double>::decode(const ColumnValue& value) {
  if (const auto* real = std::get_if<double>(&value))
    return *real;
  // Integers beyond 2^53 are rounded: 9007199254740993 reads as 9007199254740992.
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return static_cast<double>(*integer);
  mismatch("a number", value);
}

bool Column<bool>::decode(const ColumnValue& value) {
  // A stored 5 reads as true and is written back as 1.
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return *integer != 0;
  mismatch("an integer", value);
}

ColumnValue Column<QDateTime>::encode(const QDateTime& value) {
  // An absent optional instant becomes NULL before reaching this codec; one that is present but
  // invalid is refused here.
  if (!value.isValid())
    throw ColumnMismatch{QStringLiteral("an invalid instant")};
  return storedDateText(value);
}

QDateTime Column<QDateTime>::decode(const ColumnValue& value) {
  const QString text = Column<QString>::decode(value);
  if (auto instant = dateFromStoredText(text))
    return *instant;
  throw ColumnMismatch{
      QStringLiteral("\"%1\" is no instant of the form yyyy-MM-dd HH:mm:ss.SSS").arg(text)};
}

void throwFieldError(RecordError::Kind kind, const char* table, const char* column,
                     const QString& reason) {
  // One arg() call replaces all three markers in a single pass, so a "%1" inside a reason that
  // quotes stored text stays as it is.
  throw RecordError(
      kind,
      QStringLiteral("%1.%2: %3").arg(QLatin1StringView(table), QLatin1StringView(column), reason));
}

} // namespace record

} // namespace tov
