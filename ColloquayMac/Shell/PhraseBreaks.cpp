/*
 * Decides where lines of text may end and blocks the other places. phraseEnds() filters the line
 * breaker's opportunities; phrases() cuts the text at those that remain, while
 * joinedWithinPhrases() walks all opportunities again and puts a word joiner at the ones left out.
 */
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "TovCore/Support/Text.h"

#include <QLabel>
#include <QTextBoundaryFinder>

namespace tov {

namespace {

constexpr QChar wordJoiner(0x2060);

bool isDigit(char32_t scalar) {
  return QChar::category(scalar) == QChar::Number_DecimalDigit;
}

bool isHan(char32_t scalar) {
  return text::isBmpCjkIdeograph(scalar) || (scalar >= 0x20000 && scalar <= 0x3134F);
}

// Whether the spaces that end at `at` only set a number apart from Chinese beside it.
bool spacesAroundANumber(QStringView text, qsizetype at) {
  // In "约 256 毫秒" with `at` 6, `before` moves back to 5, so "6" and "毫" are compared and the space
  // does not end a phrase.
  qsizetype before = at;
  while (before > 0 && text[before - 1] == QLatin1Char(' '))
    --before;
  if (before == at || before == 0 || at >= text.size())
    return false;
  const char32_t left = text::scalarBefore(text, before).first;
  const char32_t right = text::scalarAt(text, at).first;
  return (isDigit(left) && isHan(right)) || (isHan(left) && isDigit(right));
}

} // namespace

QList<qsizetype> phraseEnds(QStringView text) {
  QList<qsizetype> ends;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.data(), text.size());
  // The finder returns -1 when it has no more boundaries, and the text's own end is left out, so
  // the offsets lie strictly inside the text and ascend.
  for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
    // Between two letters or ideographs the line breaker sees no word, and a break there may
    // well split one.
    if (text::isLetterMarkOrNumber(text::scalarBefore(text, at).first) || spacesAroundANumber(text, at))
      continue;
    ends << at;
  }
  return ends;
}

QStringList phrases(const QString& paragraph) {
  QStringList pieces;
  qsizetype start = 0;
  for (const qsizetype end : phraseEnds(paragraph)) {
    pieces << paragraph.mid(start, end - start);
    start = end;
  }
  // The end of the text is not among the offsets, so the last piece is added here; an empty
  // paragraph gives no pieces.
  if (start < paragraph.size())
    pieces << paragraph.mid(start);
  return pieces;
}

QString joinedWithinPhrases(const QString& text) {
  const QList<qsizetype> ends = phraseEnds(text);
  QString joined;
  joined.reserve(text.size() + text.size() / 2);
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype start = 0;
  qsizetype nextEnd = 0;
  for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
    joined += QStringView(text).sliced(start, at - start);
    start = at;
    // Both sequences ascend, so one index moving forward is enough to match them.
    while (nextEnd < ends.size() && ends[nextEnd] < at)
      ++nextEnd;
    const bool phraseEnd = nextEnd < ends.size() && ends[nextEnd] == at;
    // A line feed of the text's own ends its line anyway.
    if (!phraseEnd && text[at - 1] != QLatin1Char('\n'))
      joined += wordJoiner;
  }
  joined += QStringView(text).sliced(start);
  return joined;
}

void setPhraseWrappedText(QLabel& label, const QString& text) {
  label.setTextFormat(Qt::PlainText);
  label.setWordWrap(true);
  label.setText(joinedWithinPhrases(text));
}

} // namespace tov
