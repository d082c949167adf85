#include "TovCore/Knowledge/TextReplacer.h"

#include "TovCore/Support/Text.h"

#include <QRegularExpressionMatchIterator>
#include <QSet>

#include <algorithm>

namespace tov {

void to_json(json::Json& j, const ReplacementRule& rule) {
  j = json::Json{{"variant", rule.variant}, {"target", rule.target}};
}

void to_json(json::OrderedJson& j, const ReplacementRule& rule) {
  j = json::OrderedJson{{"variant", rule.variant}, {"target", rule.target}};
}

void from_json(const json::Json& j, ReplacementRule& rule) {
  rule.variant = json::requiredField<QString>(j, "variant");
  rule.target = json::requiredField<QString>(j, "target");
}

namespace TextReplacer {

namespace {

bool isAsciiWordUnit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isAsciiWordCharacter(QStringView character) {
  return character.size() == 1 && isAsciiWordUnit(character[0]);
}

// Character boundaries of one text, segmented only when a simple look at the two units
// around a position cannot tell.
class CharacterBoundaries {
public:
  explicit CharacterBoundaries(QStringView text) : m_text(text) {}

  [[nodiscard]] QStringView text() const { return m_text; }

  [[nodiscard]] bool isBoundary(qsizetype at) {
    if (at <= 0 || at >= m_text.size())
      return true;
    if (text::isCertainGraphemeBoundary(m_text[at - 1], m_text[at]))
      return true;
    if (!m_boundaries)
      m_boundaries = text::graphemeBoundaries(m_text);
    return std::binary_search(m_boundaries->cbegin(), m_boundaries->cend(), at);
  }

  // Whether the character ending at `end` is an ASCII letter or digit alone.
  [[nodiscard]] bool wordCharacterEndsAt(qsizetype end) {
    return end > 0 && isAsciiWordUnit(m_text[end - 1]) && isBoundary(end - 1);
  }
  [[nodiscard]] bool wordCharacterStartsAt(qsizetype start) {
    return start < m_text.size() && isAsciiWordUnit(m_text[start]) && isBoundary(start + 1);
  }

private:
  QStringView m_text;
  std::optional<QList<qsizetype>> m_boundaries;
};

// The text with each lone surrogate as U+FFFD, which keeps every offset: the engine finds
// nothing at all in a text that is not valid UTF-16, and a single stray unit in a
// transcript must not turn off its corrections.
QString matchableText(const QString& text) {
  QString result = text;  // shared until a unit is replaced
  for (qsizetype at = 0; at < text.size();) {
    const auto [scalar, width] = text::scalarAt(text, at);
    if (QChar::isSurrogate(scalar))
      result[at] = QChar::ReplacementCharacter;
    at += width;
  }
  return result;
}

std::optional<RuleSet::Term> compileTerm(QStringView term) {
  // Blanks in a term stand for any run of these, or none; a line break is not among them.
  static const QString gap = QStringLiteral("[ \\t\\x{3000}\\x{A0}]*");

  const QString trimmed = text::trimmed(term, text::TrimSet::whitespaceAndNewlines);
  if (trimmed.isEmpty())
    return std::nullopt;
  const QList<qsizetype> boundaries = text::graphemeBoundaries(trimmed);
  QString pattern;
  QStringView previous;  // the character before, when it was not whitespace
  bool afterWhitespace = false;
  for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
    const QStringView character =
        QStringView(trimmed).sliced(boundaries[i], boundaries[i + 1] - boundaries[i]);
    if (text::isWhitespaceCharacter(character)) {
      afterWhitespace = true;
      previous = {};
      continue;
    }
    if (afterWhitespace) {
      pattern += gap;
    } else if (!previous.isEmpty() &&
               ((containsCJK(previous) && isAsciiWordCharacter(character)) ||
                (isAsciiWordCharacter(previous) && containsCJK(character)))) {
      pattern += gap;
    }
    pattern += text::escapedPattern(character);
    previous = character;
    afterWhitespace = false;
  }

  // Built from user text: an invalid pattern (a lone surrogate) means no occurrences.
  RuleSet::Term compiled{
      QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption |
                                      QRegularExpression::CaseInsensitiveOption),
      isAsciiWordCharacter(QStringView(trimmed).first(boundaries[1])),
      isAsciiWordCharacter(QStringView(trimmed).sliced(boundaries[boundaries.size() - 2]))};
  if (!compiled.pattern.isValid())
    return std::nullopt;
  compiled.pattern.optimize();
  return compiled;
}

// `text` comes from matchableText.
QList<Span> find(const RuleSet::Term& term, const QString& text, CharacterBoundaries& characters) {
  QList<Span> spans;
  // The subject was made valid by matchableText, so the engine need not check it again.
  QRegularExpressionMatchIterator matches =
      term.pattern.globalMatch(text, 0, QRegularExpression::NormalMatch,
                               QRegularExpression::DontCheckSubjectStringMatchOption);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const Span span{match.capturedStart(), match.capturedEnd()};
    // A rejected match has still consumed its text: the scan goes on after it.
    if (!characters.isBoundary(span.start) || !characters.isBoundary(span.end))
      continue;
    if (term.startsWithWordCharacter && characters.wordCharacterEndsAt(span.start))
      continue;
    if (term.endsWithWordCharacter && characters.wordCharacterStartsAt(span.end))
      continue;
    spans.append(span);
  }
  return spans;
}

