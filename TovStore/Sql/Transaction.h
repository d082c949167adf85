#pragma once

#include "TovStore/Sql/Statement.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tov {

class DatabasePool;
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

  // What each part returns, in the parts' order, every part read on this read transaction's
  // snapshot. The first part runs here at once (the others may wait for something it does);
  // the rest are taken in order by whoever is ready: this transaction, and a few
  // helpers, each once it has a reader (free, opened, or freed while parts are left) that
  // provably begins on the same commit (every commit of this process is counted; no other
  // process writes the file). Inside a write, in memory or inside another part, all run
  // here, one after another. A part only reads and may run on another thread; what it reads
  // counts for an observed fetch. After every part has ended, throws the error of the first
  // part (in order) that failed.
  template <class T>
  [[nodiscard]] std::vector<T> readSideBySide(
      const std::vector<std::function<T(Transaction&)>>& parts) {
    std::vector<std::optional<T>> results(parts.size());
    std::vector<std::function<void(Transaction&)>> steps;
    steps.reserve(parts.size());
    for (std::size_t index = 0; index < parts.size(); ++index)
      steps.emplace_back([&, index](Transaction& transaction) {
        results[index].emplace(parts[index](transaction));
      });
    runSideBySide(steps);
    std::vector<T> values;
    values.reserve(results.size());
    for (std::optional<T>& result : results)
      values.push_back(std::move(*result));
    return values;
  }

private:
  friend class DatabasePool;
  friend class Migrator;
  // `sideBySide`: the pool whose readers may take parts of readSideBySide(); none: all here.
  Transaction(SqlConnection& connection, bool writable, DatabasePool* sideBySide = nullptr)
      : m_connection(connection), m_writable(writable), m_sideBySide(sideBySide) {}

  void runSideBySide(const std::vector<std::function<void(Transaction&)>>& parts);

  int beginSavepoint();
  void releaseSavepoint(int number);
  void rollbackSavepoint(int number) noexcept;

  SqlConnection& m_connection;
  bool m_writable;
  DatabasePool* m_sideBySide;
  // The changed tables when each open savepoint began, restored when it rolls back.
  std::vector<QSet<QString>> m_savedChanges;
};

} // namespace tov
