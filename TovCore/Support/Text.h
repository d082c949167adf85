#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <utility>

// Text handling in user-perceived characters (extended grapheme clusters). QString::size()
// counts UTF-16 units and must never stand in for a length the user sees.
namespace tov::text {

enum class TrimSet {
  whitespace,             // the Unicode space separators (Zs) and the tab
  whitespaceAndNewlines,  // those plus U+000A..U+000D, U+0085, U+2028 and U+2029
};

[[nodiscard]] bool isWhitespace(char32_t scalar);
[[nodiscard]] bool isNewline(char32_t scalar);
[[nodiscard]] bool isInTrimSet(char32_t scalar, TrimSet set);
// Whether a character (one grapheme cluster) is white space: its first scalar has the
// White_Space property, line breaks included.
[[nodiscard]] bool isWhitespaceCharacter(QStringView character);

// Removes scalars of `set` from both ends.
[[nodiscard]] QString trimmed(QStringView text, TrimSet set = TrimSet::whitespaceAndNewlines);
// The same without a copy: a view into `text`.
[[nodiscard]] QStringView trimmedView(QStringView text,
                                      TrimSet set = TrimSet::whitespaceAndNewlines);
// Whether the text is empty or white space and line breaks only.
[[nodiscard]] inline bool isBlank(QStringView text) {
  return trimmedView(text, TrimSet::whitespaceAndNewlines).isEmpty();
}
// Removes spaces and tabs only, so that line structure survives.
[[nodiscard]] inline QString trimmedBlanks(QStringView text) {
  return trimmed(text, TrimSet::whitespace);
}
// Removes scalars of `set` from the end only. Scanned by hand, unlike "\s+\z", which
// retries at every space of a long run.
[[nodiscard]] QString trimmedEnd(QStringView text, TrimSet set = TrimSet::whitespaceAndNewlines);

// The scalar at UTF-16 offset `at` (which must be inside the text) and its width in units;
// a lone surrogate reads as itself, one unit wide.
[[nodiscard]] std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype at);
// The scalar that ends at UTF-16 offset `end` (> 0) and its width in units.
[[nodiscard]] std::pair<char32_t, qsizetype> scalarBefore(QStringView text, qsizetype end);
// Unicode scalars in the text, each lone surrogate counting as one.
[[nodiscard]] qsizetype scalarCount(QStringView text);

// Three readings of "a Chinese character", each asked for by its own rule:
// - the block of CJK Unified Ideographs, U+4E00..U+9FFF;
// - that block, Extension A (U+3400..U+4DBF) and the compatibility ideographs
//   (U+F900..U+FAFF): the ideographs of the Basic Multilingual Plane;
// - the Han script, as the pattern \p{Han} reads it: all extension planes, U+3007 and the
//   iteration marks too.
[[nodiscard]] bool isCjkUnifiedIdeograph(char32_t scalar);
[[nodiscard]] bool isBmpCjkIdeograph(char32_t scalar);
[[nodiscard]] bool containsCjkUnifiedIdeograph(QStringView text);
[[nodiscard]] bool containsBmpCjkIdeograph(QStringView text);
[[nodiscard]] bool containsHanScript(QStringView text);

// General categories L and M (letters of every script and their combining marks).
[[nodiscard]] bool isLetterOrMark(char32_t scalar);
// Categories L, M and N: letters, marks and digits or other numbers.
[[nodiscard]] bool isLetterMarkOrNumber(char32_t scalar);

// The explicit direction controls: the embeddings and overrides U+202A..U+202E and the
// isolates U+2066..U+2069. Text from outside the program can use them to show its
// characters in another order than they are stored in: a file really named
// "x\u202Egnp.exe" shows as "xexe.png". The direction marks (U+200E, U+200F, U+061C) are not
// among them: they only lean the neutral characters beside them one way.
[[nodiscard]] bool isExplicitDirectionControl(char32_t scalar);
// `text` without them (a copy only where it holds one).
[[nodiscard]] QString withoutExplicitDirectionControls(const QString& text);

// UTF-16 offsets of every grapheme boundary, 0 and text.size() included.
[[nodiscard]] QList<qsizetype> graphemeBoundaries(QStringView text);
[[nodiscard]] qsizetype graphemeCount(QStringView text);
// Whether a grapheme boundary lies between these two adjacent units whatever comes before
// or after them, so that segmentation may be skipped there, or start or stop there. True
// only for units that always break (ASCII and Latin-1 other than CR LF, the common CJK
// ideographs and punctuation, the fullwidth forms); false means "segment to find out".
[[nodiscard]] bool isCertainGraphemeBoundary(QChar before, QChar after);

// The first / last `count` graphemes (all of the text when it is shorter; none for count <= 0).
[[nodiscard]] QString graphemePrefix(QStringView text, qsizetype count);
[[nodiscard]] QString graphemeSuffix(QStringView text, qsizetype count);
// `count` graphemes starting at grapheme `start`, clamped to the text.
[[nodiscard]] QString graphemeSlice(QStringView text, qsizetype start, qsizetype count);
// The text itself when it has at most `limit` graphemes, else its first `limit` graphemes
// followed by `suffix` (the suffix is not counted against the limit).
[[nodiscard]] QString truncated(QStringView text, qsizetype limit, QStringView suffix = {});

// Orders by Unicode scalar values (UCS-4), unlike QString::compare, which orders UTF-16
// units and so puts supplementary-plane characters before U+E000..U+FFFF.
[[nodiscard]] int compareCodePoints(QStringView a, QStringView b);
// Whether two texts are canonically equivalent (the same text in any normalisation form).
[[nodiscard]] bool canonicallyEqual(QStringView a, QStringView b);
struct CodePointLess {
  bool operator()(QStringView a, QStringView b) const { return compareCodePoints(a, b) < 0; }
};

// A pattern with Unicode semantics: \s, \d, \w and \b are Unicode-aware. PCRE's $ also
// matches before a final line feed; write \z where the end of the text is meant.
// Asserts in debug builds that the pattern is valid: patterns are the program's own.
[[nodiscard]] QRegularExpression regex(const QString& pattern,
                                       QRegularExpression::PatternOptions extra = {});
// Whether `pattern` matches at the very start of `subject` (not merely somewhere in it).
[[nodiscard]] bool matchesAtStart(const QRegularExpression& pattern, const QString& subject);
// A pattern that matches `literal` and nothing else.
[[nodiscard]] QString escapedPattern(QStringView literal);

// `subject` with every match of `pattern`, left to right and without overlap, replaced by
// what `replacement` returns for it.
[[nodiscard]] QString replacedMatches(
    const QString& subject, const QRegularExpression& pattern,
    const std::function<QString(const QRegularExpressionMatch&)>& replacement);

// Whether `text` contains one of the UTF-8 `needles` as it stands (case-sensitive; lower-case
// the text first to match in any case).
[[nodiscard]] bool containsAny(QStringView text, std::initializer_list<const char*> needles);

} // namespace tov::text
