#pragma once

#include "TovStore/Records/PersonRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// The working copy of the person detail: the draft (name, role, organization, note), the
// alias text as typed, and the version the editor was last reset to or saved as.
struct PersonEditorState {
  PersonRecord person;  // as the library last delivered it
  PersonRecord draft;
  PersonRecord baseline;
  QString aliasText;

  explicit PersonEditorState(const PersonRecord& record);

  // The draft with the aliases split from the alias text.
  [[nodiscard]] PersonRecord editedRecord() const;
  [[nodiscard]] QStringList recognisedAliases() const;
  [[nodiscard]] bool canSave() const { return editedRecord() != person; }
  // What "保存" stores: the name trimmed, and a real rename keeps the former name as an
  // alias. None when the name is empty.
  [[nodiscard]] std::optional<PersonRecord> recordToSave() const;
  void markSaved(const PersonRecord& stored);
  // A new version from the library replaces the editor unless it holds unsaved edits.
  void follow(const PersonRecord& newer);
};

} // namespace tov
