#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace tov {

// 64-bit FNV-1a over the UTF-8 form of a text given in pieces, encoded on the fly so that
// a long text never has to be built or converted at once. Pieces hash as their
// concatenation; the encoding is exactly QString::toUtf8's: a surrogate pair is one
// scalar, a lone surrogate becomes "?". Identifies contents that are stored and compared
// across runs (a notes job's source, an outline node), so the result must never change.
class StableHash {
public:
  void add(QStringView piece);
  // The hash of everything added so far, as 16 lower-case hexadecimal digits.
  [[nodiscard]] QString hex() const;

private:
  void addScalar(char32_t scalar);
  void addByte(std::uint32_t byte);

  std::uint64_t m_hash = 0xcbf29ce484222325ULL;  // FNV-1a 64-bit offset basis
  char16_t m_pendingHigh = 0;  // a high surrogate that ended the last piece
};

// StableHash of one text.
[[nodiscard]] QString stableHash(QStringView text);

} // namespace tov
