#pragma once

#include "TovCore/Support/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace tov {

// A correction or rename: every occurrence of `variant` becomes `target`.
struct ReplacementRule {
  QString variant;  // the wrong or old form
  QString target;   // the right or new form; may be empty (the variant is deleted)

  friend bool operator==(const ReplacementRule&, const ReplacementRule&) = default;
};

[[nodiscard]] inline size_t qHash(const ReplacementRule& rule, size_t seed = 0) {
  return qHashMulti(seed, rule.variant, rule.target);
}

// JSON: {"variant":…,"target":…}, both strings and both required.
void to_json(json::Json& j, const ReplacementRule& rule);
void to_json(json::OrderedJson& j, const ReplacementRule& rule);
void from_json(const json::Json& j, ReplacementRule& rule);

struct ReplacementResult {
  QString text;            // the input unchanged when count is 0
  std::int64_t count = 0;  // occurrences replaced

  friend bool operator==(const ReplacementResult&, const ReplacementResult&) = default;
};

// The one place where correction and rename rules are applied, so that transcription, the
// fix of stored meetings and its preview agree. Terms are found case-insensitively as
// literals (no rule text acts as a pattern); blanks inside a term also match other blanks
// or none, and a CJK character next to an ASCII letter or digit may have a blank between
// them. Latin words and numbers match only whole. Pure; callable from any thread.
namespace TextReplacer {

// A stretch of a text in UTF-16 offsets, [start, end); always on character boundaries.
struct Span {
  qsizetype start = 0;
  qsizetype end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// The case-insensitive expression that finds `term`, or none for a blank term.
[[nodiscard]] std::optional<QRegularExpression> termPattern(QStringView term);

// Where `term` occurs in `text`, left to right and without overlap. A match that starts or
// ends inside a character (a base letter whose accent follows, half of a flag) is no
// occurrence.
[[nodiscard]] QList<Span> occurrences(QStringView term, QStringView text);

// Whether the character (one grapheme cluster) holds a CJK ideograph: U+4E00..U+9FFF,
// U+3400..U+4DBF or U+F900..U+FAFF.
[[nodiscard]] bool containsCJK(QStringView character);

// Rules and protected terms compiled once, to be applied to many texts: every transcribed
// chunk, every text of every meeting in a preview.
class RuleSet {
public:
  // Drops blank rules and rules whose target equals their variant, and orders the rest:
  // longer variant first, then variant and target in code-point order of their composed
  // forms.
  RuleSet(const QList<ReplacementRule>& rules, const QStringList& protectedTerms);

  // Replaces occurrences of the variants, except where they overlap a protected term, the
  // target of this or an earlier rule, or an occurrence already replaced. All matching is
  // done on the input, so a target put in is never matched again.
  [[nodiscard]] ReplacementResult apply(const QString& text) const;

  [[nodiscard]] bool isEmpty() const { return m_rules.empty(); }

  // A term's compiled pattern with what the whole-word test needs to know of its ends.
  struct Term {
    QRegularExpression pattern;
    bool startsWithWordCharacter = false;
    bool endsWithWordCharacter = false;
  };

private:
  struct Rule {
    ReplacementRule rule;
    std::optional<Term> variant;
    std::optional<Term> target;  // none for a blank target, which protects nothing
  };
  std::vector<Term> m_protected;
  std::vector<Rule> m_rules;  // in the order they are applied
};

// RuleSet(rules, protectedTerms).apply(text); build a RuleSet to apply the same rules to
// many texts.
[[nodiscard]] ReplacementResult apply(const QString& text, const QList<ReplacementRule>& rules,
                                      const QStringList& protectedTerms);

} // namespace TextReplacer
} // namespace tov
