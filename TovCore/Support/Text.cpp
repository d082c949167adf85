/*
 * Text helpers that work on whole scalars or whole graphemes, so that neither a surrogate pair nor
 * a visible character is cut in two. scalarAt() and scalarBefore() are the base for trimming,
 * counting, searching and comparing. Prefixes, slices and truncation go through
 * offsetAfterGraphemes(), which steps a GraphemeCursor that corrects Qt's boundaries around flags.
 * Offsets and widths are in UTF-16 units throughout, while the counts and limits callers pass are
 * in graphemes. The pattern helpers at the end build on regex(), which turns on Unicode
 * properties.
 */
#include "TovCore/Support/Text.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tov::text {

bool isWhitespace(char32_t scalar) {
  // The space separators (Zs) written out: trimming runs on every line of every note, and
  // the category table costs a call per character.
  if (scalar < 0x80)
    return scalar == U' ' || scalar == U'\t';
  return scalar == 0x00A0 || scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) ||
         scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

// The first range also takes in vertical tab and form feed, which isWhitespace() leaves out.
bool isNewline(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
         scalar == 0x2029;
}

bool isInTrimSet(char32_t scalar, TrimSet set) {
  switch (set) {
  case TrimSet::whitespace:
    return isWhitespace(scalar);
  case TrimSet::whitespaceAndNewlines:
    return isWhitespace(scalar) || isNewline(scalar);
  }
  return false;
}

// `at` must lie inside the text. A lone surrogate comes back as its own value with width 1, so a
// loop that adds the width moves forward even through malformed text.
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype at) {
  const QChar c = text[at];
  if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text[at + 1]), 2};
  return {c.unicode(), 1};
}

// The mirror of scalarAt() for walking backwards: `end` is exclusive and must be at least 1.
std::pair<char32_t, qsizetype> scalarBefore(QStringView text, qsizetype end) {
  const QChar c = text[end - 1];
  if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
    return {QChar::surrogateToUcs4(text[end - 2], c), 2};
  return {c.unicode(), 1};
}

qsizetype scalarCount(QStringView text) {
  qsizetype count = 0;
  for (qsizetype at = 0; at < text.size(); at += scalarAt(text, at).second)
    ++count;
  return count;
}

namespace {

template <typename Predicate>
bool containsScalar(QStringView text, Predicate predicate) {
  for (qsizetype at = 0; at < text.size();) {
    const auto [scalar, width] = scalarAt(text, at);
    if (predicate(scalar))
      return true;
    at += width;
  }
  return false;
}

} // namespace

bool isCjkUnifiedIdeograph(char32_t scalar) {
  return scalar >= 0x4E00 && scalar <= 0x9FFF;
}

// Adds Extension A and the compatibility ideographs to the main block. Ideographs outside the
// Basic Multilingual Plane do not count.
bool isBmpCjkIdeograph(char32_t scalar) {
  return isCjkUnifiedIdeograph(scalar) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
         (scalar >= 0xF900 && scalar <= 0xFAFF);
}

bool containsCjkUnifiedIdeograph(QStringView text) {
  return containsScalar(text, isCjkUnifiedIdeograph);
}

bool containsBmpCjkIdeograph(QStringView text) {
  return containsScalar(text, isBmpCjkIdeograph);
}

// Wider than the range tests above: U+3005, the iteration mark, is Han by script but lies in none
// of those ranges.
bool containsHanScript(QStringView text) {
  // The pattern engine's script table, so that this agrees with \p{Han} inside patterns.
  static const QRegularExpression han = regex(QStringLiteral("\\p{Han}"));
  return han.match(text).hasMatch();
}

// Marks count as well, so that a letter written as a base plus a combining accent passes with both
// its scalars.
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

bool isLetterMarkOrNumber(char32_t scalar) {
  switch (QChar::category(scalar)) {
  case QChar::Number_DecimalDigit:
  case QChar::Number_Letter:
  case QChar::Number_Other:
    return true;
  default:  // Qt's category enumeration, not ours
    return isLetterOrMark(scalar);
  }
}

