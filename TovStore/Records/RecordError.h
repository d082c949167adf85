#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A record that could not be read from its row or written into one, or the row an update
// named that is not there. description() is the fixed text a user is shown, per kind;
// detail() names the table, the column and the value, and what() gives both, for the log.
class RecordError : public Error {
public:
  enum class Kind { decoding, encoding, notFound };

  RecordError(Kind kind, QString detail);

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }
  [[nodiscard]] const QString& detail() const noexcept { return m_detail; }
  [[nodiscard]] const char* what() const noexcept override { return m_logText.constData(); }

private:
  Kind m_kind;
  QString m_detail;
  QByteArray m_logText;
};

} // namespace tov
