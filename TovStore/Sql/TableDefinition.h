#pragma once

// Internal to TovStore: the text of one CREATE TABLE of the schema, and its single-column
// indexes (named "<table>_on_<column>", created right after the table, in column order).

#include <QString>
#include <QStringList>

namespace tov {

class Transaction;

enum class OnDelete { cascade, setNull };

class TableDefinition {
public:
  explicit TableDefinition(QString name) : m_name(std::move(name)) {}

  // `declaration` is the type and constraints as SQL, "TEXT NOT NULL".
  TableDefinition& column(const QString& name, const QString& declaration);
  // The last column gets its own index.
  TableDefinition& indexed();
  // The last column references the id of `table`.
  TableDefinition& references(const QString& table, OnDelete onDelete);
  // A table constraint UNIQUE over the columns.
  TableDefinition& unique(const QStringList& columns);

  [[nodiscard]] QString createSQL() const;
  [[nodiscard]] QStringList indexSQL() const;
  // CREATE TABLE, then the indexes.
  void create(Transaction& transaction) const;

private:
  QString m_name;
  QStringList m_columns; // column definitions, in order
  QStringList m_columnNames;
  QStringList m_indexed;
  QStringList m_constraints;
};

// An identifier in double quotes, for names from the code ("index" is a keyword).
[[nodiscard]] QString quotedName(const QString& name);

} // namespace tov