// Embeddings, overrides and isolates with their terminators. The implicit marks U+200E and U+200F
// are not among them.
bool isExplicitDirectionControl(char32_t scalar) {
  return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

QString withoutExplicitDirectionControls(const QString& text) {
  // All of them lie in the Basic Multilingual Plane: no surrogate can be one.
  const auto isControl = [](QChar c) { return isExplicitDirectionControl(c.unicode()); };
  if (std::none_of(text.begin(), text.end(), isControl))
    return text;
  QString cleaned = text;
  cleaned.removeIf(isControl);
  return cleaned;
}

// Looks at the first scalar only, so CR LF passed as one character counts as white space.
bool isWhitespaceCharacter(QStringView character) {
  return !character.isEmpty() &&
         isInTrimSet(scalarAt(character, 0).first, TrimSet::whitespaceAndNewlines);
}

QString trimmed(QStringView text, TrimSet set) {
  return trimmedView(text, set).toString();
}

// The result points into the caller's text and must not outlive it. The second loop stops at
// `begin`, so a text made up of trimmed characters alone gives an empty view.
QStringView trimmedView(QStringView text, TrimSet set) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end) {
    const auto [scalar, width] = scalarAt(text, begin);
    if (!isInTrimSet(scalar, set))
      break;
    begin += width;
  }
  while (end > begin) {
    const auto [scalar, width] = scalarBefore(text, end);
    if (!isInTrimSet(scalar, set))
      break;
    end -= width;
  }
  return text.sliced(begin, end - begin);
}

QString trimmedEnd(QStringView text, TrimSet set) {
  qsizetype end = text.size();
  while (end > 0) {
    const auto [scalar, width] = scalarBefore(text, end);
    if (!isInTrimSet(scalar, set))
      break;
    end -= width;
  }
  return text.first(end).toString();
}

namespace {

// Units whose grapheme break property is Other or Control: between two of them there is
// always a boundary, except inside CR LF. Covers ASCII, Latin-1, the common CJK ideographs
// and punctuation, so that most texts never need a full segmentation.
bool alwaysBreaks(char16_t unit) {
  // The ranges stop short of combining marks, which attach to what precedes them: U+0300 is the
  // first, and U+302A follows the range that ends at U+3029.
  return unit < 0x0300 || (unit >= 0x3000 && unit <= 0x3029) ||
         (unit >= 0x3400 && unit <= 0x4DBF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
         (unit >= 0xFF01 && unit <= 0xFF5E);
}

bool isRegionalIndicator(char32_t scalar) {
  return scalar >= 0x1F1E6 && scalar <= 0x1F1FF;
}

// Grapheme boundaries in order. Qt 6.4 pairs regional indicators wrongly after a pictograph
// (it breaks between the two of a flag and joins the pair's halves across flags), so every
// boundary next to an indicator is decided here: indicators pair up from the start of their
// run, and a run starts a new cluster. Elsewhere Qt's boundaries stand.
class GraphemeCursor {
public:
  explicit GraphemeCursor(QStringView text)
      : m_text(text), m_finder(QTextBoundaryFinder::Grapheme, text) {}

  // The next boundary after the current one, or -1 past the end.
  qsizetype next() {
    const qsizetype size = m_text.size();
    if (m_position >= size)
      return -1;
    qsizetype at = m_position;
    for (;;) {
      // Moves at least one scalar, so a returned boundary is greater than the last one and never
      // 0. Callers rely on this when they loop while the result is above 0.
      at += scalarAt(m_text, at).second;
      if (at >= size)
        return m_position = size;
      // Qt's finder only moves forward and is brought level with `at` here. Once it runs out it
      // stays at -1, which matches no position.
      while (m_qtBoundary >= 0 && m_qtBoundary < at)
        m_qtBoundary = m_finder.toNextBoundary();
      // An even number of indicators before `at` means the earlier ones are all paired. With four
      // indicators of two units each from offset 0, offsets 2 and 6 have one and three before them
      // and are skipped, while 4 has two and is a boundary. The first of a run has none before it,
      // so it starts a cluster.
      const bool isBoundary = isRegionalIndicator(scalarAt(m_text, at).first)
                                  ? indicatorsBefore(at) % 2 == 0
                                  : at == m_qtBoundary;
      if (isBoundary)
        return m_position = at;
    }
  }

private:
  qsizetype indicatorsBefore(qsizetype at) const {
    qsizetype run = 0;
    for (qsizetype end = at; end > 0;) {
      const auto [scalar, width] = scalarBefore(m_text, end);
      if (!isRegionalIndicator(scalar))
        break;
      ++run;
      end -= width;
    }
    return run;
  }

  QStringView m_text;
  QTextBoundaryFinder m_finder;
  qsizetype m_position = 0;    // the boundary returned last
  qsizetype m_qtBoundary = 0;  // Qt's first boundary not before the position scanned
};

// UTF-16 offset of the boundary after `count` graphemes from the start (clamped).
qsizetype offsetAfterGraphemes(QStringView text, qsizetype count) {
  if (count <= 0 || text.isEmpty())
    return 0;
  GraphemeCursor cursor(text);
  qsizetype at = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype next = cursor.next();
    // Fewer graphemes than asked for: the whole text is the answer.
    if (next < 0)
      return text.size();
    at = next;
  }
  return at;
}

} // namespace

