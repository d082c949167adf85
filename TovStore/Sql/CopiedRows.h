#pragma once

#include "TovStore/Sql/Statement.h"

#include <QByteArrayView>

#include <cstdint>
#include <string>
#include <vector>

namespace tov {

// Rows of a statement copied out of SQLite: values that stay valid after the next step and
// may be read on another thread, so that a long read can decode its rows elsewhere while it
// steps on.
class CopiedRows {
  struct Stored {
    qint64 number = 0;       // the integer, the real's bits, or the offset of the bytes
    std::uint32_t size = 0;  // of the bytes
    SqlType type = SqlType::null;
  };

public:
  class Row {
  public:
    // As Statement::cell() gave it when the row was copied; the bytes live as long as the
    // copy.
    [[nodiscard]] ColumnCell cell(int column) const;

  private:
    friend class CopiedRows;
    Row(const CopiedRows& rows, qsizetype first) : m_rows(&rows), m_first(first) {}
    const CopiedRows* m_rows;
    qsizetype m_first;
  };

  // Room for `expectedRows` rows is taken at once.
  CopiedRows(int columnCount, qsizetype expectedRows);

  // Copies the statement's current row (of `columnCount` columns).
  void append(const Statement& statement);
  [[nodiscard]] qsizetype size() const { return m_rowCount; }
  [[nodiscard]] Row row(qsizetype index) const { return Row(*this, index * m_columnCount); }

private:
  int m_columnCount;
  qsizetype m_rowCount = 0;
  std::vector<Stored> m_cells;
  std::string m_bytes;
};

} // namespace tov
