#pragma once

#include <QByteArray>
#include <QList>

namespace tov {

// Cuts a byte stream that arrives in pieces into lines. A line may be split across pieces;
// "\n" ends a line and a "\r" before it is dropped, so LF and CRLF bodies read alike.
class LineSplitter {
public:
  // The lines that `piece` completes, without their terminators.
  [[nodiscard]] QList<QByteArray> append(QByteArrayView piece);
  // The last line when the stream ended without a terminator; empty when none.
  [[nodiscard]] QList<QByteArray> finish();
  // The bytes of the line not yet ended.
  [[nodiscard]] QByteArrayView pending() const { return m_pending; }

private:
  QByteArray m_pending;  // bytes after the last line break
};

} // namespace tov
