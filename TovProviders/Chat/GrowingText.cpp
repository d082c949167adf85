#include "TovProviders/Chat/GrowingText.h"

#include "TovCore/Support/Text.h"

namespace tov {

std::int64_t GrowingText::append(const QString& piece) {
  if (piece.isEmpty())
    return m_characters;
  const bool hadText = !m_text.isEmpty();
  bool eachUnitAlone = !hadText || text::isCertainGraphemeBoundary(m_text.back(), piece.front());
  for (qsizetype i = 1; eachUnitAlone && i < piece.size(); ++i)
    eachUnitAlone = text::isCertainGraphemeBoundary(piece[i - 1], piece[i]);
  if (eachUnitAlone) {
    // Most streamed text breaks after every unit, and needs no segmenter. A mark at the
    // start of a later piece may still join the last unit: it is counted again from there.
    m_text += piece;
    m_characters += piece.size();
    m_lastCharacterStart = m_text.size() - 1;
    return m_characters;
  }
  m_text += piece;
  const QList<qsizetype> bounds =
      text::graphemeBoundaries(QStringView(m_text).sliced(m_lastCharacterStart));
  const qsizetype counted = bounds.size() - 1;
  m_characters += counted - (hadText ? 1 : 0);
  m_lastCharacterStart += bounds[counted - 1];
  return m_characters;
}

} // namespace tov
