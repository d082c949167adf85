#pragma once

#include <QString>

#include <cstdint>

namespace tov {

// A text that grows piece by piece and knows its length in characters (grapheme clusters)
// without counting it again: only the last character, which a new piece may extend (a
// combining mark, a joiner, the second half of a flag), is counted again with the piece.
class GrowingText {
public:
  // Appends `piece` and returns the new length in characters.
  std::int64_t append(const QString& piece);

  [[nodiscard]] const QString& text() const { return m_text; }
  [[nodiscard]] std::int64_t characters() const { return m_characters; }

private:
  QString m_text;
  std::int64_t m_characters = 0;
  qsizetype m_lastCharacterStart = 0;  // UTF-16 offset of the last character
};

} // namespace tov
