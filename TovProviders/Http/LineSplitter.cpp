/*
 * Turns arbitrary pieces of a byte stream into whole lines, carrying an unfinished tail in
 * m_pending from one append to the next until finish hands it out at the stream's end.
 */
#include "TovProviders/Http/LineSplitter.h"

namespace tov {

namespace {

QByteArray withoutCarriageReturn(QByteArrayView line) {
  if (line.endsWith('\r'))
    line.chop(1);
  return line.toByteArray();
}

} // namespace

QList<QByteArray> LineSplitter::append(QByteArrayView piece) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype at = piece.indexOf('\n'); at >= 0; at = piece.indexOf('\n', start)) {
    const QByteArrayView tail = piece.sliced(start, at - start);
    if (m_pending.isEmpty()) {
      lines.append(withoutCarriageReturn(tail));
    } else {
      // The carriage return is dropped only after joining, since a CRLF may be split: "ab\r" then
      // "\ncd" gives "ab" and keeps "cd".
      m_pending.append(tail);
      lines.append(withoutCarriageReturn(m_pending));
      m_pending.clear();
    }
    start = at + 1;
  }
  m_pending.append(piece.sliced(start));
  return lines;
}

QList<QByteArray> LineSplitter::finish() {
  if (m_pending.isEmpty())
    return {};
  QList<QByteArray> last{withoutCarriageReturn(m_pending)};
  m_pending.clear();
  return last;
}

} // namespace tov
