#pragma once

#include "TovStore/Records/LearningCardRecord.h"

#include <QString>

#include <optional>

namespace tov {

// The working copy of the learning-card detail and the version it started from or was last
// saved as; the tags are edited as one text.
struct CardEditorState {
  LearningCardRecord draft;
  LearningCardRecord baseline;
  QString tagText;

  explicit CardEditorState(const LearningCardRecord& card);

  // The draft with the tags split from the tag text.
  [[nodiscard]] LearningCardRecord editedCard() const;
  [[nodiscard]] bool hasChanges() const { return editedCard() != baseline; }
  // What "保存" stores: the title trimmed, and no holder unless it is an opinion. None when
  // the title is empty.
  [[nodiscard]] std::optional<LearningCardRecord> recordToSave() const;
  void markSaved(const LearningCardRecord& stored);
  // A new version of the card replaces the editor unless it holds unsaved edits.
  void follow(const LearningCardRecord& newer);
};

} // namespace tov
