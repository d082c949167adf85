#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstddef>
#include <optional>

namespace tov {

class SqlConnection;
struct CachedStatement;

// The storage class of a column value in the current row.
enum class SqlType { integer, real, text, blob, null };

// One column of the current row, read at once: its storage class and its value as stored.
struct ColumnCell {
  SqlType type = SqlType::null;
  qint64 integer = 0;    // an integer's value
  double real = 0;       // a real's value
  QByteArrayView bytes;  // a text's UTF-8 bytes or a blob's, valid until the next step or reset
};

// One prepared statement of a transaction, with its arguments bound. Statements come from
// Transaction::prepare() or Transaction::query(), are used on that transaction's thread
// and must not outlive it. Errors throw DatabaseError naming the statement.
//
//   auto rows = tx.query("SELECT id, title FROM meeting WHERE status = ?", u"completed"_s);
//   while (rows.step())
//     titles.insert(rows.text(0), rows.text(1));
class Statement {
public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1, as in SQL text; a name includes its prefix (":id").
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, bool value); // 1 or 0
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Statement& bind(int index, I value) {
    return bindInteger(index, static_cast<qint64>(value));
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, const QString& text);
  Statement& bind(int index, QLatin1StringView text);
  Statement& bind(int index, const char* utf8Text);
  Statement& bind(int index, const char16_t* text);
  // Any other pointer would bind as a boolean.
  template <class P>
  Statement& bind(int index, const P* pointer) = delete;
  Statement& bind(int index, const QByteArray& blob);
  // The stored form of an instant, "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
  Statement& bind(int index, const QDateTime& instant);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  template <class T>
  Statement& bind(const char* name, const T& value) {
    return bind(parameterIndex(name), value);
  }
  // Binds the arguments to parameters 1, 2, ... in order.
  template <class... Arguments>
  Statement& bindAll(const Arguments&... arguments) {
    int index = 0;
    (bind(++index, arguments), ...);
    return *this;
  }
  [[nodiscard]] int parameterIndex(const char* name) const;

  // Advances to the next row: true while there is one.
  [[nodiscard]] bool step();
  // Steps to the end; returns the number of rows the statement changed.
  int run();
  // Back to before the first row, keeping the bound arguments.
  void reset();

  [[nodiscard]] int columnCount() const;
  [[nodiscard]] QString columnName(int column) const;
  // The index of the result column named `name`; throws DatabaseError when there is none.
  [[nodiscard]] int columnIndex(QStringView name) const;

  // Columns of the current row, counted from 0.
  [[nodiscard]] SqlType type(int column) const;
  [[nodiscard]] bool isNull(int column) const;
  [[nodiscard]] qint64 int64(int column) const;
  [[nodiscard]] double real(int column) const;
  [[nodiscard]] bool boolean(int column) const; // any integer other than 0
  [[nodiscard]] QString text(int column) const;
  // The text's UTF-8 bytes as SQLite holds them, valid until the next step or reset.
  [[nodiscard]] QByteArrayView utf8(int column) const;
  // The column's type and value in one go, without a conversion: the fast way through
  // many columns of many rows.
  [[nodiscard]] ColumnCell cell(int column) const;
  [[nodiscard]] QByteArray blob(int column) const;
  // No value for NULL.
  [[nodiscard]] std::optional<qint64> optionalInt64(int column) const;
  [[nodiscard]] std::optional<double> optionalReal(int column) const;
  [[nodiscard]] std::optional<QString> optionalText(int column) const;

  [[nodiscard]] QString sql() const;

private:
  friend class Transaction;
  Statement(SqlConnection& connection, CachedStatement& statement);
  Statement& bindInteger(int index, qint64 value);
  void check(int result) const;
  void release();

  SqlConnection* m_connection;
  CachedStatement* m_statement;
};

} // namespace tov
