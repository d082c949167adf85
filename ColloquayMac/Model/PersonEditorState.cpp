/*
 * Lets a person be edited while newer versions arrive from the library. Edits gather in the draft
 * and the alias text, recordToSave() turns them into a record, and markSaved() makes the stored
 * record the new baseline. Without that last call follow() would still see unsaved edits and keep
 * the old text.
 */
#include "ColloquayMac/Model/PersonEditorState.h"

#include "ColloquayMac/Model/AliasText.h"
#include "ColloquayMac/Model/PersonRename.h"
#include "TovCore/Support/Text.h"

namespace tov {

PersonEditorState::PersonEditorState(const PersonRecord& record)
    : person(record), draft(record), baseline(record), aliasText(joinAliases(record.aliases)) {}

PersonRecord PersonEditorState::editedRecord() const {
  PersonRecord edited = draft;
  edited.aliases = splitAliases(aliasText);
  return edited;
}

QStringList PersonEditorState::recognisedAliases() const {
  return splitAliases(aliasText);
}

std::optional<PersonRecord> PersonEditorState::recordToSave() const {
  PersonRecord updated = editedRecord();
  updated.name = text::trimmed(updated.name);
  if (updated.name.isEmpty())
    return std::nullopt;
  const QString formerName = person.name;
  if (!isSameName(updated.name, formerName)) {
    const QString newName = updated.name;
    // The former name goes back in first because renamed() compares against the name in the record
    // it is given, and turns that name into the alias.
    updated.name = formerName;
    updated = renamed(updated, newName);
  }
  return updated;
}

// Leaves `person` alone, so canSave() can stay true until follow() brings the stored version.
void PersonEditorState::markSaved(const PersonRecord& stored) {
  draft = stored;
  baseline = stored;
  aliasText = joinAliases(stored.aliases);
}

void PersonEditorState::follow(const PersonRecord& newer) {
  const bool clean = editedRecord() == baseline;
  person = newer;
  if (!clean)
    return;
  draft = newer;
  baseline = newer;
  aliasText = joinAliases(newer.aliases);
}

} // namespace tov
