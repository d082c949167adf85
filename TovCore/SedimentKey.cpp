/*
 * Reduces text to a lower-case key without whitespace, punctuation or symbols: "A-b c!" becomes
 * "abc".
 */
#include "TovCore/SedimentKey.h"

#include "TovCore/Text.h"

namespace tov::SedimentKey {

QString make(QStringView text) {
  static const QRegularExpression removed = text::regex(QStringLiteral("[\\s\\p{P}\\p{S}]"));
  return text.toString().toLower().remove(removed);
}

// make() does not normalize, so composed and decomposed letters match only after this.
QString comparable(QStringView key) {
  return key.toString().normalized(QString::NormalizationForm_C);
}

} // namespace tov::SedimentKey
