#pragma once

#include "TovStore/Sql/Statement.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

namespace tov {

class SqlConnection;

// The database inside one read or write transaction, handed to the closures of
// AppDatabase::read(), write() and observe(). Used only on the thread that runs the
// closure, and only while it runs. SQL text comes from the code; values are bound, never
// spliced into the text. Errors throw DatabaseError.
class Transaction {
public:
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  [[nodiscard]] bool isWritable() const { return m_writable; }

  // A prepared statement for one SQL statement (prepared once per connection and reused).
  [[nodiscard]] Statement prepare(const QString& sql);
  // The statement with its arguments bound to ?1, ?2, ... in order, ready to step.
  template <class... Arguments>
  [[nodiscard]] Statement query(const QString& sql, const Arguments&... arguments) {
    Statement statement = prepare(sql);
    statement.bindAll(arguments...);
    return statement;
  }
  // Runs one statement to its end; returns the number of rows it changed.
  template <class... Arguments>
  int execute(const QString& sql, const Arguments&... arguments) {
    return query(sql, arguments...).run();
  }
  // The first column of every row as text, in the statement's order (a list of ids).
  template <class... Arguments>
  [[nodiscard]] QStringList queryTexts(const QString& sql, const Arguments&... arguments) {
    Statement rows = query(sql, arguments...);
    QStringList texts;
    while (rows.step())
      texts.append(rows.text(0));
    return texts;
  }
  // Runs statements separated by ";" that take no arguments (schema text).
  void executeScript(const QString& sql);
  [[nodiscard]] qint64 lastInsertRowID() const;

  // Runs `body` inside a savepoint: when it throws, what it did is rolled back (the
  // transaction goes on) and the exception passes on.
  template <class Body>
  auto savepoint(Body&& body) -> std::invoke_result_t<Body&> {
    const int number = beginSavepoint();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        body();
        releaseSavepoint(number);
      } else {
        auto result = body();
        releaseSavepoint(number);
        return result;
      }
    } catch (...) {
      rollbackSavepoint(number);
      throw;
    }
  }

  // Inside an observed fetch: re-run it also after commits that change these tables (names
  // from the code). Elsewhere nothing happens.
  void declareObservedTables(const QStringList& tables);

private:
  friend class DatabasePool;
  friend class Migrator;
  Transaction(SqlConnection& connection, bool writable)
      : m_connection(connection), m_writable(writable) {}

  int beginSavepoint();
  void releaseSavepoint(int number);
  void rollbackSavepoint(int number) noexcept;

  SqlConnection& m_connection;
  bool m_writable;
  // The changed tables when each open savepoint began, restored when it rolls back.
  std::vector<QSet<QString>> m_savedChanges;
};

} // namespace tov
