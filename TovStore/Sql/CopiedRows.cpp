/*
 * Flattens rows into one vector of fixed-size cells plus one shared byte string, and rebuilds a
 * cell from them when a row is read.
 */
#include "TovStore/Sql/CopiedRows.h"

#include <bit>

namespace tov {

namespace {
// A guess at the bytes of one column's text, to size the copy once.
constexpr qsizetype typicalTextBytes = 16;
} // namespace

CopiedRows::CopiedRows(int columnCount, qsizetype expectedRows) : m_columnCount(columnCount) {
  m_cells.reserve(std::size_t(expectedRows * columnCount));
  m_bytes.reserve(std::size_t(expectedRows * columnCount * typicalTextBytes));
}

void CopiedRows::append(const Statement& statement) {
  for (int column = 0; column < m_columnCount; ++column) {
    const ColumnCell value = statement.cell(column);
    Stored& stored = m_cells.emplace_back();
    stored.type = value.type;
    switch (value.type) {
    case SqlType::integer:
      stored.number = value.integer;
      break;
    case SqlType::real:
      // Integers and reals share the one 64-bit slot; keeping the bits rather than converting lets
      // cell() return exactly the same double.
      stored.number = std::bit_cast<qint64>(value.real);
      break;
    case SqlType::text:
    case SqlType::blob:
      // An offset rather than a pointer, because m_bytes may move its storage when it grows.
      stored.number = qint64(m_bytes.size());
      stored.size = std::uint32_t(value.bytes.size());
      m_bytes.append(value.bytes.data(), std::size_t(value.bytes.size()));
      break;
    case SqlType::null:
      break;
    }
  }
  ++m_rowCount;
}

ColumnCell CopiedRows::Row::cell(int column) const {
  // m_first already counts cells, not rows: with 3 columns, row 2 starts at 6 and its column 1 is
  // cell 7.
  const Stored& stored = m_rows->m_cells[std::size_t(m_first + column)];
  ColumnCell cell{.type = stored.type};
  switch (stored.type) {
  case SqlType::integer:
    cell.integer = stored.number;
    break;
  case SqlType::real:
    cell.real = std::bit_cast<double>(stored.number);
    break;
  case SqlType::text:
  case SqlType::blob:
    cell.bytes = QByteArrayView(m_rows->m_bytes.data() + stored.number, qsizetype(stored.size));
    break;
  case SqlType::null:
    break;
  }
  return cell;
}

} // namespace tov
