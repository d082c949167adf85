/*
 * Turns UTF-16 pieces into scalars, the scalars into UTF-8 bytes, and folds each byte into a
 * running 64-bit hash. Besides the hash, only a high surrogate at the end of a piece is carried
 * between calls, so the place where a text is split does not change the result.
 */
#include "TovCore/Support/StableHash.h"

#include "TovCore/Support/Text.h"

#include <QChar>

#include <utility>

namespace tov {

namespace {

constexpr char32_t replacement = u'?';

} // namespace

void StableHash::add(QStringView piece) {
  // An empty piece must leave a pending high surrogate alone: its low half may still come with the
  // next one.
  if (piece.isEmpty())
    return;
  qsizetype at = 0;
  if (m_pendingHigh) {
    const char16_t high = std::exchange(m_pendingHigh, 0);
    if (piece[0].isLowSurrogate()) {
      addScalar(QChar::surrogateToUcs4(high, piece[0].unicode()));
      at = 1;
    } else {
      addScalar(replacement);
    }
  }
  while (at < piece.size()) {
    const auto [scalar, width] = text::scalarAt(piece, at);
    at += width;
    // Its low half may begin the next piece.
    if (at == piece.size() && QChar::isHighSurrogate(scalar)) {
      m_pendingHigh = static_cast<char16_t>(scalar);
      break;
    }
    addScalar(QChar::isSurrogate(scalar) ? replacement : scalar);
  }
}

QString StableHash::hex() const {
  // Works on a copy: the pending half counts as lone here, yet a later add() can still complete
  // it.
  StableHash finished = *this;
  if (finished.m_pendingHigh)
    finished.addScalar(replacement);
  return QString::asprintf("%016llx", static_cast<unsigned long long>(finished.m_hash));
}

void StableHash::addByte(std::uint32_t byte) {
  m_hash ^= byte;
  m_hash *= 0x100000001b3ULL;  // FNV-1a 64-bit prime
}

void StableHash::addScalar(char32_t c) {
  if (c < 0x80) {
    addByte(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xC3 and 0xA9.
    addByte(0xC0 | (c >> 6));
    addByte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    addByte(0xE0 | (c >> 12));
    addByte(0x80 | ((c >> 6) & 0x3F));
    addByte(0x80 | (c & 0x3F));
  } else {
    addByte(0xF0 | (c >> 18));
    addByte(0x80 | ((c >> 12) & 0x3F));
    addByte(0x80 | ((c >> 6) & 0x3F));
    addByte(0x80 | (c & 0x3F));
  }
}

QString stableHash(QStringView text) {
  StableHash hash;
  hash.add(text);
  return hash.hex();
}

} // namespace tov