// Starts with 0 and, unless the text is empty, ends with its size, so the list has one entry more
// than there are graphemes.
QList<qsizetype> graphemeBoundaries(QStringView text) {
  QList<qsizetype> boundaries;
  boundaries.append(0);
  GraphemeCursor cursor(text);
  for (qsizetype at = cursor.next(); at > 0; at = cursor.next())
    boundaries.append(at);
  return boundaries;
}

qsizetype graphemeCount(QStringView text) {
  qsizetype count = 0;
  GraphemeCursor cursor(text);
  while (cursor.next() > 0)
    ++count;
  return count;
}

// False means "not certain", not "no boundary": the caller then needs a full segmentation to know.
bool isCertainGraphemeBoundary(QChar before, QChar after) {
  return alwaysBreaks(before.unicode()) && alwaysBreaks(after.unicode()) &&
         !(before == u'\r' && after == u'\n');
}

QString graphemePrefix(QStringView text, qsizetype count) {
  return text.first(offsetAfterGraphemes(text, count)).toString();
}

QString graphemeSuffix(QStringView text, qsizetype count) {
  if (count <= 0)
    return {};
  const QList<qsizetype> boundaries = graphemeBoundaries(text);
  const qsizetype graphemes = boundaries.size() - 1;
  if (count >= graphemes)
    return text.toString();
  // With five graphemes and a count of 2 this is boundaries[3], the offset where the fourth
  // grapheme starts.
  return text.sliced(boundaries[graphemes - count]).toString();
}

QString graphemeSlice(QStringView text, qsizetype start, qsizetype count) {
  // A negative start counts as 0 and does not shorten the slice. A start past the end leaves
  // `rest` empty, and so the result.
  const qsizetype from = offsetAfterGraphemes(text, qMax<qsizetype>(start, 0));
  const QStringView rest = text.sliced(from);
  return rest.first(offsetAfterGraphemes(rest, count)).toString();
}

// The suffix comes on top of the limit: "abcdef" cut to 3 with "..." gives "abc...", six
// characters. A text that fits gets no suffix.
QString truncated(QStringView text, qsizetype limit, QStringView suffix) {
  const qsizetype cut = offsetAfterGraphemes(text, qMax<qsizetype>(limit, 0));
  if (cut >= text.size())
    return text.toString();
  return text.first(cut).toString().append(suffix);
}

// Differs from comparing UTF-16 units: U+FF5E sorts before U+1F600 here, though the latter's first
// unit, 0xD83D, is smaller. A text that is a prefix of the other sorts first.
int compareCodePoints(QStringView a, QStringView b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    const auto [x, xWidth] = scalarAt(a, i);
    const auto [y, yWidth] = scalarAt(b, j);
    if (x != y)
      return x < y ? -1 : 1;
    i += xWidth;
    j += yWidth;
  }
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

bool canonicallyEqual(QStringView a, QStringView b) {
  if (a == b)
    return true;
  // Decomposed forms make a precomposed letter equal to its base plus accent. The plain comparison
  // above spares identical texts this work.
  return a.toString().normalized(QString::NormalizationForm_D) ==
         b.toString().normalized(QString::NormalizationForm_D);
}

QRegularExpression regex(const QString& pattern, QRegularExpression::PatternOptions extra) {
  QRegularExpression expression(pattern,
                                QRegularExpression::UseUnicodePropertiesOption | extra);
  Q_ASSERT_X(expression.isValid(), "tov::text::regex",
             qPrintable(expression.errorString() + QStringLiteral(": ") + pattern));
  return expression;
}

// Anchoring through the match option keeps a later match from counting without changing the
// pattern. The match need not reach the end of the subject.
bool matchesAtStart(const QRegularExpression& pattern, const QString& subject) {
  return pattern
      .match(subject, 0, QRegularExpression::NormalMatch,
             QRegularExpression::AnchorAtOffsetMatchOption)
      .hasMatch();
}

QString escapedPattern(QStringView literal) {
  return QRegularExpression::escape(literal);
}

QString replacedMatches(const QString& subject, const QRegularExpression& pattern,
                        const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
  auto it = pattern.globalMatch(subject);
  if (!it.hasNext())
    return subject;
  QString result;
  qsizetype copied = 0;
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    // `copied` marks the end of the last match: the gap before this one is taken over first, then
    // the replacement, which is inserted literally. Replacing digits in "a1b2" with "x" appends
    // "a", "x", "b", "x" and an empty tail.
    result += QStringView(subject).mid(copied, match.capturedStart() - copied);
    result += replacement(match);
    copied = match.capturedEnd();
  }
  result += QStringView(subject).mid(copied);
  return result;
}

bool containsAny(QStringView text, std::initializer_list<const char*> needles) {
  for (const char* needle : needles)
    if (text.contains(QString::fromUtf8(needle)))
      return true;
  return false;
}

} // namespace tov::text
