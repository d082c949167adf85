/*
 * Renames a person while keeping the former name as an alias. Both decisions, whether to keep it
 * and whether it is already there, go through isSameName().
 */
#include "ColloquayMac/Model/PersonRename.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov {

bool isSameName(const QString& a, const QString& b) {
  return SedimentKey::comparable(SedimentKey::make(a)) ==
         SedimentKey::comparable(SedimentKey::make(b));
}

PersonRecord renamed(const PersonRecord& person, const QString& newName) {
  PersonRecord copy = person;
  const QString name = text::trimmed(newName);
  if (name.isEmpty())
    return copy;
  copy.name = name;
  // A new spelling of the same name is already in the copy at this point; it needs no alias.
  if (isSameName(name, person.name))
    return copy;
  // Renaming back and forth must not pile up copies of the same old name.
  const bool held = std::any_of(person.aliases.begin(), person.aliases.end(),
                                [&](const QString& alias) { return isSameName(alias, person.name); });
  // Renaming A to B adds A, and back to A adds B. A further rename to B finds A held and adds
  // nothing.
  if (!held)
    copy.aliases << person.name;
  return copy;
}

} // namespace tov
