#include "TovCore/Support/SedimentKey.h"

#include "TovCore/Support/Text.h"

#include <QChar>

#include <vector>

namespace tov::SedimentKey {

namespace {

bool isCased(char32_t scalar) {
  switch (QChar::category(scalar)) {
  case QChar::Letter_Lowercase:
  case QChar::Letter_Uppercase:
  case QChar::Letter_Titlecase:
    return true;
  default:
    return false;
  }
}

// Marks, format characters, modifiers and the apostrophes and stops that may stand inside
// a word: they neither start nor end a word for casing.
bool isCaseIgnorable(char32_t scalar) {
  switch (QChar::category(scalar)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_Enclosing:
  case QChar::Other_Format:
  case QChar::Letter_Modifier:
  case QChar::Symbol_Modifier:
    return true;
  default:
    break;
  }
  switch (scalar) {
  case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F:
  case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13:
  case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
    return true;
  default:
    return false;
  }
}

struct Scalars {
  std::vector<char32_t> values;
  std::vector<qsizetype> offsets;  // UTF-16 offset of each scalar
};

Scalars scalarsOf(QStringView text) {
  Scalars scalars;
  for (qsizetype at = 0; at < text.size();) {
    const auto [scalar, width] = text::scalarAt(text, at);
    scalars.values.push_back(scalar);
    scalars.offsets.push_back(at);
    at += width;
  }
  return scalars;
}

// The capital sigma at `at` ends a word: a cased letter before it and none after it, with
// only case-ignorable characters in between.
bool isFinalSigma(const std::vector<char32_t>& scalars, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && isCaseIgnorable(scalars[before - 1]))
    --before;
  if (before == 0 || !isCased(scalars[before - 1]))
    return false;
  std::size_t after = at + 1;
  while (after < scalars.size() && isCaseIgnorable(scalars[after]))
    ++after;
  return after == scalars.size() || !isCased(scalars[after]);
}

// Full lower-case mapping: Qt's own, which has no context, plus the one context rule that
// holds in every language, the word-final sigma.
QString lowerCased(QStringView text) {
  constexpr char16_t capitalSigma = 0x03A3;
  if (!text.contains(QChar(capitalSigma)))
    return text.toString().toLower();
  const Scalars scalars = scalarsOf(text);
  QString lowered;
  qsizetype segment = 0;
  for (std::size_t i = 0; i < scalars.values.size(); ++i) {
    if (scalars.values[i] != capitalSigma)
      continue;
    const qsizetype offset = scalars.offsets[i];
    lowered += text.sliced(segment, offset - segment).toString().toLower();
    lowered += QChar(isFinalSigma(scalars.values, i) ? 0x03C2 : 0x03C3);
    segment = offset + 1;
  }
  lowered += text.sliced(segment).toString().toLower();
  return lowered;
}

} // namespace

QString make(QStringView text) {
  static const QRegularExpression removed = text::regex(QStringLiteral("[\\s\\p{P}\\p{S}]"));
  return lowerCased(text).remove(removed);
}

QString comparable(QStringView key) {
  return key.toString().normalized(QString::NormalizationForm_C);
}

} // namespace tov::SedimentKey
