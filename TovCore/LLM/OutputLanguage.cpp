/*
 * Chooses between Chinese and English for a run by counting letters and words in the transcript.
 * An automatic choice goes through detect, which first drops marker and blank lines so that
 * headers cannot tip the counts; a fixed choice skips the text altogether.
 */
#include "TovCore/LLM/OutputLanguage.h"

#include "TovCore/Support/Text.h"

#include <QStringList>

namespace tov::TranscriptLanguageDetector {

namespace {

bool isMarkerLine(QStringView line) {
  // Both ends must match, so a spoken line that merely opens with "[Segment " is kept.
  return (line.startsWith(u"===SEG") && line.endsWith(u"===")) ||
         (line.startsWith(u"【段落 ") && line.endsWith(u"】")) ||
         (line.startsWith(u"[Segment ") && line.endsWith(u"]")) ||
         (line.startsWith(u"_[") && line.endsWith(u"]_"));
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
    // The trimmed copy serves only the tests; the line itself is kept with its indentation.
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
    // ASCII letters are left out here because they are counted as whole words below.
    if (text::isBmpCjkIdeograph(scalar))
      ++han;
    else if (scalar > 0x7F && text::isLetterOrMark(scalar))
      ++other;
  }

  // "don't" and "GPT-4" each count as one word.
  static const QRegularExpression englishWord = text::regex(QStringLiteral("[A-Za-z][A-Za-z0-9'-]*"));
  std::int64_t latin = 0;
  for (auto it = englishWord.globalMatch(stripped); it.hasNext(); it.next())
    ++latin;

  if (han == 0 && latin == 0 && other == 0)
    return ResolvedOutputLanguage::zhHans;
  // With 10 English words, 4 Han characters give english (4 < 5) and 5 give zhHans, since ties
  // stay Chinese.
  if (static_cast<double>(han) < 0.5 * static_cast<double>(latin) || han < other)
    return ResolvedOutputLanguage::english;
  return ResolvedOutputLanguage::zhHans;
}

} // namespace tov::TranscriptLanguageDetector
