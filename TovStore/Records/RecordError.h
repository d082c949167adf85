#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A record that could not be read from its row or written into one, or the row an update
// named that is not there. detail() names the table, the column and the value.
class RecordError : public Error {
public:
  enum class Kind { decoding, encoding, notFound };

  RecordError(Kind kind, QString detail);

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }
  [[nodiscard]] const QString& detail() const noexcept { return m_detail; }

private:
  Kind m_kind;
  QString m_detail;
};

} // namespace tov
