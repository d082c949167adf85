/*
 * Lends out one prepared SQLite statement of a connection: arguments are bound, step() moves
 * through the rows, the column readers look at the current row, and the destructor hands the
 * statement back. Bind results pass through check(), which has the connection throw with the
 * statement's SQL text. The methods that bind, step and read use both pointers untested, so a
 * moved-from object may only be destroyed or assigned to.
 */
#include "TovStore/Sql/Statement.h"

#include "TovCore/Support/StoredDate.h"
#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Sql/SqlConnection.h"

#include <sqlite3.h>

namespace tov {

Statement::Statement(SqlConnection& connection, CachedStatement& statement)
    : m_connection(&connection), m_statement(&statement) {}

// Emptying `other` makes its destructor's release() do nothing, so the statement goes back to the
// connection once.
Statement::Statement(Statement&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // On self-assignment release() would hand back the statement being kept and leave this object
  // empty.
  if (this != &other) {
    release();
    m_connection = std::exchange(other.m_connection, nullptr);
    m_statement = std::exchange(other.m_statement, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (m_statement)
    m_connection->releaseStatement(m_statement);
  // The null makes a second release() harmless.
  m_statement = nullptr;
}

// Fits the bind calls, where SQLITE_OK is the one success code; step() judges its own result
// because it succeeds with SQLITE_ROW or SQLITE_DONE.
void Statement::check(int result) const {
  if (result != SQLITE_OK)
    m_connection->throwError(result, m_statement->sql);
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(m_statement->handle, index));
  return *this;
}

Statement& Statement::bind(int index, bool value) {
  return bindInteger(index, value ? 1 : 0);
}

Statement& Statement::bindInteger(int index, qint64 value) {
  check(sqlite3_bind_int64(m_statement->handle, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(m_statement->handle, index, value));
  return *this;
}

Statement& Statement::bind(int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // SQLITE_TRANSIENT has SQLite copy the bytes during the call, which it must because `utf8` is
  // destroyed on return.
  check(sqlite3_bind_text64(m_statement->handle, index, utf8.constData(), utf8.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, QLatin1StringView text) {
  return bind(index, QString(text));
}

Statement& Statement::bind(int index, const char* utf8Text) {
  // With length -1 SQLite reads up to the terminating zero; a null pointer binds NULL.
  check(sqlite3_bind_text(m_statement->handle, index, utf8Text, -1, SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, const char16_t* text) {
  return bind(index, QString::fromUtf16(text));
}

Statement& Statement::bind(int index, const QByteArray& blob) {
  // A null QByteArray would bind as NULL; an empty blob stays a blob.
  check(sqlite3_bind_blob64(m_statement->handle, index, blob.constData() ? blob.constData() : "",
                            blob.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, const QDateTime& instant) {
  return bind(index, storedDateText(instant));
}

int Statement::parameterIndex(const char* name) const {
  const int index = sqlite3_bind_parameter_index(m_statement->handle, name);
  // SQLite numbers parameters from 1, so 0 can only mean that the name is unknown.
  if (index == 0)
    throw DatabaseError(SQLITE_RANGE,
                        QStringLiteral("no parameter named %1").arg(QString::fromUtf8(name)),
                        m_statement->sql);
  return index;
}

bool Statement::step() {
  m_connection->setCurrentStatement(m_statement);
  const int result = sqlite3_step(m_statement->handle);
  // Cleared before the result is examined, so that the throw below leaves no stale statement set
  // on the connection.
  m_connection->setCurrentStatement(nullptr);
  if (result == SQLITE_ROW)
    return true;
  if (result == SQLITE_DONE)
    return false;
  // Ends the failed execution before throwing, so that the statement does not stay active;
  // `result` already holds the error code.
  sqlite3_reset(m_statement->handle);
  m_connection->throwError(result, m_statement->sql);
}

// The count is the connection's, from its latest finished INSERT, UPDATE or DELETE. Running a
// SELECT after an UPDATE of 3 rows therefore still returns 3.
int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(m_connection->handle());
}

void Statement::reset() {
  // The returned code only repeats a failure of the last step, which step() has already thrown.
  sqlite3_reset(m_statement->handle);
}

int Statement::columnCount() const {
  return sqlite3_column_count(m_statement->handle);
}

QString Statement::columnName(int column) const {
  return QString::fromUtf8(sqlite3_column_name(m_statement->handle, column));
}

// Compares case-sensitively from the left, so of two columns with the same name the lower index
// wins. Every comparison builds a QString: look the index up once, before looping over rows.
int Statement::columnIndex(QStringView name) const {
  const int count = columnCount();
  for (int column = 0; column < count; ++column)
    if (columnName(column) == name)
      return column;
  throw DatabaseError(SQLITE_RANGE, QStringLiteral("no result column named %1").arg(name),
                      m_statement->sql);
}

// Ask before reading the column as another type, since SQLite leaves the reported type undefined
// after a conversion.
SqlType Statement::type(int column) const {
  switch (sqlite3_column_type(m_statement->handle, column)) {
  case SQLITE_INTEGER:
    return SqlType::integer;
  case SQLITE_FLOAT:
    return SqlType::real;
  case SQLITE_TEXT:
    return SqlType::text;
  case SQLITE_BLOB:
    return SqlType::blob;
  default:
    return SqlType::null;
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(m_statement->handle, column) == SQLITE_NULL;
}

// SQLite converts what is not an integer: NULL reads as 0, and the text "12abc" as 12. Use
// optionalInt64() where NULL must be told from 0.
qint64 Statement::int64(int column) const {
  return sqlite3_column_int64(m_statement->handle, column);
}

double Statement::real(int column) const {
  return sqlite3_column_double(m_statement->handle, column);
}

// Goes through the integer conversion, so NULL is false, and so is a real 0.5, which truncates to
// 0.
bool Statement::boolean(int column) const {
  return int64(column) != 0;
}

QString Statement::text(int column) const {
  // The text call must come before the byte count, because it may convert the value: an integer 42
  // becomes "42", and the count is then 2. NULL gives a null pointer and 0 bytes, hence an empty
  // string.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement->handle, column));
  return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement->handle, column));
}

// Nothing is copied, so a later read of the same column that converts its value can also
// invalidate the view.
QByteArrayView Statement::utf8(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement->handle, column));
  return QByteArrayView(bytes, sqlite3_column_bytes(m_statement->handle, column));
}

ColumnCell Statement::cell(int column) const {
  // One lookup of the column; the value calls on it skip the statement's checks.
  sqlite3_value* value = sqlite3_column_value(m_statement->handle, column);
  // Starts out as SqlType::null with zero values, which is what the default branch returns for
  // NULL.
  ColumnCell cell;
  switch (sqlite3_value_type(value)) {
  case SQLITE_INTEGER:
    cell.type = SqlType::integer;
    cell.integer = sqlite3_value_int64(value);
    break;
  case SQLITE_FLOAT:
    cell.type = SqlType::real;
    cell.real = sqlite3_value_double(value);
    break;
  case SQLITE_TEXT:
  case SQLITE_BLOB: {
    cell.type = sqlite3_value_type(value) == SQLITE_TEXT ? SqlType::text : SqlType::blob;
    // As stored: a text is read as UTF-8 bytes without being given a terminator.
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const int size = sqlite3_value_bytes(value);
    // SQLite returns a null pointer for a zero-length blob; the literal gives the view a non-null
    // address instead.
    cell.bytes = size > 0 ? QByteArrayView(bytes, size) : QByteArrayView("", 0);
    break;
  }
  default:
    break;
  }
  return cell;
}

// Copies the bytes, so the result outlives the next step, unlike the views from utf8() and cell().
QByteArray Statement::blob(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement->handle, column));
  return QByteArray(bytes, sqlite3_column_bytes(m_statement->handle, column));
}

std::optional<qint64> Statement::optionalInt64(int column) const {
  // Tested first because int64() would turn NULL into 0.
  if (isNull(column))
    return std::nullopt;
  return int64(column);
}

std::optional<double> Statement::optionalReal(int column) const {
  if (isNull(column))
    return std::nullopt;
  return real(column);
}

std::optional<QString> Statement::optionalText(int column) const {
  if (isNull(column))
    return std::nullopt;
  return text(column);
}

QString Statement::sql() const {
  return m_statement->sql;
}

} // namespace tov