// Longer variant first; then variant, then target, in code-point order of the composed forms.
bool appliesBefore(const ReplacementRule& a, const ReplacementRule& b) {
  const qsizetype aLength = text::graphemeCount(a.variant);
  const qsizetype bLength = text::graphemeCount(b.variant);
  if (aLength != bLength)
    return aLength > bLength;
  const int byVariant = text::compareCodePoints(a.variant.normalized(QString::NormalizationForm_C),
                                                b.variant.normalized(QString::NormalizationForm_C));
  if (byVariant != 0)
    return byVariant < 0;
  return text::compareCodePoints(a.target.normalized(QString::NormalizationForm_C),
                                 b.target.normalized(QString::NormalizationForm_C)) < 0;
}

} // namespace

std::optional<QRegularExpression> termPattern(QStringView term) {
  auto compiled = compileTerm(term);
  if (!compiled)
    return std::nullopt;
  return std::move(compiled->pattern);
}

QList<Span> occurrences(QStringView term, QStringView text) {
  const auto compiled = compileTerm(term);
  if (!compiled)
    return {};
  const QString subject = matchableText(text.toString());
  CharacterBoundaries characters(subject);
  return find(*compiled, subject, characters);
}

bool containsCJK(QStringView character) {
  return text::containsBmpCjkIdeograph(character);
}

RuleSet::RuleSet(const QList<ReplacementRule>& rules, const QStringList& protectedTerms) {
  QSet<QString> seen;
  for (const QString& term : protectedTerms) {
    if (seen.contains(term))
      continue;
    seen.insert(term);
    if (auto compiled = compileTerm(term))
      m_protected.push_back(std::move(*compiled));
  }

  QList<ReplacementRule> kept;
  for (const ReplacementRule& rule : rules) {
    if (rule.variant != rule.target &&
        !text::trimmed(rule.variant, text::TrimSet::whitespaceAndNewlines).isEmpty())
      kept.append(rule);
  }
  std::stable_sort(kept.begin(), kept.end(), appliesBefore);
  m_rules.reserve(kept.size());
  for (const ReplacementRule& rule : kept)
    m_rules.push_back({rule, compileTerm(rule.variant), compileTerm(rule.target)});
}

ReplacementResult RuleSet::apply(const QString& text) const {
  if (text.isEmpty() || m_rules.empty())
    return {text, 0};
  const QString subject = matchableText(text);
  CharacterBoundaries characters(subject);

  // Most texts hold no variant at all: then neither targets nor protected terms are looked for.
  std::vector<QList<Span>> variantSpans(m_rules.size());
  std::optional<size_t> lastRuleWithSpans;
  for (size_t i = 0; i < m_rules.size(); ++i) {
    if (m_rules[i].variant)
      variantSpans[i] = find(*m_rules[i].variant, subject, characters);
    if (!variantSpans[i].isEmpty())
      lastRuleWithSpans = i;
  }
  if (!lastRuleWithSpans)
    return {text, 0};

  // Protected terms, targets and accepted occurrences all block every later occurrence.
  std::vector<bool> blocked(text.size(), false);
  const auto block = [&blocked](const Span& span) {
    std::fill(blocked.begin() + span.start, blocked.begin() + span.end, true);
  };
  for (const Term& term : m_protected) {
    for (const Span& span : find(term, subject, characters))
      block(span);
  }

  struct Accepted {
    Span span;
    const QString* target;
  };
  std::vector<Accepted> accepted;
  for (size_t i = 0; i <= *lastRuleWithSpans; ++i) {
    const Rule& rule = m_rules[i];
    if (rule.target) {
      for (const Span& span : find(*rule.target, subject, characters))
        block(span);
    }
    for (const Span& span : variantSpans[i]) {
      if (span.start >= span.end ||
          std::any_of(blocked.begin() + span.start, blocked.begin() + span.end,
                      [](bool b) { return b; }))
        continue;
      block(span);
      accepted.push_back({span, &rule.rule.target});
    }
  }
  if (accepted.empty())
    return {text, 0};

  std::sort(accepted.begin(), accepted.end(),
            [](const Accepted& a, const Accepted& b) { return a.span.start < b.span.start; });
  QString result;
  result.reserve(text.size());
  qsizetype copiedUpTo = 0;
  for (const Accepted& a : accepted) {
    result += QStringView(text).sliced(copiedUpTo, a.span.start - copiedUpTo);
    result += *a.target;
    copiedUpTo = a.span.end;
  }
  result += QStringView(text).sliced(copiedUpTo);
  return {result, static_cast<std::int64_t>(accepted.size())};
}

ReplacementResult apply(const QString& text, const QList<ReplacementRule>& rules,
                        const QStringList& protectedTerms) {
  return RuleSet(rules, protectedTerms).apply(text);
}

} // namespace TextReplacer
} // namespace tov
