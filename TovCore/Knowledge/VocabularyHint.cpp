/*
 * Builds a bounded, de-duplicated word list from people and terms, and renders it as one prompt
 * line for transcription or as several reference lines for a language model. The build step fills
 * the flat entries alongside the structured people and terms, and one set of seen keys covers them
 * all, so a word taken as a name cannot come back as an alias or term. The two text methods only
 * read the finished lists.
 */
#include "TovCore/Knowledge/VocabularyHint.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Support/Text.h"

#include <QSet>

#include <algorithm>

namespace tov {

QString VocabularyHint::transcriptionText() const {
  if (entries.isEmpty())
    return {};
  return QStringLiteral("本场会议可能出现的人名和专有名词：") + entries.join(u'、');
}

namespace {

struct ReferenceWords {
  const char16_t* peopleHeading;
  const char16_t* detailsOpen;
  const char16_t* detailsSeparator;
  const char16_t* detailsClose;
  const char16_t* aliases;
  const char16_t* aliasSeparator;
  const char16_t* role;
  const char16_t* organization;
  const char16_t* terms;
  const char16_t* termSeparator;
};

const ReferenceWords& wordsFor(ResolvedOutputLanguage language) {
  static const ReferenceWords chinese{u"人员：", u"（",   u"；",     u"）",     u"别名：",
                                      u"、",     u"角色：", u"单位：", u"专有名词：", u"、"};
  static const ReferenceWords english{u"People:", u" (",    u"; ",   u")",
                                      u"Aliases: ", u", ",  u"Role: ", u"Org: ",
                                      u"Proper nouns & terms: ", u", "};
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return chinese;
  case ResolvedOutputLanguage::english:
    return english;
  }
  // Reached only by a value outside the two enumerators; Chinese is the fallback.
  return chinese;
}

} // namespace

QString VocabularyHint::llmReference(ResolvedOutputLanguage language) const {
  const ReferenceWords& w = wordsFor(language);
  QStringList lines;
  if (!people.isEmpty())
    lines.append(QString::fromUtf16(w.peopleHeading));
  for (const VocabularyPerson& person : people) {
    // Empty details are left out, and the brackets go with them when none remain. In English, a
    // person may read "- Ann (Aliases: Annie, Nan; Role: Lead)" or just "- Ann".
    QStringList parts;
    if (!person.aliases.isEmpty())
      parts.append(QString::fromUtf16(w.aliases) +
                   person.aliases.join(QString::fromUtf16(w.aliasSeparator)));
    if (!person.role.isEmpty())
      parts.append(QString::fromUtf16(w.role) + person.role);
    if (!person.organization.isEmpty())
      parts.append(QString::fromUtf16(w.organization) + person.organization);
    QString line = QStringLiteral("- ") + person.name;
    if (!parts.isEmpty())
      line += QString::fromUtf16(w.detailsOpen) +
              parts.join(QString::fromUtf16(w.detailsSeparator)) +
              QString::fromUtf16(w.detailsClose);
    lines.append(line);
  }
  if (!terms.isEmpty())
    lines.append(QString::fromUtf16(w.terms) + terms.join(QString::fromUtf16(w.termSeparator)));
  return lines.join(u'\n');
}

} // namespace tov

namespace tov::VocabularyBuilder {

namespace {

// The trimmed text and its compared key; empty when either is empty.
struct Keyed {
  QString text;
  QString key;
  [[nodiscard]] bool isUsable() const { return !text.isEmpty() && !key.isEmpty(); }
};

Keyed keyed(QStringView raw) {
  Keyed k{text::trimmed(raw, text::TrimSet::whitespaceAndNewlines), {}};
  // The key is made from the trimmed text, so outer blanks never make two words differ. It serves
  // comparison only; the text is what gets shown.
  k.key = SedimentKey::comparable(SedimentKey::make(k.text));
  return k;
}

// Newest first; equal instants keep their order.
template <class T>
QList<T> newestFirst(QList<T> items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.updatedAt > b.updatedAt; });
  return items;
}

} // namespace

VocabularyHint build(const VocabularySource& source, std::int64_t limit) {
  VocabularyHint hint;
  QSet<QString> seen;
  // Reads the current size on each call. With a limit of 0 or less it is true at once, so both
  // loops stop before taking anything.
  const auto isFull = [&] { return hint.entries.size() >= limit; };

  for (const VocabularyPerson& person : newestFirst(source.people)) {
    if (isFull())
      break;
    const Keyed name = keyed(person.name);
    if (!name.isUsable() || seen.contains(name.key))
      continue;
    // Marked before the aliases are read, so an alias with the same key as the person's own name
    // is dropped.
    seen.insert(name.key);
    hint.entries.append(name.text);

    QList<Keyed> aliases;
    // Kept apart from seen until the aliases are known to fit. If they do not, their keys stay
    // free for a later person or term.
    QSet<QString> aliasKeys;
    for (const QString& raw : person.aliases) {
      Keyed alias = keyed(raw);
      if (!alias.isUsable() || seen.contains(alias.key) || aliasKeys.contains(alias.key))
        continue;
      aliasKeys.insert(alias.key);
      aliases.append(std::move(alias));
    }
    VocabularyPerson taken = person;
    taken.name = name.text;
    taken.aliases.clear();
    // Aliases come all or nothing: a person is never shown with half of its names.
    if (!aliases.isEmpty() && hint.entries.size() + aliases.size() <= limit) {
      // The name already counts here. With a limit of 100 and 98 entries, two aliases still fit;
      // three do not, and the person stays with the name alone.
      for (const Keyed& alias : aliases) {
        seen.insert(alias.key);
        hint.entries.append(alias.text);
        taken.aliases.append(alias.text);
      }
    }
    hint.people.append(std::move(taken));
  }

  QList<VocabularyTerm> projectTerms;
  QList<VocabularyTerm> globalTerms;
  for (const VocabularyTerm& term : source.terms)
    (term.isGlobal ? globalTerms : projectTerms).append(term);
  // Project terms come first, so they get the remaining room first, and a project term wins over a
  // global one with the same key even when the global one is newer.
  for (const VocabularyTerm& term : newestFirst(projectTerms) + newestFirst(globalTerms)) {
    if (isFull())
      break;
    const Keyed word = keyed(term.term);
    if (!word.isUsable() || seen.contains(word.key))
      continue;
    seen.insert(word.key);
    hint.entries.append(word.text);
    hint.terms.append(word.text);
  }
  return hint;
}

} // namespace tov::VocabularyBuilder
