#include "TovCore/LLM/OutputLanguage.h"

#include "TovCore/Support/Text.h"

#include <QStringList>

namespace tov::TranscriptLanguageDetector {

namespace {

bool isMarkerLine(QStringView line) {
  return (line.startsWith(u"===SEG") && line.endsWith(u"===")) ||
         (line.startsWith(u"【段落 ") && line.endsWith(u"】")) ||
         (line.startsWith(u"[Segment ") && line.endsWith(u"]")) ||
         (line.startsWith(u"_[") && line.endsWith(u"]_"));
}

bool isCountedHan(char32_t scalar) {
  return (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
         (scalar >= 0xF900 && scalar <= 0xFAFF);
}

bool isLetterOrMark(char32_t scalar) {
  switch (QChar::category(scalar)) {
  case QChar::Letter_Uppercase:
  case QChar::Letter_Lowercase:
  case QChar::Letter_Titlecase:
  case QChar::Letter_Modifier:
  case QChar::Letter_Other:
  case QChar::Mark_NonSpacing:
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
    return true;
  default:  // Qt's category enumeration, not ours
    return false;
  }
}

} // namespace

ResolvedOutputLanguage resolve(OutputLanguage language, QStringView transcript) {
  switch (language) {
  case OutputLanguage::automatic:
    return detect(transcript);
  case OutputLanguage::zhHans:
    return ResolvedOutputLanguage::zhHans;
  case OutputLanguage::english:
    return ResolvedOutputLanguage::english;
  }
  return ResolvedOutputLanguage::zhHans;
}

QString stripMarkerLines(QStringView text) {
  QString unified = text.toString();
  unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList kept;
  for (const QStringView line : QStringView(unified).split(u'\n')) {
    const QString trimmedLine = text::trimmed(line, text::TrimSet::whitespace);
    if (trimmedLine.isEmpty() || isMarkerLine(trimmedLine))
      continue;
    kept.append(line.toString());
  }
  return kept.join(u'\n');
}

ResolvedOutputLanguage detect(QStringView text) {
  const QString stripped = stripMarkerLines(text);

  std::int64_t han = 0;
  std::int64_t other = 0;
  for (const char32_t scalar : stripped.toUcs4()) {
    if (isCountedHan(scalar))
      ++han;
    else if (scalar > 0x7F && isLetterOrMark(scalar))
      ++other;
  }

  static const QRegularExpression englishWord = text::regex(QStringLiteral("[A-Za-z][A-Za-z0-9'-]*"));
  std::int64_t latin = 0;
  for (auto it = englishWord.globalMatch(stripped); it.hasNext(); it.next())
    ++latin;

  if (han == 0 && latin == 0 && other == 0)
    return ResolvedOutputLanguage::zhHans;
  if (static_cast<double>(han) < 0.5 * static_cast<double>(latin) || han < other)
    return ResolvedOutputLanguage::english;
  return ResolvedOutputLanguage::zhHans;
}

} // namespace tov::TranscriptLanguageDetector
