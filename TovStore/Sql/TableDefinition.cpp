/*
 * Builds the SQL text of one table piece by piece and runs it. column() appends a definition,
 * while indexed() and references() act on the column added last, so a column() call must come
 * before them.
 */
#include "TovStore/Sql/TableDefinition.h"

#include "TovStore/Sql/Transaction.h"

namespace tov {

using namespace Qt::Literals::StringLiterals;

QString quotedName(const QString& name) {
  // Inner quotes are not doubled, so one inside the name would end the identifier early.
  Q_ASSERT_X(!name.contains(u'"'), "quotedName", "a name from the code has no quote");
  return u'"' + name + u'"';
}

TableDefinition& TableDefinition::column(const QString& name, const QString& declaration) {
  m_columns.append(quotedName(name) + u' ' + declaration);
  // The bare name is kept too, because indexSQL() joins it into the index name before quoting:
  // table m and column c give "m_on_c".
  m_columnNames.append(name);
  return *this;
}

TableDefinition& TableDefinition::indexed() {
  m_indexed.append(m_columnNames.last());
  return *this;
}

TableDefinition& TableDefinition::references(const QString& table, OnDelete onDelete) {
  QString clause = u" REFERENCES "_s + quotedName(table) + u"(\"id\") ON DELETE "_s;
  switch (onDelete) {
  case OnDelete::cascade:
    clause += u"CASCADE"_s;
    break;
  case OnDelete::setNull:
    clause += u"SET NULL"_s;
    break;
  }
  // Extends the finished definition text: "c" TEXT becomes "c" TEXT REFERENCES "t"("id") ON DELETE
  // CASCADE.
  m_columns.last() += clause;
  return *this;
}

TableDefinition& TableDefinition::unique(const QStringList& columns) {
  QStringList quoted;
  for (const QString& column : columns)
    quoted.append(quotedName(column));
  m_constraints.append(u"UNIQUE ("_s + quoted.join(u", "_s) + u')');
  return *this;
}

QString TableDefinition::createSQL() const {
  // Constraints follow all columns, as SQL's grammar requires.
  return u"CREATE TABLE "_s + quotedName(m_name) + u" (\n  "_s +
         (m_columns + m_constraints).join(u",\n  "_s) + u"\n)"_s;
}

QStringList TableDefinition::indexSQL() const {
  QStringList statements;
  for (const QString& column : m_indexed)
    statements.append(u"CREATE INDEX "_s + quotedName(m_name + u"_on_"_s + column) + u" ON "_s +
                      quotedName(m_name) + u'(' + quotedName(column) + u')');
  return statements;
}

void TableDefinition::create(Transaction& transaction) const {
  transaction.executeScript(createSQL());
  for (const QString& statement : indexSQL())
    transaction.executeScript(statement);
}

} // namespace tov
